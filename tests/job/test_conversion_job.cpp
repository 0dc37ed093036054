/*
 * Runs the conversion job against a fake window and a fake converter that are handed the same log,
 * so one list of lines shows what the user was told and at which point the conversion was called.
 * The fixture starts from input that passes the checks; a test changes the window's fields, the
 * converter's answer, the stop flag or the language, calls Run() and compares the log. Tables of
 * cases reuse that fixture for outcomes, failures and refused paths, and some call the wording
 * functions directly without running a job. The language file is static state shared by the whole
 * process, so a test sets it before asking for any text. The last tests need no job: they walk the
 * core's enums and look up each key in the shipped language files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/error_words.h"
#include "core/error.h"
#include "job_test_support.h"
#include "lang/multi_language.h"
#include "lang/profile.h"
#include "support/scratch_dir.h"

namespace core = mirovex::core;
using namespace mirovex::testing;

namespace {

using Lines = std::vector<std::string>;

// Gives the path of a language file in the source tree, so the tests read the shipped texts
// themselves and a changed wording there shows up here.
std::string ShippedLanguage(const std::string& name) {
  // MIROVEX_SOURCE_DIR has to be defined as a string literal, because it is joined to "/Language/"
  // as adjacent literals before the std::string is built.
  return std::string(MIROVEX_SOURCE_DIR "/Language/") + name;
}

// A recording and an output folder that pass the checks, the clock fixed, the
// language file given by the test.
class JobTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a test may spoil the paths, the flag or the
  // converter without touching the next one.
  JobTest() {
    recording = scratch.Write("rec/cam.h264", "recording");
    outFolder = scratch.MakeFolder("out");
    // The blanks around the path are deliberate: a run that keeps this field also checks that the
    // job trims it, since the converter must receive the bare path.
    window.recording = "  " + recording + " ";
    window.outFolder = outFolder;
    UseLanguage("English.lang");
  }
  // The language file is static in CMultiLanguage and outlives the fixture. Without this, the last
  // language used would stay set for whatever runs next in the process.
  ~JobTest() override { CMultiLanguage::SetLanguageFile(""); }

  // An empty name means no language file at all. It is handled apart because ShippedLanguage("")
  // would give the path of the Language folder instead of an empty string.
  static void UseLanguage(const std::string& file) {
    CMultiLanguage::SetLanguageFile(file.empty() ? "" : ShippedLanguage(file));
  }

  // Reads the fixture's fields at the moment of the call, so a test sets them first. It adds to
  // the log without clearing it, and a test may call it twice, as the failure and diagnostics
  // tests do.
  void Run() {
    JobOptions options;
    options.convert = converter.Make();
    // The value is 2019-03-04 05:06:07 UTC. Fixing it makes the time handed to the converter
    // predictable.
    options.now = [] { return std::time_t{1551675967}; };
    // The job gets the address of the flag, not its value, so setting the flag while the job runs
    // can still stop it.
    RunConversionJob({.recording = window.recording,
                      .outputFolder = window.outFolder,
                      .naming = naming,
                      .cancel = &cancel},
                     window, options);
  }

  // The log from the first status after the checks.
  Lines Start() const {
    // "convert" marks the call to the converter; its place after the reading status proves that
    // both statuses are shown before the work begins. The texts are the English ones, so this list
    // fits runs with English.lang. A refused job opens with the same empty status but has none of
    // the later lines.
    return {"status: ", "status: Starting the conversion...", "status: Reading the recording...",
            "convert"};
  }

  // Declared first, so it is built before the members below and destroyed after them.
  ScratchDir scratch;
  std::string recording, outFolder;
  // Has to stand above window and converter: members are built in declaration order, and both are
  // handed this log when they are built.
  std::vector<std::string> log;
  FakeJobWindow window{log};
  FakeConverter converter{log};
  // Atomic because the job reads it through a pointer while something else may set it. The stop
  // tests set it before the run or from inside the conversion.
  std::atomic<bool> cancel{false};
  OutputNaming naming = OutputNaming::kTimeStamp;
};

// Takes the left list by value, so it can be extended and returned without changing the caller's.
// It must be declared above the tests that use it: both operands are standard types, so
// argument-dependent lookup would not search this namespace.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(JobTest, SuccessShowsEveryPhaseThenTheFileItWrote) {
  // The path comes from the fake's answer, so the success line below proves that the job shows the
  // path the core reports.
  converter.result = core::ConvertSummary{outFolder + "/2019-03-04-05-06-07.mp4"};
  Run();
  const Lines expected =
      Start() + Lines{"status: Converting the audio...", "status: Writing the MP4 file...",
                      "success: Conversion finished. | " + outFolder + "/2019-03-04-05-06-07.mp4",
                      "status: Ready."};
  EXPECT_EQ(log, expected);
  // One bar over the whole pass: progress is the scan's bytes, as the core tells them.
  EXPECT_EQ(window.progress,
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 200}, {200, 200}}));
  // ASSERT rather than EXPECT, because front() on an empty vector is undefined; the test has to
  // end here if the converter was not called exactly once.
  ASSERT_EQ(converter.requests.size(), 1u);
  const core::ConvertRequest& request = converter.requests.front();
  EXPECT_EQ(request.recording, recording);  // blanks trimmed
  EXPECT_EQ(request.output, outFolder);
  // The fixture's default, OutputNaming::kTimeStamp, must reach the core as this value.
  EXPECT_EQ(request.naming, core::Naming::kTimeStampInFolder);
  EXPECT_EQ(request.nameTime, 1551675967);
  // Compares addresses, not values: the converter must watch the caller's own flag, since a copy
  // would miss a later stop.
  EXPECT_EQ(request.cancel, &cancel);
}

TEST_F(JobTest, WithoutALanguageFileTheKeyNamesShow) {
  // Replaces the English file set by the constructor. The order of lines is the same as in the
  // English run, with each text replaced by its key, so a lost language file still leaves readable
  // hints.
  UseLanguage("");
  Run();
  EXPECT_EQ(log, (Lines{"status: ", "status: StartTranslate", "status: TranslateData", "convert",
                        "status: TranslateAudio", "status: CreateVideo",
                        "success: TranslateSuccess | /out/x.mp4", "status: TranslateOver"}));
}

// What the conversion left out or added is told with the success, in the user's
// language; a clean conversion says only that it finished.
struct OutcomeCase {
  // Becomes the last part of the test's name, so it must be unique within the table and made of
  // letters, digits and underscores.
  const char* name;
  // Empty means that no language file is set.
  const char* language;
  core::ConvertSummary summary;
  const char* message;
};

// WithParamInterface adds GetParam() to a fixture that already derives from ::testing::Test, so
// the cases keep the paths, the log and Run() of JobTest.
class JobOutcome : public JobTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(JobOutcome, SuccessTellsWhatWasLeftOutOrAdded) {
  UseLanguage(GetParam().language);
  core::ConvertSummary summary = GetParam().summary;
  // The table's summaries carry no path, so the same one is filled in for each case and expected
  // after the separator.
  summary.mp4Path = "/out/x.mp4";
  converter.result = summary;
  Run();
  // The success line is the last but one, before the closing status. The size is unsigned, so
  // without this check a shorter log would make size() - 2 wrap to a huge index.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], std::string("success: ") + GetParam().message + " | /out/x.mp4");
}

// Builds a summary from the four figures that can add a line to the message; the path is left for
// the test to fill in.
core::ConvertSummary Outcome(std::uint64_t damaged, std::int64_t silenceMs,
                             std::uint64_t picturesLeftOut, bool shrank = false) {
  core::ConvertSummary s;
  s.damagedSpots = damaged;
  s.silenceAddedMs = silenceMs;
  s.picturesLeftOut = picturesLeftOut;
  s.recordingShrank = shrank;
  return s;
}

// A figure of zero adds no line, as "Clean" shows. Silence is given in milliseconds and shown in
// seconds with one decimal: 2040 becomes 2.0 and 12960 becomes 13.0. Without a language file the
// keys stand alone, so the count 1 does not appear after "DamagedSpots".
INSTANTIATE_TEST_SUITE_P(
    Cases, JobOutcome,
    ::testing::Values(
        OutcomeCase{"Clean", "English.lang", Outcome(0, 0, 0), "Conversion finished."},
        OutcomeCase{"Everything", "English.lang", Outcome(3, 2040, 7, true),
                    "Conversion finished.\nDamaged spots left out: 3.\n"
                    "Silence added where the recording has no sound: 2.0 s.\n"
                    "Pictures left out because no player could show them: 7.\n"
                    "The recording got shorter while it was read: the MP4 holds only what "
                    "was read."},
        OutcomeCase{"Russian", "Russian.lang", Outcome(3, 12960, 0),
                    "Преобразование завершено.\nПропущено повреждённых участков: 3.\n"
                    "Там, где в записи нет звука, добавлена тишина: 13.0 с."},
        OutcomeCase{"Chinese", "SimpChinese.lang", Outcome(0, 0, 2),
                    "转换完成。\n已略去任何播放器都无法显示的画面：2 帧。"},
        OutcomeCase{"NoLanguageFile", "", Outcome(1, 0, 0), "TranslateSuccess\nDamagedSpots"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a damaged spot was: the number a kind tells is the spot's own, but a picture cut
// short is told by the size it was cut at.
struct DamageCase {
  const char* name;
  core::DamageKind kind;
  // Its meaning depends on the kind: 70000 is a number of bytes for the audio head, 14 a number of
  // pictures before the first startable one. The 3 of the oversized picture appears nowhere in its
  // sentence.
  std::uint64_t count;
  const char* english;
};

// Uses JobTest for its language handling, as the constructor sets English and the destructor
// clears it; no job is run.
class DamageWordsTest : public JobTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageWordsTest, SaysWhatTheSpotWasAndWhatBecameOfIt) {
  // The path and the offset are filled in but appear in none of the expected sentences:
  // DamageWords tells what the spot was, not where it was.
  const core::DamagedSpot spot{.recording = "/r/cam.h264",
                               .offset = 4096,
                               .kind = GetParam().kind,
                               .count = GetParam().count};
  EXPECT_EQ(DamageWords(spot), GetParam().english);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamageWordsTest,
    ::testing::Values(
        DamageCase{"BadNalUnit", core::DamageKind::kBadNalUnit, 0,
                   "a stream unit with a damaged header, left out"},
        DamageCase{"BadAudioHead", core::DamageKind::kBadAudioHead, 70000,
                   "an audio head declaring 70000 bytes, read as video"},
        DamageCase{"OversizedPicture", core::DamageKind::kOversizedPicture, 3,
                   "a picture larger than 8 MiB: cut there, the bytes up to the next picture "
                   "left out"},
        DamageCase{"BeforeFirstRandomAccess", core::DamageKind::kBeforeFirstRandomAccess, 14,
                   "pictures before the first one a decoder can start from, left out: 14; the "
                   "pictures after them keep their time"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobTest, LeadingTildeMeansTheHomeFolder) {
  // With HOME at the scratch folder, "~/rec/cam.h264" must expand to the very file the constructor
  // wrote. The object has to live until Run() has returned.
  ScopedEnv home("HOME", scratch.path());
  window.recording = "~/rec/cam.h264";
  window.outFolder = "~/out";
  Run();
  ASSERT_EQ(converter.requests.size(), 1u);
  EXPECT_EQ(converter.requests.front().recording, recording);
  EXPECT_EQ(converter.requests.front().output, outFolder);
}

// ---------------------------------------------------------------------------
// Failures of the conversion: the first line by stage, the second in words.

struct FailureCase {
  const char* name;
  core::ConvertError error;
  // The two lines are joined by a line break in one string, because the window gets them as a
  // single message.
  const char* english;   // both lines with the shipped English file
  const char* fallback;  // both lines without a language file
};

class JobFailure : public JobTest, public ::testing::WithParamInterface<FailureCase> {};

// libav's AVERROR_INVALIDDATA, as the window shows it.
constexpr int kInvalidData = -1094995529;

// The stage picks the first line: recording, audio or MP4. For the MP4 stage the error code
// follows it, negative for system errors (ENOSPC is 28, shown as -28) and unchanged for libav's
// own. The last two cases show the cause overruling the stage: both carry kRecording, yet neither
// says that the recording could not be read. With no code set, "Conversion failed" stands without
// a number.
const FailureCase kFailures[] = {
    {"NotRecording",
     {core::ErrorStage::kRecording, core::ErrorCause::kNotRecording, {}, "/r/a.png"},
     "The recording could not be read.\n/r/a.png is not a recording: no video head found.",
     "AnalyFail\nNotRecording: /r/a.png"},
    {"ReadFailed",
     {core::ErrorStage::kRecording, core::ErrorCause::kRecordingReadFailed, core::SystemError(EIO),
      "/r/a.h264"},
     "The recording could not be read.\nReading /r/a.h264 failed.",
     "AnalyFail\nRecordingReadFailed: /r/a.h264"},
    {"NoUsableVideo",
     {core::ErrorStage::kRecording, core::ErrorCause::kNoUsableVideo, {}, "/r/a.h264"},
     "The recording could not be read.\n/r/a.h264 holds no usable video.",
     "AnalyFail\nNoUsableVideo: /r/a.h264"},
    {"PictureUndecodable",
     {core::ErrorStage::kRecording, core::ErrorCause::kPictureUndecodable,
      core::LibavError(kInvalidData), "/r/a.h264"},
     "The recording could not be read.\n"
     "The video of /r/a.h264 cannot be decoded: its first picture does not decode.",
     "AnalyFail\nPictureUndecodable: /r/a.h264"},
    {"EncoderFailed",
     {core::ErrorStage::kAudio, core::ErrorCause::kEncoderFailed, {}, "/r/a.h264"},
     "The audio of this recording could not be converted.\n"
     "The audio of /r/a.h264 could not be encoded.",
     "AudioNotSupport\nEncoderFailed: /r/a.h264"},
    {"DiskFull",
     {core::ErrorStage::kMp4, core::ErrorCause::kDiskFull, core::SystemError(ENOSPC), "/out"},
     "Conversion failed: -28\nThe disk holding /out is full.",
     "TranslateFail: -28\nDiskFull: /out"},
    {"FolderNotWritable",
     {core::ErrorStage::kMp4, core::ErrorCause::kFolderNotWritable, core::SystemError(EROFS),
      "/out"},
     "Conversion failed: -30\nThe folder /out cannot be written (read-only or no permission).",
     "TranslateFail: -30\nFolderNotWritable: /out"},
    {"MuxFailed",
     {core::ErrorStage::kMp4, core::ErrorCause::kMuxFailed, core::LibavError(kInvalidData),
      "/out/x.mp4"},
     "Conversion failed: -1094995529\nThe MP4 file /out/x.mp4 could not be made.",
     "TranslateFail: -1094995529\nMuxFailed: /out/x.mp4"},
    // A part with no picture, a recording that does not fit a join: no unreadable
    // recording, whatever their stage.
    {"RangeEmpty",
     {core::ErrorStage::kRecording, core::ErrorCause::kRangeEmpty, {}, "/r/a.h264"},
     "Conversion failed\n/r/a.h264 has no picture between From and To.",
     "TranslateFail\nRangeEmpty: /r/a.h264"},
    {"JoinSetsDiffer",
     {core::ErrorStage::kRecording, core::ErrorCause::kJoinSetsDiffer, {}, "/r/b.h264"},
     "The recordings were not joined.\n"
     "/r/b.h264 cannot be joined: its stream settings differ from the first recording's.",
     "JoinFailed\nJoinSetsDiffer: /r/b.h264"},
};

TEST_P(JobFailure, SaysWhatWentWrongWithWhichFile) {
  converter.result = std::unexpected(GetParam().error);
  // The fake reports no phase beyond the scan, so no audio or MP4 status comes between Start() and
  // the failure, whatever stage the error names.
  converter.phases = {core::Phase::kScanning};
  Run();
  // The status line keeps the failure.
  const Lines expected = Start() + Lines{std::string("message: ") + GetParam().english,
                                         std::string("status: ") + GetParam().english};
  // Message and status carry the same text, and no "Ready." follows that would wipe the failure
  // from the status line.
  EXPECT_EQ(log, expected);

  // Run() appends, so the log is emptied before the second pass. The same error is then told
  // without a language file, and the last entry must hold the keys and the path.
  log.clear();
  UseLanguage("");
  Run();
  EXPECT_EQ(log.back(), std::string("status: ") + GetParam().fallback);
}

// The lambda replaces GoogleTest's running numbers with the case names, so a failing test ends in,
// say, "/DiskFull".
INSTANTIATE_TEST_SUITE_P(Causes, JobFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// What the core knows beyond the cause comes after the reason, in the user's language:
// the detail, the byte, or both; nothing for kNone.
struct DetailCase {
  const char* name;
  const char* language;
  core::ErrorCause cause;
  core::ErrorDetail detail;
  // Optional because 0 is a real position: an empty value means that no place is known, while 0
  // has to be shown as "at byte 0".
  std::optional<std::uint64_t> atByte;
  const char* reason;  // the message's second line
};

class JobDetail : public JobTest, public ::testing::WithParamInterface<DetailCase> {};

// Checks FailureMessage directly, without a window or a job, and looks only at the part after the
// first line, which the failure table already covers.
TEST_P(JobDetail, FollowsTheReason) {
  UseLanguage(GetParam().language);
  const core::ConvertError error{core::ErrorStage::kRecording,
                                 GetParam().cause,
                                 {},
                                 "/r/a.h264",
                                 GetParam().detail,
                                 GetParam().atByte};
  const std::string message = FailureMessage(error);
  // Drops the first line. If there were no line break, find() would give npos and npos + 1 wraps
  // to 0, so the whole message would be compared and the test would fail rather than throw.
  EXPECT_EQ(message.substr(message.find('\n') + 1), GetParam().reason);
}

using core::ErrorCause;
using core::ErrorDetail;

// Four shapes are covered: no note, the detail alone, the byte alone, and both joined. In the
// byte's column {} is an empty optional, while a plain 0 is one that holds zero. The brackets and
// the comma change with the language, as the Chinese case shows, so they belong to the translated
// text.
const DetailCase kDetails[] = {
    {"None",
     "English.lang",
     ErrorCause::kNoUsableVideo,
     ErrorDetail::kNone,
     {},
     "/r/a.h264 holds no usable video."},
    {"NoPicture",
     "English.lang",
     ErrorCause::kNoUsableVideo,
     ErrorDetail::kNoPicture,
     {},
     "/r/a.h264 holds no usable video (no picture at all)."},
    {"NoStartablePicture",
     "English.lang",
     ErrorCause::kNoUsableVideo,
     ErrorDetail::kNoStartablePicture,
     {},
     "/r/a.h264 holds no usable video (no picture a decoder can start from)."},
    {"NoParameterSets",
     "English.lang",
     ErrorCause::kNoUsableVideo,
     ErrorDetail::kNoParameterSets,
     {},
     "/r/a.h264 holds no usable video (no stream settings to start a decoder with)."},
    {"NoPictureSize",
     "English.lang",
     ErrorCause::kNoUsableVideo,
     ErrorDetail::kNoPictureSize,
     {},
     "/r/a.h264 holds no usable video (the first picture's stream settings give no picture "
     "size)."},
    {"SetsUnfitForMp4",
     "English.lang",
     ErrorCause::kNoUsableVideo,
     ErrorDetail::kSetsUnfitForMp4,
     {},
     "/r/a.h264 holds no usable video (stream settings an MP4 cannot hold)."},
    {"ChangedSinceIndexed",
     "English.lang",
     ErrorCause::kRecordingReadFailed,
     ErrorDetail::kChangedSinceIndexed,
     {},
     "Reading /r/a.h264 failed (the recording changed while it was converted)."},
    {"AudioHeadEmpty",
     "English.lang",
     ErrorCause::kRecordingReadFailed,
     ErrorDetail::kAudioHeadEmpty,
     {},
     "Reading /r/a.h264 failed (an audio head declares no sound)."},
    {"AudioHeadTooLong",
     "English.lang",
     ErrorCause::kRecordingReadFailed,
     ErrorDetail::kAudioHeadTooLong,
     {},
     "Reading /r/a.h264 failed (an audio head declares more than an audio block holds)."},
    {"DetailAndByte", "English.lang", ErrorCause::kRecordingReadFailed,
     ErrorDetail::kAudioHeadTooLong, 70312,
     "Reading /r/a.h264 failed (an audio head declares more than an audio block holds, at byte "
     "70312)."},
    {"ByteOnly", "English.lang", ErrorCause::kRecordingReadFailed, ErrorDetail::kNone, 4096,
     "Reading /r/a.h264 failed (at byte 4096)."},
    // The recording's first byte is a place too.
    {"ByteZero", "English.lang", ErrorCause::kNotRecording, ErrorDetail::kNone, 0,
     "/r/a.h264 is not a recording: no video head found (at byte 0)."},
    {"Russian", "Russian.lang", ErrorCause::kNoUsableVideo, ErrorDetail::kNoStartablePicture, 1234,
     "В /r/a.h264 нет пригодного видео (нет кадра, с которого может начать декодер, на байте "
     "1234)."},
    {"Chinese", "SimpChinese.lang", ErrorCause::kNoUsableVideo, ErrorDetail::kNoStartablePicture,
     1234, "/r/a.h264 中没有可用的视频（没有解码器可以开始解码的画面，位于第 1234 字节）。"},
    {"NoLanguageFile", "", ErrorCause::kNoUsableVideo, ErrorDetail::kNoStartablePicture, 1234,
     "NoUsableVideo: /r/a.h264 (NoStartablePicture, AtByte 1234)"},
};

INSTANTIATE_TEST_SUITE_P(Details, JobDetail, ::testing::ValuesIn(kDetails),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobTest, FailureSpeaksTheUsersLanguage) {
  UseLanguage("Russian.lang");
  // The generic error code for a missing file has the value 2, which the message shows as -2.
  converter.result = std::unexpected(
      core::ConvertError{core::ErrorStage::kMp4, core::ErrorCause::kFolderMissing,
                         std::make_error_code(std::errc::no_such_file_or_directory), "/out"});
  Run();
  // The failure is told twice, first as a message and then as the status, so the message is the
  // last but one. at() throws if the log is too short, which GoogleTest reports as a failure.
  EXPECT_EQ(log.at(log.size() - 2),
            "message: Ошибка преобразования: -2\nПапка /out не существует.");
}

// ---------------------------------------------------------------------------
// Wrong paths are refused before any work.

struct RefusalCase {
  // Names the test, under the same limits as the other tables' names.
  const char* name;
  // Sets the window's fields (or the files behind them); returns the expected message.
  std::string (*setUp)(FakeJobWindow&, const ScratchDir&);
};

// setUp is a plain function pointer, so the lambdas may capture nothing and work on their
// arguments alone. Those returning a bare literal must spell out std::string: otherwise they would
// return const char* and not convert to the pointer type.
const RefusalCase kRefusals[] = {
    {"NoRecording",
     [](FakeJobWindow& w, const ScratchDir&) -> std::string {
       // Nothing but blanks counts as no choice, because the path is trimmed before it is checked.
       w.recording = "   ";
       return "Please choose a recording first.";
     }},
    {"NoFolder",
     [](FakeJobWindow& w, const ScratchDir&) -> std::string {
       w.outFolder = "";
       return "Please choose an output folder first.";
     }},
    {"MissingRecording",
     [](FakeJobWindow& w, const ScratchDir& s) {
       // The folder "rec" exists, since the constructor wrote cam.h264 there; only the file itself
       // is missing.
       w.recording = s / "rec/gone.h264";
       return "The recording could not be read.\n" + w.recording + " does not exist.";
     }},
    {"RecordingIsAFolder",
     [](FakeJobWindow& w, const ScratchDir& s) {
       w.recording = s / "rec";
       return "The recording could not be read.\n" + w.recording +
              " is not a file (a folder, pipe or device).";
     }},
    {"RecordingIsAFifo",
     [](FakeJobWindow& w, const ScratchDir& s) {
       // Opening a pipe for reading normally waits for a writer, and there is none here. The job
       // has to look at the file's type first, or this case would hang instead of failing.
       w.recording = s / "rec/pipe.h264";
       ::mkfifo(w.recording.c_str(), 0600);
       return "The recording could not be read.\n" + w.recording +
              " is not a file (a folder, pipe or device).";
     }},
    {"MissingFolder",
     [](FakeJobWindow& w, const ScratchDir& s) {
       // For the output folder the system's error code is part of the first line: -2 is ENOENT,
       // and the next case's -20 is ENOTDIR.
       w.outFolder = s / "gone";
       return "Conversion failed: -2\nThe folder " + w.outFolder + " does not exist.";
     }},
    {"FolderIsAFile",
     [](FakeJobWindow& w, const ScratchDir& s) {
       w.outFolder = s / "rec/cam.h264";
       return "Conversion failed: -20\n" + w.outFolder + " is not a folder.";
     }},
};

class JobRefusal : public JobTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(JobRefusal, TellsAtOnceAndConvertsNothing) {
  // Runs after the constructor, so the case overwrites just the field it is about and the other
  // one stays valid.
  const std::string message = GetParam().setUp(window, scratch);
  Run();
  // The exact comparison also proves what did not happen: there is no "Starting the conversion..."
  // and no "convert".
  EXPECT_EQ(log, (Lines{"status: ", "message: " + message, "status: " + message}));
}

INSTANTIATE_TEST_SUITE_P(Paths, JobRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobTest, ReadOnlyFolderIsRefusedBeforeWork) {
  // Held in an optional so that the lock can be ended at a chosen point; in_place builds the
  // object inside it, with no move or copy.
  std::optional<mirovex::testing::UnwritableFolder> locked(std::in_place, outFolder);
  // Not every account or file system can be kept from writing, and without a real lock the job
  // would rightly go ahead.
  if (!locked->ok()) GTEST_SKIP() << "the folder cannot be made unwritable here";
  // EACCES for a read-only mode; EPERM where root is stopped by the immutable flag.
  const int code = ::access(outFolder.c_str(), W_OK) != 0 ? -errno : 0;
  Run();
  // Destroys the lock as soon as the job is done, before anything is compared.
  locked.reset();
  // The code was read from errno straight after access() failed, and negated. With EACCES, which
  // is 13 on Linux, the message begins "Conversion failed: -13".
  const std::string message = "Conversion failed: " + std::to_string(code) + "\nThe folder " +
                              outFolder + " cannot be written (read-only or no permission).";
  EXPECT_EQ(log, (Lines{"status: ", "message: " + message, "status: " + message}));
}

// ---------------------------------------------------------------------------
// Stopping.

TEST_F(JobTest, StopReachesTheConversionAndEndsWithTheStoppedStatus) {
  // Sets the flag once the conversion is under way, unlike the next test, where it is set before
  // the job starts.
  converter.duringScan = [this](core::ConvertObserver&) { cancel = true; };
  converter.phases = {core::Phase::kScanning};
  // The fake gives this answer whatever the flag says, so the flag is checked separately below.
  // The stage is kMp4, yet the cause alone decides: the user sees the stopped status and no
  // "Conversion failed".
  converter.result = std::unexpected(
      core::ConvertError{core::ErrorStage::kMp4, core::ErrorCause::kCancelled, {}, outFolder});
  Run();
  ASSERT_EQ(converter.requests.size(), 1u);
  ASSERT_NE(converter.requests.front().cancel, nullptr);
  EXPECT_TRUE(converter.requests.front().cancel->load());
  // No message box: the user asked for it.
  const Lines expected = Start() + Lines{"status: The conversion was stopped."};
  EXPECT_EQ(log, expected);
}

TEST_F(JobTest, StopBeforeThePassConvertsNothing) {
  // The job must look at the flag itself before it calls the converter. The start is still
  // announced, but neither the reading status nor "convert" follows.
  cancel = true;
  Run();
  EXPECT_EQ(log, (Lines{"status: ", "status: Starting the conversion...",
                        "status: The conversion was stopped."}));
}

// ---------------------------------------------------------------------------
// Output: diagnostics on standard error with MIROVEX_DEBUG only, never standard output.

TEST_F(JobTest, DiagnosticsOnlyWithDebugSet) {
  // The text has no line end; the job adds it, as the expected output below shows.
  converter.duringScan = [](core::ConvertObserver& observer) {
    observer.OnDiagnostic("damaged spot at 1234");
  };
  for (const bool debug : {false, true}) {
    // Lives for one pass of the loop, so the setting of one pass does not reach the next.
    ScopedEnv env("MIROVEX_DEBUG", debug ? std::optional<std::string>("1") : std::nullopt);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Run();
    // Both captures have to be fetched before the next pass, because GoogleTest allows one capture
    // of a stream at a time.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, debug ? "damaged spot at 1234\n" : "") << debug;
  }
}

// ---------------------------------------------------------------------------
// Every cause of the core has its words in every shipped language.

class ShippedReasons : public ::testing::TestWithParam<const char*> {};

// Compares each shipped file with the command line's English sentence, so a cause cannot name the
// file in one place and leave it out in the other.
TEST_P(ShippedReasons, EveryCauseHasASentenceWithThePath) {
  const std::string file = ShippedLanguage(GetParam());
  // Counts through the enum by value, so kJoinSetsDiffer has to stay the last cause. One added
  // after it goes unchecked until this bound is moved.
  for (int cause = 0; cause <= static_cast<int>(core::ErrorCause::kJoinSetsDiffer); ++cause) {
    const auto c = static_cast<core::ErrorCause>(cause);
    const std::string_view key = ErrorKey(c);
    // The command line's sentence names the same file.
    const std::string_view english = mirovex::cli::EnglishFor(c);
    // The default is empty, so a missing key and a key without words fail in the same way.
    const std::string text = GetPrivateProfileString("String", std::string(key), "", 300, file);
    EXPECT_FALSE(text.empty()) << key;
    // Compares whether both have a place for the path, not where it stands, so a translation may
    // put it anywhere in the sentence.
    EXPECT_EQ(text.find("%s") != std::string::npos, english.find("%s") != std::string::npos)
        << key << ": " << text;
  }
}

// Each key has words in `file`, filling what English fills.
void ExpectWordsLikeEnglish(const std::string& file, const std::vector<std::string>& keys) {
  const std::string english = ShippedLanguage("English.lang");
  // Lists the marks a text contains in a fixed order, not in the order they appear. "%2 of %1" and
  // "%1: %2" both give "%1%2", so a translation may reorder them but not drop or add one. A mark
  // used twice counts once.
  const auto marks = [](const std::string& text) {
    std::string found;
    for (const char* mark : {"%1", "%2", "%3", "%s"})
      if (text.find(mark) != std::string::npos) found += mark;
    return found;
  };
  for (const std::string& key : keys) {
    const std::string text = GetPrivateProfileString("String", key, "", 300, file);
    EXPECT_FALSE(text.empty()) << key;
    // For English.lang this compares the text with itself, so there the check for empty words is
    // the one that counts.
    EXPECT_EQ(marks(text), marks(GetPrivateProfileString("String", key, "", 300, english)))
        << key << ": " << text;
  }
}

// The damage list's words: each kind's, a spot's line and the count of the rest.
TEST_P(ShippedReasons, EveryDamageKindHasWords) {
  std::vector<std::string> keys = {"Damage.Spot", "Damage.More"};
  // kBeforeFirstRandomAccess has to stay the last kind, or later ones would not be looked up.
  for (int kind = 0; kind <= static_cast<int>(core::DamageKind::kBeforeFirstRandomAccess); ++kind)
    keys.emplace_back(DamageKey(static_cast<core::DamageKind>(kind)));
  ExpectWordsLikeEnglish(ShippedLanguage(GetParam()), keys);
}

// Each detail's words, the byte's and the frames that put them after the reason.
TEST_P(ShippedReasons, EveryDetailHasWords) {
  std::vector<std::string> keys = {"Detail.Note", "Detail.Both", "Detail.AtByte"};
  // Starts at 1, so the value 0 is not asked for words; the end is fixed by kAudioHeadTooLong,
  // which has to stay the last detail.
  for (int detail = 1; detail <= static_cast<int>(core::ErrorDetail::kAudioHeadTooLong); ++detail)
    keys.emplace_back(DetailKey(static_cast<core::ErrorDetail>(detail)));
  ExpectWordsLikeEnglish(ShippedLanguage(GetParam()), keys);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedReasons,
                         ::testing::Values("English.lang", "Russian.lang", "SimpChinese.lang"),
                         [](const auto& info) {
                           // GoogleTest does not accept a dot in a test name, so "English.lang" is
                           // cut down to "English".
                           return std::filesystem::path(info.param).stem().string();
                         });

}  // namespace
