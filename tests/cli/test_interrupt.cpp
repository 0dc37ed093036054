// SIGINT and SIGTERM in the middle of a conversion: exit status 130 and no file left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/convert_cli.h"
#include "cli_test_util.h"
#include "pipeline/aac_encoder.h"
#include "pipeline/splitter.h"
#include "support/recording_builder.h"

namespace mirovex::cli {
namespace {

using clitest::Exists;
using clitest::ListFolder;
using clitest::ScratchDir;
using clitest::WriteText;
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

int WaitExit(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

struct InterruptCase {
  const char* label;
  int signal;
  bool duringMux;  // else during the split
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << c.label;
}

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

// The stage writes part of its output and then never returns: only the
// interrupt can end the run.
TEST_P(InterruptTest, RemovesEveryTemporaryFileAndExits130) {
  const InterruptCase& c = GetParam();
  ScratchDir root;
  const std::string tmp = root.MakeFolder("tmp");
  const std::string out = root.MakeFolder("out");
  const std::string in = root.MakeFolder("in");
  WriteText(in + "/a.h264", "rec");
  WriteText(in + "/b.h264", "rec");

  CliStages stages;
  stages.split = [&c](const std::string&, const std::string& alaw, const std::string& video, int*,
                      const ProgressFn&) {
    WriteText(video, "video");
    WriteText(alaw, "alaw");
    while (!c.duringMux) pause();
    return int{kSplitOk};
  };
  stages.encode = [](const std::string&, const std::string& aac, const ProgressFn&) {
    WriteText(aac, "aac");
    return int{kAacOk};
  };
  stages.mux = [](const std::string&, const std::string&, const std::string& mp4, int*, std::FILE*,
                  const ProgressFn&) {
    // Opens its output late, as a muxer does after probing its inputs: after
    // the interrupt has emptied the staging folder.
    std::this_thread::sleep_for(300ms);
    for (;;) {
      WriteText(mp4, "part of an mp4");
      std::this_thread::sleep_for(10ms);
    }
    return 1;
  };

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    setenv("TMPDIR", tmp.c_str(), 1);
    _exit(RunConvert({"-j", "2", "-o", out, in}, stages));
  }
  // Both conversions are in the stage to interrupt once their files are there.
  const bool reached = WaitFor([&] {
    if (c.duringMux) return ListFolder(out).size() == 2;
    return ListFolder(tmp).size() == 2 && ListFolder(tmp + "/" + ListFolder(tmp)[0]).size() == 2 &&
           ListFolder(tmp + "/" + ListFolder(tmp)[1]).size() == 2;
  });
  kill(pid, c.signal);
  EXPECT_TRUE(reached);
  EXPECT_EQ(WaitExit(pid), 130);
  EXPECT_EQ(ListFolder(tmp), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(out), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(in), (std::vector<std::string>{"a.h264", "b.h264"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(InterruptCase{"sigint_in_split", SIGINT, false},
                                           InterruptCase{"sigterm_in_split", SIGTERM, false},
                                           InterruptCase{"sigint_in_mux", SIGINT, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The real program on a recording large enough to be caught in the middle.
TEST(InterruptExeTest, SigintDuringALargeConversionLeavesNothing) {
  const std::string fixture = clitest::FixtureDir("cam25");
  if (fixture.empty()) GTEST_SKIP() << "fixture cam25 not present";
  ScratchDir root;
  const std::string tmp = root.MakeFolder("tmp");
  const std::string out = root.MakeFolder("out");
  const std::string cwd = root.MakeFolder("cwd");
  const std::string logs = root.MakeFolder("logs");

  // The fixture's blocks repeated after its video head: a long, valid recording.
  const testing::Bytes one = testing::ReadFileBytes(fixture + "/recording.h264");
  ASSERT_GT(one.size(), 16u);
  testing::Bytes big(one.begin(), one.end());
  while (big.size() < 40u * 1024 * 1024) big.insert(big.end(), one.begin() + 16, one.end());
  const std::string recording = root / "big.h264";
  testing::WriteFileBytes(recording, big);

  const pid_t pid = clitest::StartConvert({"-o", out, recording}, {cwd, tmp}, logs);
  // Into the muxing, when the MP4 is being written beside its final place.
  const bool reached = WaitFor([&] { return !ListFolder(out).empty(); });
  kill(pid, SIGINT);
  const clitest::ExeRun run = clitest::FinishConvert(pid, logs);
  EXPECT_TRUE(reached) << "the conversion ended before it could be interrupted";
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  EXPECT_EQ(ListFolder(tmp), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(out), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(cwd), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirovex::cli
