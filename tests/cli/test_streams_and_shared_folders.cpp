// The built mirovex-convert where its surroundings misbehave: a reader that goes away
// in the middle of a run, and another machine writing into the same output folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_test_util.h"
#include "support/recording_builder.h"

namespace mirovex::clitest {
namespace {

// The codec names of an MP4's streams, by ffprobe: a complete MP4 gives both.
std::string StreamCodecs(const std::string& mp4) {
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + mp4 + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

class StreamsAndFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h264_ = FixtureDir("cam25");
    h265_ = FixtureDir("cam15");
    if (h264_.empty() || h265_.empty()) GTEST_SKIP() << "fixtures not present";
    cwd_ = root_.MakeFolder("cwd");
    in_ = root_.MakeFolder("in");
  }

  // Six recordings, three of each codec, each conversion a line of its own.
  void MakeSix() {
    for (int i = 0; i < 3; ++i) {
      CopyFile(h264_ + "/recording.h264", in_ + "/a" + std::to_string(i) + ".h264");
      CopyFile(h265_ + "/recording.h265", in_ + "/b" + std::to_string(i) + ".h265");
    }
  }

  ScratchDir root_;
  std::string h264_, h265_, cwd_, in_;
};

struct PipeCase {
  const char* label;
  const char* pipeline;  // after "$MIROVEX_CONVERT ... o in"
};

void PrintTo(const PipeCase& c, std::ostream* os) {
  *os << c.label;
}

class ClosedReaderTest : public StreamsAndFoldersTest,
                         public ::testing::WithParamInterface<PipeCase> {};

// The reader of standard error (or output) leaves after its first byte or line: the
// conversions go on to the end, the status is the one a patient reader would see, and
// nothing is left half-written.
TEST_P(ClosedReaderTest, EveryConversionEndsAndNothingIsLeft) {
  MakeSix();
  const std::string out = root_.MakeFolder("out");
  const ExeRun run = RunShell(std::string("\"$MIROVEX_CONVERT\" ") + GetParam().pipeline +
                                  "; echo \"status ${PIPESTATUS[0]}\"",
                              root_.path());
  EXPECT_NE(run.out.find("status 0\n"), std::string::npos) << run.out << run.err;
  const std::vector<std::string> six = {"a0.mp4", "a1.mp4", "a2.mp4", "b0.mp4", "b1.mp4", "b2.mp4"};
  EXPECT_EQ(ListFolder(out), six) << "every conversion, and no hidden part file";
  EXPECT_EQ(StreamCodecs(out + "/a2.mp4"), "h264\naac\n");
  EXPECT_EQ(StreamCodecs(out + "/b2.mp4"), "hevc\naac\n");
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ClosedReaderTest,
    ::testing::Values(PipeCase{"head_c1_one_job", "-j1 -o out in 2>&1 | head -c1"},
                      PipeCase{"head_c1_two_jobs", "-j2 -o out in 2>&1 | head -c1"},
                      PipeCase{"grep_m1_two_jobs", "-j2 -o out in 2>&1 | grep -m1 converted"},
                      PipeCase{"json_to_head", "-j2 --json -o out in 2>/dev/null | head -c1"}),
    [](const auto& info) { return std::string(info.param.label); });

// A low open-file limit bounds -j, says so, and costs no conversion.
TEST_F(StreamsAndFoldersTest, JobsAreBoundedByTheOpenFileLimit) {
  for (int i = 0; i < 40; ++i)
    CopyFile(h264_ + "/recording.h264", in_ + "/r" + std::to_string(i) + ".h264");
  const std::string out = root_.MakeFolder("out");
  const ExeRun run = RunShell("ulimit -n 64 && \"$MIROVEX_CONVERT\" -j 30 -o out in", root_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListFolder(out).size(), 40u);
  EXPECT_NE(run.err.find("conversions at once, not 30: the open-file limit (64, ulimit -n)"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("converted 40, failed 0, skipped 0"), std::string::npos) << run.err;
}

// Two machines (two boot ids) share one output folder, the second starting while the
// first is writing: the second's clean-up must leave the first's part file alone.
TEST_F(StreamsAndFoldersTest, TwoMachinesSharingAFolderBothFinish) {
  const std::string out = root_.MakeFolder("out");
  const std::string logs = root_.MakeFolder("logs");
  // The fixture's blocks repeated after its video head: a long, valid recording.
  const testing::Bytes one = testing::ReadFileBytes(h264_ + "/recording.h264");
  testing::Bytes big(one.begin(), one.end());
  while (big.size() < 40u * 1024 * 1024) big.insert(big.end(), one.begin() + 16, one.end());
  testing::WriteFileBytes(in_ + "/big.h264", big);
  CopyFile(h265_ + "/recording.h265", in_ + "/small.h265");

  const pid_t first = StartConvert({"-q", "-o", out, in_ + "/big.h264"},
                                   {cwd_, "", 0, {"MIROVEX_BOOT_ID=aaaaaaaa-1111"}}, logs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ListFolder(out).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::vector<std::string> writing = ListFolder(out);
  const ExeRun second = RunConvertExe({"-q", "-o", out, in_ + "/small.h265"},
                                      {cwd_, "", 0, {"MIROVEX_BOOT_ID=bbbbbbbb-2222"}});
  const ExeRun firstRun = FinishConvert(first, logs);

  ASSERT_EQ(writing.size(), 1u) << "the first run's part file, while it was writing";
  EXPECT_EQ(writing.front().rfind(".mirovex.part-aaaaaaaa-", 0), 0u) << writing.front();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(firstRun.status, 0) << firstRun.err;
  EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"big.mp4", "small.mp4"}));
  EXPECT_EQ(StreamCodecs(out + "/big.mp4"), "h264\naac\n");
  EXPECT_EQ(StreamCodecs(out + "/small.mp4"), "hevc\naac\n");
}

}  // namespace
}  // namespace mirovex::clitest
