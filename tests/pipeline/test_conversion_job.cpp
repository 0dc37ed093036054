/*
 * Runs the conversion job against fake stages and a fake window, and compares the single log they
 * share with the expected sequence of events. A table describes each way through the job: what the
 * window fields hold, which stage misbehaves, what the splitter and muxer receive and which files
 * remain. One parameterised test plays each row twice, without a language file and with English
 * texts. A last test edits the language file in the middle of a run to show when texts are looked
 * up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_job_stages.h"

namespace fs = std::filesystem;
using namespace mirovex::testing;

namespace {

// ---------------------------------------------------------------------------
// Every way through the job: the events in order, what each stage received, and
// the files left behind.

struct WayThrough {
  std::string name;
  std::string videoField, outField;
  // Changes the fakes before the run; nullptr leaves an empty function, which the test skips, so
  // the fakes keep their default behaviour.
  std::function<void(FakeStages&)> setUp;
  std::vector<std::string> events;
  std::optional<std::string> splitPath;  // recording path the splitter gets, if called
  std::optional<std::string> muxAudio;   // audio input the muxer gets, if called
  // Also the folder created before the run; when this is empty, "out" is created instead.
  std::string muxOutFolder;
  std::set<std::string> filesAfter;
};

void PrintTo(const WayThrough& way, std::ostream* os) {
  *os << way.name;
}

using Lines = std::vector<std::string>;

// Takes the left side by value, so the shared prefixes below stay unchanged while longer sequences
// are built from them.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Both fields and the clock are read before anything is validated, so even the runs that stop at
// an empty field log all four events. The lists below build on one another and must stay in this
// order, because constants in one file are initialised from top to bottom.
const Lines kStart = {"status: ", "field 1000", "field 1003", "clock"};
const Lines kToSplit = kStart + Lines{"status: {Translate.StartTranslate}",
                                      "status: {Translate.TranslateData}", "split"};
const Lines kToEncode = kToSplit + Lines{"status: {Translate.TranslateAudio}", "encode"};
const Lines kToMux = kToEncode + Lines{"status: {Translate.CreateVideo}", "mux"};
const Lines kOver = {"status: {Translate.TranslateOver}"};
// The closing status follows success and failure alike; the failing rows append kOver after their
// own message.
const Lines kSuccess = kToMux + Lines{"message: {Translate.TranslateSuccess}"} + kOver;

// Temp files of an earlier run; the job itself never starts them afresh.
const std::set<std::string> kTempFiles = {"tempG711a.pcm", "tempH26x.h264"};
// What a failed encode leaves: the job keeps the temp files and whatever AAC output exists. A
// failed mux differs, as its rows expect no files at all.
const std::set<std::string> kTempAndAacFiles = {"tempG711a.pcm", "tempH26x.h264", kAacName};
const std::set<std::string> kMp4Only = {"out/video.mp4"};

// Rows follow the field order of WayThrough. The blank rows show that spaces are trimmed at both
// ends and nothing else is: "\t rec.h264 " loses its last space but keeps the tab and the space
// behind it, since the tab ends the trimming. With both fields empty the missing video is
// reported, so that check comes before the one for the folder. For the encoder and the muxer a
// result of 0 counts as failure, just like a negative one.
const std::vector<WayThrough> kWaysThrough = {
    {"BothFieldsEmpty", "", "", nullptr, kStart + Lines{"message: {Translate.NoVideoFile}"} + kOver,
     std::nullopt, std::nullopt, "", kTempFiles},
    {"BothFieldsBlank", "    ", "   ", nullptr,
     kStart + Lines{"message: {Translate.NoVideoFile}"} + kOver, std::nullopt, std::nullopt, "",
     kTempFiles},
    {"OutputFolderBlank", "rec.h264", "  ", nullptr,
     kStart + Lines{"message: {Translate.NoPath}"} + kOver, std::nullopt, std::nullopt, "",
     kTempFiles},
    {"SplitFails", "rec.h264", "out", [](FakeStages& s) { s.splitResult = -5; },
     kToSplit + Lines{"message: {Translate.AnalyFail}"} + kOver, "rec.h264", std::nullopt, "",
     kTempFiles},
    {"EncodeFails", "rec.h264", "out",
     [](FakeStages& s) {
       // A failing encoder may already have written part of its file; the row expects that file to
       // remain.
       s.encodeResult = -3;
       s.aacContent = "partial";
     },
     kToEncode + Lines{"message: {Translate.AudioNotSupport}"} + kOver, "rec.h264", std::nullopt,
     "", kTempAndAacFiles},
    {"EncodeResultZeroIsAFailure", "rec.h264", "out", [](FakeStages& s) { s.encodeResult = 0; },
     kToEncode + Lines{"message: {Translate.AudioNotSupport}"} + kOver, "rec.h264", std::nullopt,
     "", kTempAndAacFiles},
    {"Success", "rec.h264", "out", nullptr, kSuccess, "rec.h264", kAacName, "out", kMp4Only},
    {"TabLedPathGoesToSplitterUnchanged", "\t rec.h264 ", " out", nullptr, kSuccess, "\t rec.h264",
     kAacName, "out", kMp4Only},
    {"BlanksInsidePathsStay",
     "   my rec/a b.h264  ",
     "  out dir  ",
     nullptr,
     kSuccess,
     "my rec/a b.h264",
     kAacName,
     "out dir",
     {"out dir/video.mp4"}},
    {"EmptyAacMeansNoAudio", "rec.h264", "out", [](FakeStages& s) { s.aacContent = ""; }, kSuccess,
     "rec.h264", "", "out", kMp4Only},
    {"MissingAacMeansNoAudioNeverAlaw", "rec.h264", "out",
     [](FakeStages& s) { s.aacContent.reset(); }, kSuccess, "rec.h264", "", "out", kMp4Only},
    {"MuxFailsWithMinusOne",
     "rec.h264",
     "out",
     [](FakeStages& s) { s.muxResult = -1; },
     kToMux + Lines{"message: {Translate.TranslateFail}: -1"} + kOver,
     "rec.h264",
     kAacName,
     "out",
     {}},
    {"MuxFailsWithLibraryCode",
     "rec.h264",
     "out",
     [](FakeStages& s) { s.muxResult = -1094995529; },
     kToMux + Lines{"message: {Translate.TranslateFail}: -1094995529"} + kOver,
     "rec.h264",
     kAacName,
     "out",
     {}},
    {"MuxResultZeroIsAFailure",
     "rec.h264",
     "out",
     [](FakeStages& s) { s.muxResult = 0; },
     kToMux + Lines{"message: {Translate.TranslateFail}: 0"} + kOver,
     "rec.h264",
     kAacName,
     "out",
     {}},
};

class ConversionJobWays : public ::testing::TestWithParam<std::tuple<WayThrough, Texts>> {};

TEST_P(ConversionJobWays, EventsStageArgumentsAndFilesLeft) {
  const auto& [way, texts] = GetParam();
  JobTest job(texts);
  // Files of an earlier run, which only the splitter may start afresh.
  WriteTextFile("tempG711a.pcm", "stale");
  WriteTextFile("tempH26x.h264", "stale");
  job.window.fields[IDC_VIDEO_PATH] = way.videoField;
  job.window.fields[IDC_OUT_PATH] = way.outField;
  if (way.setUp) way.setUp(job.stages);
  // Files() reports files and not folders, so creating "out" for a run that never muxes does not
  // disturb the comparison.
  fs::create_directories(way.muxOutFolder.empty() ? "out" : way.muxOutFolder);

  job.Run();

  // Comparing the whole log also proves that no stage ran too early, twice or after a failure.
  EXPECT_EQ(job.log, job.Expected(way.events));

  if (way.splitPath) {
    // Fatal on purpose: the next line indexes the first call, which must exist.
    ASSERT_EQ(job.stages.splitCalls.size(), 1u);
    const auto& split = job.stages.splitCalls[0];
    EXPECT_EQ(split.path, *way.splitPath);
    EXPECT_EQ(split.audioOut, "./tempG711a.pcm");
    EXPECT_EQ(split.videoOut, "./tempH26x.h264");
    EXPECT_EQ(split.fpsIn, 0);
  }
  // Whether the encoder should have run is already settled by the log, so this only checks the
  // arguments of a call that took place.
  if (!job.stages.encodeCalls.empty()) {
    EXPECT_EQ(job.stages.encodeCalls[0].alawPath, "./tempG711a.pcm");
    EXPECT_EQ(job.stages.encodeCalls[0].aacPath, job.AacPath());
  } else {
    // No AAC path is built before the split has succeeded.
    EXPECT_EQ(job.programFolderCalls, 0);
  }
  // Three cases: no value means the muxer must not run, an empty string means it runs without
  // audio, and a name means it gets the full AAC path. The raw A-law file is never accepted in
  // place of a missing AAC file.
  if (way.muxAudio) {
    ASSERT_EQ(job.stages.muxCalls.size(), 1u);
    const auto& mux = job.stages.muxCalls[0];
    EXPECT_EQ(mux.videoPath, "./tempH26x.h264");
    EXPECT_EQ(mux.audioPath, way.muxAudio->empty() ? "" : job.AacPath());
    EXPECT_EQ(mux.outFolder, way.muxOutFolder);
    EXPECT_EQ(mux.fps, 25);
  } else {
    EXPECT_TRUE(job.stages.muxCalls.empty());
  }

  EXPECT_EQ(job.Files(), way.filesAfter);
  if (!way.splitPath) {
    // Untouched, not rewritten.
    std::ifstream stale("tempG711a.pcm");
    // The empty braces make the end iterator, so the whole file is read.
    std::string content((std::istreambuf_iterator<char>(stale)), {});
    EXPECT_EQ(content, "stale");
  }
}

// Each of the 14 rows runs with both text settings, which gives 28 tests.
INSTANTIATE_TEST_SUITE_P(Ways, ConversionJobWays,
                         ::testing::Combine(::testing::ValuesIn(kWaysThrough),
                                            ::testing::Values(Texts::kNoLanguageFile,
                                                              Texts::kEnglish)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" +
                                  TextsName(std::get<1>(info.param));
                         });

TEST(JobTexts, AreLookedUpWhenShownNotAtTheStart) {
  JobTest job(Texts::kEnglish);
  // The hook fires while the splitter runs, before the audio status is shown. Had the job loaded
  // its texts at the start, the old wording would appear in the log. The map is copied first, so
  // the shared English texts stay as they are for other tests.
  job.stages.duringSplit = [] {
    auto texts = kEnglishTexts;
    texts["Translate.TranslateAudio"] = "Audio, edited meanwhile";
    WriteEnglishFile(texts);
  };
  job.window.fields[IDC_VIDEO_PATH] = "rec.h264";
  job.window.fields[IDC_OUT_PATH] = "out";
  job.Run();
  EXPECT_NE(std::find(job.log.begin(), job.log.end(), "status: Audio, edited meanwhile"),
            job.log.end());
}

}  // namespace
