/*
 * Runs the built converter or a bash script as a child process and hands its exit status and
 * output to the tests, with a few file helpers beside that. StartConvert returns as soon as the
 * child is forked, so a test can act while it runs; FinishConvert waits for it and then reads its
 * two log files. Both must be given the same log folder, as the output passes through there.
 * RunConvertExe and RunShell do both steps with a scratch folder of their own.
 */
#include "cli_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Declared outside the namespace, or it would name a different variable from the C library's.
extern char** environ;

namespace mirovex::clitest {

namespace fs = std::filesystem;

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// lstat does not follow links, so a link that leads nowhere still counts as existing.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

pid_t StartConvert(const std::vector<std::string>& args, const ExeSetup& setup,
                   const std::string& logDir) {
  // Everything is made before fork(): the child only makes system calls.
  std::vector<std::string> argvText{MIROVEX_CONVERT_EXE};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into `argvText`, which must not change from here until execve.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText;
  // The test's own TMPDIR is left out, so the child sees the one from `setup` or none.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TMPDIR=", 0) != 0) envText.push_back(*e);
  if (!setup.tmpDir.empty()) envText.push_back("TMPDIR=" + setup.tmpDir);
  envText.insert(envText.end(), setup.environment.begin(), setup.environment.end());
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string outPath = logDir + "/stdout.txt";
  const std::string errPath = logDir + "/stderr.txt";
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argvText[0]);
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit ends the child without running the test program's exit handlers or flushing its copied
    // buffers.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(127);
    if (!setup.workingDir.empty() && chdir(setup.workingDir.c_str()) != 0) _exit(127);
    if (setup.fileSizeLimit > 0) {
      // An ignored signal stays ignored across execve, so this still holds in the converter.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

ExeRun FinishConvert(pid_t pid, const std::string& logDir) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  ExeRun run;
  // A child killed by signal 9 gives 137, as in a shell.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = ReadText(logDir + "/stdout.txt");
  run.err = ReadText(logDir + "/stderr.txt");
  return run;
}

ExeRun RunConvertExe(const std::vector<std::string>& args, const ExeSetup& setup) {
  // Must live until FinishConvert has read the logs.
  ScratchDir logs;
  return FinishConvert(StartConvert(args, setup, logs.path()), logs.path());
}

ExeRun RunShell(const std::string& script, const std::string& workingDir) {
  ScratchDir logs;
  const std::string outPath = logs / "stdout.txt";
  const std::string errPath = logs / "stderr.txt";
  const std::string exe = std::string("MIROVEX_CONVERT=") + MIROVEX_CONVERT_EXE;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start bash");
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (chdir(workingDir.c_str()) != 0) _exit(127);
    // putenv keeps the pointer instead of copying, so `exe` has to last until execl.
    putenv(const_cast<char*>(exe.c_str()));
    execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return FinishConvert(pid, logs.path());
}

std::string FixtureDir(const std::string& name) {
  const std::string path = testing::FixturePath(name);
  if (!Exists(path)) return {};
  return path;
}

}  // namespace mirovex::clitest
