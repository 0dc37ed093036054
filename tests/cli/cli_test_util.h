#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::clitest {

using mirovex::testing::ReadText;
using mirovex::testing::ScratchDir;
using mirovex::testing::WriteText;

// Names in `folder`, sorted, without "." and "..", hidden ones included.
std::vector<std::string> ListFolder(const std::string& folder);

void CopyFile(const std::string& from, const std::string& to);
bool Exists(const std::string& path);

struct ExeRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// How the program is started: working folder, $TMPDIR and a file size limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored so writes fail with EFBIG; 0: none).
struct ExeSetup {
  std::string workingDir;
  std::string tmpDir;
  unsigned long fileSizeLimit = 0;
  std::vector<std::string> environment;  // "NAME=value" added to the test's own
};

// Starts the built mirovex-convert with `args`; its output goes to files in `logDir`.
pid_t StartConvert(const std::vector<std::string>& args, const ExeSetup& setup,
                   const std::string& logDir);
// Waits for a started run and collects its output.
ExeRun FinishConvert(pid_t pid, const std::string& logDir);
// Both at once.
ExeRun RunConvertExe(const std::vector<std::string>& args, const ExeSetup& setup);

// Runs `script` with bash -c, the exe's path in $MIROVEX_CONVERT and SIGPIPE at its
// default (as a login shell has it), in `workingDir`; the script's status and output.
ExeRun RunShell(const std::string& script, const std::string& workingDir);

// The fixture folder of a recorder setting ("cam25"), or "" when it is missing.
std::string FixtureDir(const std::string& name);

}  // namespace mirovex::clitest
