// The converter's sequence, clean-up and reports, run in-process over stand-in stages.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/convert_cli.h"
#include "cli_test_util.h"
#include "pipeline/aac_encoder.h"
#include "pipeline/splitter.h"

namespace mirovex::cli {
namespace {

using clitest::Exists;
using clitest::ListFolder;
using clitest::ReadText;
using clitest::ScratchDir;
using clitest::WriteText;

// Runs in an empty working folder with its own $TMPDIR, both checked afterwards.
class ConvertRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = root_.MakeFolder("cwd");
    tmp_ = root_.MakeFolder("tmp");
    in_ = root_.MakeFolder("in");
    out_ = root_.MakeFolder("out");
    char buffer[4096];
    ASSERT_TRUE(getcwd(buffer, sizeof buffer));
    oldCwd_ = buffer;
    const char* tmpdir = std::getenv("TMPDIR");
    hadTmpdir_ = tmpdir != nullptr;
    if (hadTmpdir_) oldTmpdir_ = tmpdir;
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    EXPECT_EQ(ListFolder(cwd_), std::vector<std::string>{}) << "the working folder was written";
    EXPECT_EQ(ListFolder(tmp_), std::vector<std::string>{}) << "temporary files were left";
    EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    if (hadTmpdir_)
      setenv("TMPDIR", oldTmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  int Run(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStderr();
    const int status = RunConvert(args, stages_);
    err_ = ::testing::internal::GetCapturedStderr();
    return status;
  }

  std::string Recording(const std::string& name, const std::string& content = "rec") {
    WriteText(in_ + "/" + name, content);
    return in_ + "/" + name;
  }

  ScratchDir root_;
  std::string cwd_, tmp_, in_, out_, oldCwd_, oldTmpdir_;
  bool hadTmpdir_ = false;
  std::string err_;
  CliStages stages_ = WorkingStages();

 public:
  // Stand-ins that pass their inputs on: the "MP4" holds the video and audio
  // texts it was given and the frame rate.
  static CliStages WorkingStages() {
    CliStages stages;
    stages.split = [](const std::string& recording, const std::string& alaw,
                      const std::string& video, int* fps, const ProgressFn& progress) {
      WriteText(video, "video of " + ReadText(recording));
      WriteText(alaw, "alaw");
      *fps = 25;
      if (progress) progress(1, 1);
      return int{kSplitOk};
    };
    stages.encode = [](const std::string& alaw, const std::string& aac, const ProgressFn&) {
      WriteText(aac, "aac of " + ReadText(alaw));
      return int{kAacOk};
    };
    stages.mux = [](const std::string& video, const std::string& audio, const std::string& mp4,
                    int* fps, std::FILE*, const ProgressFn&) {
      WriteText(mp4, ReadText(video) + "|" + (audio.empty() ? "-" : ReadText(audio)) + "|" +
                         std::to_string(*fps));
      return 1;
    };
    return stages;
  }
};

TEST_F(ConvertRunTest, ConvertsIntoPlaceLeavingNothingElse) {
  const std::string recording = Recording("cam01.h264", "one");
  EXPECT_EQ(Run({"-o", out_, recording}), 0);
  EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"cam01.mp4"});
  EXPECT_EQ(ReadText(out_ + "/cam01.mp4"), "video of one|aac of alaw|25");
  EXPECT_NE(err_.find(recording + ": converted to " + out_ + "/cam01.mp4"), std::string::npos)
      << err_;
  EXPECT_NE(err_.find("converted 1, failed 0, skipped 0"), std::string::npos) << err_;
}

TEST_F(ConvertRunTest, AnEmptyAacFileMeansAnMp4WithoutAudio) {
  stages_.encode = [](const std::string&, const std::string& aac, const ProgressFn&) {
    WriteText(aac, "");
    return int{kAacOk};
  };
  EXPECT_EQ(Run({Recording("a.h264", "x")}), 0);
  EXPECT_EQ(ReadText(in_ + "/a.mp4"), "video of x|-|25");
}

struct StageFailure {
  const char* label;
  int splitResult = kSplitOk;
  bool emptyVideo = false;
  int aacResult = kAacOk;
  int muxResult = 1;
  const char* sentence;
};

void PrintTo(const StageFailure& c, std::ostream* os) {
  *os << c.label;
}

class StageFailureTest : public ConvertRunTest,
                         public ::testing::WithParamInterface<StageFailure> {};

TEST_P(StageFailureTest, ReportsInWordsAndLeavesNoFile) {
  const StageFailure& c = GetParam();
  // Every stage writes part of its output before it fails.
  stages_.split = [&c](const std::string&, const std::string& alaw, const std::string& video, int*,
                       const ProgressFn&) {
    WriteText(video, c.emptyVideo ? "" : "partial video");
    WriteText(alaw, "partial alaw");
    return c.splitResult;
  };
  stages_.encode = [&c](const std::string&, const std::string& aac, const ProgressFn&) {
    WriteText(aac, "partial aac");
    return c.aacResult;
  };
  stages_.mux = [&c](const std::string&, const std::string&, const std::string& mp4, int*,
                     std::FILE*, const ProgressFn&) {
    WriteText(mp4, "partial mp4");
    return c.muxResult;
  };
  const std::string bad = Recording("cam07.h264");
  const std::string good = Recording("cam08.h265");
  EXPECT_EQ(Run({"-o", out_, bad}), 1);
  EXPECT_NE(err_.find(bad + ": " + c.sentence), std::string::npos) << err_;
  EXPECT_NE(err_.find("converted 0, failed 1, skipped 0"), std::string::npos) << err_;
  EXPECT_EQ(ListFolder(out_), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(in_), (std::vector<std::string>{"cam07.h264", "cam08.h265"}));
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StageFailureTest,
    ::testing::Values(StageFailure{"no_video_head", kSplitOk, true, kAacOk, 1,
                                   "not a recording: no video head found"},
                      StageFailure{"split_empty_payload", kSplitRemoveFailedOrEmptyPayload, false,
                                   kAacOk, 1, "an audio block has no payload"},
                      StageFailure{"split_head_cut", kSplitAudioHeadCut, false, kAacOk, 1,
                                   "the recording ends inside an audio block header"},
                      StageFailure{"split_too_long", kSplitPayloadTooLong, false, kAacOk, 1,
                                   "an audio block declares a payload longer than 4096 bytes"},
                      StageFailure{"split_unreadable", kSplitReadFailed, false, kAacOk, 1,
                                   "reading the recording failed"},
                      StageFailure{"split_unknown", -99, false, kAacOk, 1,
                                   "splitting the recording failed (code -99)"},
                      StageFailure{"encoder", kSplitOk, false, kAacCannotOpenEncoder, 1,
                                   "the AAC encoder cannot be started"},
                      StageFailure{"mux_plain", kSplitOk, false, kAacOk, -1,
                                   "writing the MP4 file failed"},
                      StageFailure{"mux_library_code", kSplitOk, false, kAacOk, AVERROR(ENOSPC),
                                   "writing the MP4 file failed: No space left on device"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConvertRunTest, ABadRecordingDoesNotStopTheOthers) {
  const CliStages working = WorkingStages();
  stages_.split = [working](const std::string& recording, const std::string& alaw,
                            const std::string& video, int* fps, const ProgressFn& progress) {
    if (recording.find("bad") != std::string::npos) return int{kSplitPayloadTooLong};
    return working.split(recording, alaw, video, fps, progress);
  };
  Recording("a.h264");
  Recording("bad.h264");
  Recording("c.H265");
  EXPECT_EQ(Run({"-j", "2", in_}), 1);
  EXPECT_EQ(ListFolder(in_),
            (std::vector<std::string>{"a.h264", "a.mp4", "bad.h264", "c.H265", "c.mp4"}));
  EXPECT_NE(err_.find(in_ + "/bad.h264: an audio block declares"), std::string::npos) << err_;
  EXPECT_NE(err_.find("converted 2, failed 1, skipped 0"), std::string::npos) << err_;
}

TEST_F(ConvertRunTest, RefusesAnExistingMp4AndReplacesItWithOverwrite) {
  const std::string recording = Recording("a.h264", "new");
  WriteText(in_ + "/a.mp4", "old");
  Recording("b.h264", "b");
  EXPECT_EQ(Run({in_}), 1);
  EXPECT_EQ(ReadText(in_ + "/a.mp4"), "old");
  EXPECT_EQ(ReadText(in_ + "/b.mp4"), "video of b|aac of alaw|25");
  EXPECT_NE(err_.find("a.mp4 exists; not replaced"), std::string::npos) << err_;
  EXPECT_NE(err_.find("converted 1, failed 0, skipped 1"), std::string::npos) << err_;

  EXPECT_EQ(Run({"-y", recording}), 0);
  EXPECT_EQ(ReadText(in_ + "/a.mp4"), "video of new|aac of alaw|25");
}

TEST_F(ConvertRunTest, AnMp4ThatAppearsDuringTheConversionIsNotReplaced) {
  const CliStages working = WorkingStages();
  const std::string target = out_ + "/a.mp4";
  stages_.mux = [working, target](const std::string& video, const std::string& audio,
                                  const std::string& mp4, int* fps, std::FILE* diagnostics,
                                  const ProgressFn& progress) {
    WriteText(target, "someone else's");
    return working.mux(video, audio, mp4, fps, diagnostics, progress);
  };
  EXPECT_EQ(Run({"-o", out_, Recording("a.h264")}), 1);
  EXPECT_EQ(ReadText(target), "someone else's");
  EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"a.mp4"});
  EXPECT_NE(err_.find("appeared meanwhile"), std::string::npos) << err_;
  EXPECT_NE(err_.find("skipped 1"), std::string::npos) << err_;
}

TEST_F(ConvertRunTest, ExtractPlacesTheThreeIntermediates) {
  const std::string recording = Recording("cam.H265", "r");
  EXPECT_EQ(Run({"--extract", out_, recording}), 0);
  EXPECT_EQ(ListFolder(out_), (std::vector<std::string>{"cam.H265", "cam.aac", "cam.alaw"}));
  EXPECT_EQ(ReadText(out_ + "/cam.H265"), "video of r");
  EXPECT_EQ(ReadText(out_ + "/cam.alaw"), "alaw");
  EXPECT_EQ(ReadText(out_ + "/cam.aac"), "aac of alaw");
}

TEST_F(ConvertRunTest, ExtractPlacesAllThreeOrNone) {
  const std::string recording = Recording("cam.h264");
  WriteText(out_ + "/cam.aac", "old");
  EXPECT_EQ(Run({"--extract", out_, recording}), 1);
  EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"cam.aac"});
  EXPECT_EQ(ReadText(out_ + "/cam.aac"), "old");
}

TEST_F(ConvertRunTest, RunsAtMostJobsConversionsAtOnce) {
  const CliStages working = WorkingStages();
  std::atomic<int> running{0}, most{0};
  stages_.split = [&, working](const std::string& recording, const std::string& alaw,
                               const std::string& video, int* fps, const ProgressFn& progress) {
    const int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --running;
    return working.split(recording, alaw, video, fps, progress);
  };
  for (int i = 0; i < 6; ++i) Recording("r" + std::to_string(i) + ".h264");
  EXPECT_EQ(Run({"-q", "-j", "3", "-o", out_, in_}), 0);
  EXPECT_EQ(ListFolder(out_).size(), 6u);
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 2);
  EXPECT_EQ(err_, "") << "-q prints only errors";
}

TEST_F(ConvertRunTest, LibraryErrorsNameTheirRecordingAndLesserLinesNeedVerbose) {
  const CliStages working = WorkingStages();
  stages_.mux = [working](const std::string& video, const std::string& audio,
                          const std::string& mp4, int* fps, std::FILE* diagnostics,
                          const ProgressFn& progress) {
    av_log(nullptr, AV_LOG_ERROR, "first %s, ", "part");
    av_log(nullptr, AV_LOG_ERROR, "same line\n");
    av_log(nullptr, AV_LOG_INFO, "stream details\n");
    return working.mux(video, audio, mp4, fps, diagnostics, progress);
  };
  const std::string recording = Recording("a.h264");
  EXPECT_EQ(Run({"-q", "-o", out_, recording}), 0);
  EXPECT_EQ(err_, recording + ": first part, same line\n");
  std::remove((out_ + "/a.mp4").c_str());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"-v", "-o", out_, recording}), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_NE(err_.find(recording + ": stream details\n"), std::string::npos) << err_;
}

TEST_F(ConvertRunTest, HelpAndVersionGoToStandardOutput) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("--extract DIR"), std::string::npos);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("mirovex-convert ", 0), 0u);
  EXPECT_EQ(Run({"-j", "x", "a.h264"}), 2);
  EXPECT_NE(err_.find("Try 'mirovex-convert --help'"), std::string::npos);
}

}  // namespace
}  // namespace mirovex::cli
