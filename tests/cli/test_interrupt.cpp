// SIGINT, SIGTERM, SIGHUP and the other terminating signals in the middle of a conversion: exit
// status 130 and no file left.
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
#include "fake_core.h"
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
  bool heedsCancel;  // else the conversion ignores the flag: only a second signal ends it
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << c.label;
}

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

// Each conversion writes part of its MP4 under its partial name and then goes on
// until its cancel flag is set, when it removes what it wrote, as the core does.
TEST_P(InterruptTest, StopsTheRunningConversionsStartsNoMoreAndExits130) {
  const InterruptCase& c = GetParam();
  ScratchDir root;
  const std::string out = root.MakeFolder("out");
  const std::string in = root.MakeFolder("in");
  for (const char* name : {"a.h264", "b.h264", "c.h264"}) WriteText(in + "/" + name, "rec");

  Converter converter = clitest::FakeCore();
  converter.convert = [&c](const core::ConvertRequest& request,
                           core::ConvertObserver*) -> core::ConvertResult {
    const std::string partial = clitest::WritePartial(request.output, "part of an mp4");
    while (!c.heedsCancel || !request.cancel->load()) std::this_thread::sleep_for(5ms);
    unlink(partial.c_str());
    return std::unexpected(clitest::CoreError(core::ErrorCause::kCancelled, request.recording));
  };

  ScratchDir logs;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int err = open((logs / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    _exit(RunConvert({"-j", "2", "-o", out, in}, converter));
  }
  // Two conversions are running once their partial files are there.
  const bool reached = WaitFor([&] { return ListFolder(out).size() == 2; });
  kill(pid, c.signal);
  if (!c.heedsCancel) {
    // The first signal only asks; the conversions do not stop by themselves.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "ended before the second signal";
    kill(pid, c.signal);
  }
  EXPECT_TRUE(reached);
  EXPECT_EQ(WaitExit(pid), 130);
  const std::string err = clitest::ReadText(logs / "err");
  if (c.heedsCancel)
    EXPECT_NE(err.find("interrupted; 0 of 3 conversions had finished, the unfinished ones left "
                       "nothing"),
              std::string::npos)
        << err;
  else
    EXPECT_NE(err.find("interrupted again"), std::string::npos) << err;
  EXPECT_EQ(err.find("converted"), std::string::npos) << "no summary after an interrupt: " << err;
  if (c.heedsCancel) {
    EXPECT_EQ(ListFolder(out), std::vector<std::string>{}) << "a third conversion started";
    EXPECT_EQ(err.find("stopped"), std::string::npos) << "no line per stopped conversion: " << err;
  }
  EXPECT_EQ(ListFolder(in), (std::vector<std::string>{"a.h264", "b.h264", "c.h264"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(InterruptCase{"sigint", SIGINT, true},
                                           InterruptCase{"sigterm", SIGTERM, true},
                                           InterruptCase{"sighup", SIGHUP, true},
                                           InterruptCase{"sigquit", SIGQUIT, true},
                                           InterruptCase{"sigusr1", SIGUSR1, true},
                                           InterruptCase{"sigxcpu", SIGXCPU, true},
                                           InterruptCase{"second_sigint_ends_at_once", SIGINT,
                                                         false}),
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
  // Into the pass, when the MP4 is being written beside its final place.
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
