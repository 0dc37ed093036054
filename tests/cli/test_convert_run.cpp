// The converter's batch, naming, reports and clean-up, run in-process over a stand-in core.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch_report.h"
#include "cli/convert_cli.h"
#include "cli/error_words.h"
#include "cli_test_util.h"
#include "core/files/partial_files.h"
#include "fake_core.h"

namespace mirovex::cli {
namespace {

using clitest::CoreError;
using clitest::Exists;
using clitest::ListFolder;
using clitest::ReadText;
using clitest::ScratchDir;
using clitest::WriteText;
using core::ErrorCause;

// Runs in an empty working folder with its own $TMPDIR, both checked afterwards.
class ConvertRunTest : public ::testing::Test {
 protected:
  // The converter runs inside the test process, so the working folder and $TMPDIR are changed for
  // the whole process. The old values are saved first, and TearDown puts them back for the tests
  // that follow.
  void SetUp() override {
    cwd_ = root_.MakeFolder("cwd");
    tmp_ = root_.MakeFolder("tmp");
    in_ = root_.MakeFolder("in");
    out_ = root_.MakeFolder("out");
    char buffer[4096];
    ASSERT_TRUE(getcwd(buffer, sizeof buffer));
    oldCwd_ = buffer;
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset $TMPDIR and an empty one are different states, so the flag remembers which it was
    // and TearDown can unset it again.
    hadTmpdir_ = tmpdir != nullptr;
    if (hadTmpdir_) oldTmpdir_ = tmpdir;
    // If this failed, relative paths would lead to the folder the tests were started from, so the
    // test stops here.
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  // The folders are listed once the test body is done, so whatever a run left in them fails that
  // test. The process then steps out of cwd_ before the fixture's members, root_ among them, are
  // destroyed.
  void TearDown() override {
    EXPECT_EQ(ListFolder(cwd_), std::vector<std::string>{}) << "the working folder was written";
    EXPECT_EQ(ListFolder(tmp_), std::vector<std::string>{}) << "temporary files were left";
    EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    if (hadTmpdir_)
      setenv("TMPDIR", oldTmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // Returns the exit status and keeps standard error in err_. Each run replaces err_, so Said
  // speaks about the latest run alone. Standard output is not caught here; tests that need it
  // start a capture of their own around the call.
  int Run(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStderr();
    const int status = RunConvert(args, converter_);
    err_ = ::testing::internal::GetCapturedStderr();
    return status;
  }

  std::string Recording(const std::string& name, const std::string& content = "rec") {
    WriteText(in_ + "/" + name, content);
    return in_ + "/" + name;
  }

  // The converter fails every recording whose name holds `marker` with `error`.
  void FailWhen(const std::string& marker, core::ConvertError error) {
    // The lambda copies the working core, the marker and the error, as it is called long after
    // this function has returned. It replaces converter_.convert for the rest of the test.
    const Converter working = clitest::FakeCore();
    converter_.convert = [=](const core::ConvertRequest& request,
                             core::ConvertObserver* observer) -> core::ConvertResult {
      // The marker is looked for in the full path, not just in the file's name, so choose one that
      // the folders above can't contain.
      if (request.recording.find(marker) == std::string::npos)
        return working.convert(request, observer);
      // What a failing core is seen to do: part of the file written, then removed.
      const std::string partial = clitest::WritePartial(request.output, "part");
      unlink(partial.c_str());
      return std::unexpected(error);
    };
  }

  bool Said(const std::string& text) const { return err_.find(text) != std::string::npos; }

  ScratchDir root_;
  std::string cwd_, tmp_, in_, out_, oldCwd_, oldTmpdir_;
  bool hadTmpdir_ = false;
  std::string err_;
  // GoogleTest builds a new fixture object for every test, so a converter changed in one test
  // doesn't reach the next.
  Converter converter_ = clitest::FakeCore();
};

TEST_F(ConvertRunTest, ConvertsIntoPlaceLeavingNothingElse) {
  const std::string recording = Recording("cam01.h264", "one");
  EXPECT_EQ(Run({"-o", out_, recording}), 0);
  EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"cam01.mp4"});
  EXPECT_EQ(ReadText(out_ + "/cam01.mp4"), "mp4 of one");
  EXPECT_TRUE(Said(recording + ": converted to " + out_ + "/cam01.mp4\n")) << err_;
  EXPECT_TRUE(Said("converted 1, failed 0, skipped 0\n")) << err_;
}

TEST_F(ConvertRunTest, AsksTheCoreForTheExactPathWithTheChoicesAndACancelFlag) {
  std::vector<core::ConvertRequest> requests;
  // The core may be called from worker threads, so the list is filled under a lock.
  std::mutex mutex;
  const Converter working = clitest::FakeCore();
  converter_.convert = [&](const core::ConvertRequest& request, core::ConvertObserver* observer) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    return working.convert(request, observer);
  };
  const std::string recording = Recording("cam01.h264");
  ASSERT_EQ(Run({"-o", out_ + "/Evening.mp4", recording}), 0);
  // The first run has left Evening.mp4 behind, so this one needs -y to reach the core at all.
  ASSERT_EQ(Run({"-y", "--faststart", "-o", out_ + "/Evening.mp4", recording}), 0);
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.recording, recording);
    EXPECT_EQ(request.output, out_ + "/Evening.mp4");
    EXPECT_EQ(request.naming, core::Naming::kExactPath);
    // The pointer is compared with null and not followed, as the run it was passed in has ended by
    // now.
    ASSERT_NE(request.cancel, nullptr);
  }
  EXPECT_FALSE(requests[0].overwrite);
  EXPECT_FALSE(requests[0].faststart);
  EXPECT_TRUE(requests[1].overwrite);
  EXPECT_TRUE(requests[1].faststart);
}

// One way for the core to fail, and how the run must tell it. In words, %s stands for the path the
// core names. The counts also give the expected exit status: "failed 0" in them means 0, otherwise
// 1.
struct CoreFailure {
  const char* label;
  ErrorCause cause;
  // An FFmpeg error code, or 0 when there is none; its text then appears in brackets, as in
  // "(Invalid argument)".
  int code;
  const char* words;  // of the line after "<recording>: "
  const char* counts;
};

void PrintTo(const CoreFailure& c, std::ostream* os) {
  *os << c.label;
}

// ConvertRunTest has no parameter of its own, so WithParamInterface adds it. The TEST_P bodies
// thus get the same folders, converter and checks as the plain tests.
class CoreFailureTest : public ConvertRunTest, public ::testing::WithParamInterface<CoreFailure> {};

TEST_P(CoreFailureTest, ReportsTheCoresWordsAfterTheFileAndLeavesNoFile) {
  const CoreFailure& c = GetParam();
  const std::string bad = Recording("cam07.h264");
  // This second recording works, so a case also shows that the batch goes on after the failure.
  const std::string good = Recording("cam08.h265");
  // The path the core names: the folder for a full disk, the MP4 when it exists.
  const std::string named = c.cause == ErrorCause::kDiskFull       ? out_
                            : c.cause == ErrorCause::kOutputExists ? out_ + "/cam07.mp4"
                                                                   : bad;
  FailWhen("cam07", CoreError(c.cause, named, c.code));
  // The status says what the summary does: 1 when something failed, not when skipped.
  const int status = std::string(c.counts).find("failed 0") != std::string::npos ? 0 : 1;
  EXPECT_EQ(Run({"-o", out_, bad, good}), status);
  // A sentence about the recording names it itself; others follow its name.
  const std::string line =
      named == bad ? cli::FillPath(c.words, bad) : bad + ": " + cli::FillPath(c.words, named);
  // With disk_full the core names the output folder, so the line reads "<recording>: the disk
  // holding <folder> is full". With not_recording it names the recording, which then stands once
  // at the front and is not doubled.
  EXPECT_TRUE(Said(line)) << err_;
  EXPECT_TRUE(Said(c.counts)) << err_;
  // The failing core has written and removed a partial file by now, so this also shows that no
  // trace of cam07 remains.
  EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"cam08.mp4"});
  EXPECT_EQ(ListFolder(in_), (std::vector<std::string>{"cam07.h264", "cam08.h265"}));
}

// Two rows differ from a plain failure. When the core reports that the output exists, although the
// run had not found it beforehand, the recording counts as skipped and the status is 0. A
// cancellation that no interrupt asked for counts as failed.
INSTANTIATE_TEST_SUITE_P(
    Causes, CoreFailureTest,
    ::testing::Values(CoreFailure{"not_recording", ErrorCause::kNotRecording, 0,
                                  "%s: not a recording: no video head found\n",
                                  "converted 1, failed 1"},
                      CoreFailure{"no_usable_video", ErrorCause::kNoUsableVideo, 0,
                                  "%s: no usable video in the recording", "converted 1, failed 1"},
                      CoreFailure{"picture_undecodable", ErrorCause::kPictureUndecodable,
                                  AVERROR_INVALIDDATA,
                                  "%s: the video cannot be decoded (its first picture does not "
                                  "decode)\n",
                                  "converted 1, failed 1"},
                      CoreFailure{"encoder", ErrorCause::kEncoderFailed, AVERROR(EINVAL),
                                  "%s: the audio could not be encoded (Invalid argument)",
                                  "converted 1, failed 1"},
                      CoreFailure{"disk_full", ErrorCause::kDiskFull, AVERROR(ENOSPC),
                                  "the disk holding %s is full (No space left on device)",
                                  "converted 1, failed 1"},
                      CoreFailure{"appeared_meanwhile", ErrorCause::kOutputExists, AVERROR(EEXIST),
                                  "%s already exists; not replaced (-y replaces it)",
                                  "converted 1, failed 0, skipped 1"},
                      CoreFailure{"cancelled_without_interrupt", ErrorCause::kCancelled, 0,
                                  "the conversion was stopped", "converted 1, failed 1"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConvertRunTest, ABadRecordingDoesNotStopTheOthers) {
  FailWhen("bad", CoreError(ErrorCause::kNotRecording, in_ + "/bad.h264"));
  Recording("a.h264");
  Recording("bad.h264");
  Recording("c.H265");
  // There is no -o, so the MP4s are written beside the recordings, in the very folder that is
  // being searched.
  EXPECT_EQ(Run({"-j", "2", in_}), 1);
  // c.H265 is taken in spite of its upper-case ending, and its MP4 still ends in lower case. The
  // bad recording has no MP4.
  EXPECT_EQ(ListFolder(in_),
            (std::vector<std::string>{"a.h264", "a.mp4", "bad.h264", "c.H265", "c.mp4"}));
  EXPECT_TRUE(Said(in_ + "/bad.h264: not a recording")) << err_;
  EXPECT_TRUE(Said("converted 2, failed 1, skipped 0")) << err_;
}

TEST_F(ConvertRunTest, RefusesAnExistingMp4AndReplacesItWithOverwrite) {
  const std::string recording = Recording("a.h264", "new");
  WriteText(in_ + "/a.mp4", "old");
  const std::string other = Recording("b.h264", "b");
  EXPECT_EQ(Run({recording, other}), 0) << "skipped is no failure";
  EXPECT_EQ(ReadText(in_ + "/a.mp4"), "old");
  // The untouched a.mp4 doesn't hold up the second recording, which is converted in the same run.
  EXPECT_EQ(ReadText(in_ + "/b.mp4"), "mp4 of b");
  EXPECT_TRUE(Said("a.mp4 exists; not replaced (-y replaces it)")) << err_;
  EXPECT_TRUE(Said("converted 1, failed 0, skipped 1")) << err_;

  EXPECT_EQ(Run({"-y", recording}), 0);
  EXPECT_EQ(ReadText(in_ + "/a.mp4"), "mp4 of new");
}

TEST_F(ConvertRunTest, ARecordingNamedTwiceIsConvertedOnceAndCountedOnce) {
  // Atomic, because the conversions may run on worker threads.
  std::atomic<int> calls{0};
  const Converter working = clitest::FakeCore();
  converter_.convert = [&](const core::ConvertRequest& request, core::ConvertObserver* observer) {
    ++calls;
    return working.convert(request, observer);
  };
  const std::string recording = Recording("cam.h264");
  // The link lies outside in_, so the folder search doesn't find it and it comes in only by being
  // named.
  ASSERT_EQ(symlink(recording.c_str(), (root_ / "link.h264").c_str()), 0);
  // Four ways to the same file: its path, a path with a /./ in it, the folder holding it and a
  // symbolic link. Comparing the texts of the paths would not be enough to see that.
  EXPECT_EQ(Run({"-o", out_, recording, in_ + "/./cam.h264", in_, root_ / "link.h264"}), 0) << err_;
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"cam.mp4"});
  // The repeats are dropped without being counted; they don't show up as skipped.
  EXPECT_TRUE(Said("converted 1, failed 0, skipped 0\n")) << err_;
}

TEST_F(ConvertRunTest, ControlCharactersInNamesArePrintedEscaped) {
  // In C++ a hex escape runs on as long as hex digits follow. It ends here because '[' is none,
  // and in the next name because '.' is none.
  const std::string bad = Recording("two\nlines\x1b[2J\t.h264");
  const std::string good = Recording("fine\x7f.h264");
  FailWhen("lines", CoreError(ErrorCause::kNotRecording, bad));
  EXPECT_EQ(Run({"-o", out_, bad, good, in_ + "/gone\r.h264"}), 1);
  // Newline and tab get their short escapes, and the escape character becomes \x1b. The printable
  // rest of the terminal sequence stays as it is.
  const std::string shown = in_ + "/two\\nlines\\x1b[2J\\t.h264";
  EXPECT_TRUE(Said(shown + ": not a recording")) << err_;
  EXPECT_TRUE(Said(in_ + "/fine\\x7f.h264: converted to " + out_ + "/fine\\x7f.mp4")) << err_;
  EXPECT_TRUE(Said(in_ + "/gone\\r.h264: no such file")) << err_;
  // Every line is one message: each starts with a name or the summary.
  std::size_t lines = 0;
  for (const char ch : err_) lines += ch == '\n';
  // One line for each of the three recordings and one for the summary. A newline printed raw from
  // the first name would make it five.
  EXPECT_EQ(lines, 4u) << err_;
  EXPECT_EQ(err_.find('\x1b'), std::string::npos);
}

TEST_F(ConvertRunTest, DamagedSpotsAreCountedAndTheirDiagnosticsNeedVerbose) {
  converter_.convert = [working = clitest::FakeCore()](const core::ConvertRequest& request,
                                                       core::ConvertObserver* observer) {
    // Sent before the conversion, as a core reading the recording would; without -v this text must
    // not appear.
    observer->OnDiagnostic("damaged spot at byte 1234: an audio head declaring 0 bytes");
    auto result = working.convert(request, observer);
    // The counts are 2 for a.h264 and 1 for b.h264, which gives both the plural and the singular
    // wording and a total of 3 in the summary.
    result->damagedSpots = request.recording.find("a.h264") != std::string::npos ? 2 : 1;
    // The same two spots are given for both recordings, so for b.h264 the list is longer than the
    // count. The number in the "converted to" line comes from damagedSpots, not from the length of
    // this list.
    result->damage = {{.recording = request.recording,
                       .offset = 1234,
                       .timeUs = 83'400'000,
                       .kind = core::DamageKind::kBadAudioHead,
                       .count = 0},
                      {.recording = request.recording,
                       .offset = 9,
                       .timeUs = 0,
                       .kind = core::DamageKind::kBeforeFirstRandomAccess,
                       .count = 3,
                       .end = 900}};
    return result;
  };
  const std::string a = Recording("a.h264");
  const std::string b = Recording("b.h264");
  EXPECT_EQ(Run({"-o", out_, a, b}), 0);
  EXPECT_TRUE(Said(a + ": converted to " + out_ + "/a.mp4 (2 damaged spots left out)\n")) << err_;
  EXPECT_TRUE(Said(b + ": converted to " + out_ + "/b.mp4 (1 damaged spot left out)\n")) << err_;
  EXPECT_TRUE(Said("converted 2, failed 0, skipped 0, damaged spots left out 3\n")) << err_;
  EXPECT_FALSE(Said("byte 1234")) << err_;

  // The first run left a.mp4 in place, so -y is needed for the core to be called again.
  EXPECT_EQ(Run({"-v", "-y", "-o", out_, a}), 0);
  EXPECT_TRUE(Said(a + ": damaged spot at byte 1234: an audio head declaring 0 bytes\n")) << err_;
  // Each spot by its recording and its time in the MP4, after the line saying where it went.
  const std::size_t converted = err_.find(a + ": converted to");
  // 83'400'000 us are 83.4 s, shown as 1:23.400. The count of 0 given for this spot is the "0
  // bytes" in the words.
  const std::size_t spot = err_.find(a +
                                     " at 1:23.400: an audio head declaring 0 bytes, taken as "
                                     "video bytes (byte 1234)\n");
  // Checked by itself, as npos is the largest value: a missing spot would pass the order check on
  // the next line.
  EXPECT_NE(spot, std::string::npos) << err_;
  EXPECT_LT(converted, spot) << err_;
  // For this kind the count is a number of pictures, here 3, and a time of 0 is shown as 0:00.000.
  EXPECT_TRUE(Said(a + " at 0:00.000: 3 pictures before the first a decoder can start from, left "
                       "out; the pictures after them keep their time (byte 9)\n"))
      << err_;
}

TEST_F(ConvertRunTest, SilenceAddedPicturesLeftOutAndAShrunkRecordingAreTold) {
  // Three recordings get different facts. a.h264 has 1 spot, 2040 ms of silence and 1 picture;
  // b.h264 has no spot, no silence and 12 pictures; c.h264 is like b.h264 but with 40 ms of
  // silence.
  converter_.convert = [working = clitest::FakeCore()](const core::ConvertRequest& request,
                                                       core::ConvertObserver* observer) {
    auto result = working.convert(request, observer);
    const bool a = request.recording.find("a.h264") != std::string::npos;
    result->damagedSpots = a ? 1 : 0;
    result->silenceAddedMs = a                                                       ? 2040
                             : request.recording.find("c.h264") != std::string::npos ? 40
                                                                                     : 0;
    result->picturesLeftOut = a ? 1 : 12;
    // Set for b.h264 and c.h264. It is told as a warning on a line of its own and not in the
    // brackets after the MP4's name.
    result->recordingShrank = !a;
    return result;
  };
  const std::string a = Recording("a.h264");
  const std::string b = Recording("b.h264");
  EXPECT_EQ(Run({"-o", out_, a, b}), 0);
  // 2040 ms are rounded to 2.0 s, and the single spot and the single picture take the singular.
  EXPECT_TRUE(Said(a + ": converted to " + out_ +
                   "/a.mp4 (1 damaged spot left out, 2.0 s of silence added where the recording "
                   "has no sound, 1 picture no player could show left out)\n"))
      << err_;
  // A fact whose value is zero is left out of the brackets altogether, so neither spots nor
  // silence are mentioned here.
  EXPECT_TRUE(
      Said(b + ": converted to " + out_ + "/b.mp4 (12 pictures no player could show left out)\n"))
      << err_;
  // Less than a tenth of a second is no "0.0 s".
  const std::string c = Recording("c.h264");
  EXPECT_EQ(Run({"-o", out_, c}), 0);
  // In seconds with one decimal, 40 ms would come out as 0.0 s, so it is given in milliseconds.
  EXPECT_TRUE(Said(c + ": converted to " + out_ +
                   "/c.mp4 (40 ms of silence added where the recording has no sound, 12 pictures "
                   "no player could show left out)\n"))
      << err_;
  // The warning is heard even when only errors are.
  EXPECT_EQ(Run({"-q", "-y", "-o", out_, b}), 0);
  EXPECT_TRUE(Said(b + ": warning: the recording got shorter while it was read; the MP4 holds "
                       "only what was read\n"))
      << err_;
  // -q takes away the success line while the warning stays.
  EXPECT_FALSE(Said("converted to")) << err_;
}

// A partial file is named .<mp4>.part-<boot tag>-<process id>-<six characters>. The run may delete
// one when the tag is this machine's current one and the process is gone. The files below each
// fail one of these conditions or the pattern itself, apart from the stale one, which meets them.
TEST_F(ConvertRunTest, RemovesOnlyProvablyDeadPartialFilesAndNamesOldForeignOnes) {
  // A process that has ended, so its id is free (and, in practice, not reused yet).
  const pid_t dead = fork();
  // _exit ends the child at once, without running the exit handlers or writing out the buffers it
  // has copied from the test process.
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  // Until the parent has waited for it, an ended child keeps its process id and would still look
  // alive.
  waitpid(dead, nullptr, 0);
  const std::string boot = core::BootTag();
  // This must differ from the real tag whatever that is: all zeros as a rule, and all ones in case
  // the real one is all zeros.
  const std::string otherBoot = boot == "00000000" ? "11111111" : "00000000";
  // The id of this test process, which is certain to be alive during the run.
  const std::string mine = std::to_string(getpid());
  const std::vector<std::string> stale = {
      ".a.mp4.part-" + boot + "-" + std::to_string(dead) + "-Ab12Cd",
  };
  // It carries a living process id, but an id says nothing about a process of another machine or
  // an earlier start. The tag decides before the id does.
  const std::string foreignOld = ".x.mp4.part-" + otherBoot + "-" + mine + "-zzzzzz";
  // The second name ends in three characters instead of six, and the third lacks the leading dot.
  // Both carry the dead process id, so it is their form alone that saves them.
  const std::vector<std::string> kept = {
      ".b.mp4.part-" + boot + "-" + mine + "-Qw3rty",                 // its writer is alive
      ".c.mp4.part-" + boot + "-" + std::to_string(dead) + "-abc",    // not our pattern
      "d.mp4.part-" + boot + "-" + std::to_string(dead) + "-abcdef",  // not hidden
      ".y.mp4.part-" + otherBoot + "-" + mine + "-yyyyyy",            // another machine's, fresh
      foreignOld,                                                     // another machine's, old
  };
  for (const auto& name : stale) WriteText(out_ + "/" + name, "left behind");
  for (const auto& name : kept) WriteText(out_ + "/" + name, "keep");
  // Two days of 86400 s each. The first entry is the access time and the second the modification
  // time.
  const timespec longAgo[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (out_ + "/" + foreignOld).c_str(), longAgo, 0), 0);
  // Writing a.mp4 into out_ is what makes the run look for leftovers in that folder.
  EXPECT_EQ(Run({"-o", out_, Recording("a.h264")}), 0) << err_;
  std::vector<std::string> expected = kept;
  expected.push_back("a.mp4");
  // The names are compared in sorted order, which the kept names and the new MP4 don't have yet.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListFolder(out_), expected);
  // Both files with the other tag stay, but the one written just now is not mentioned, so the
  // count is 1.
  EXPECT_TRUE(Said(out_ + ": left alone 1 hidden partial file of another machine or an earlier "
                          "start of this one, the oldest 2 days old"))
      << err_;
}

TEST_F(ConvertRunTest, ExtractPlacesTheThreeFiles) {
  std::vector<core::ExtractRequest> requests;
  const Converter working = clitest::FakeCore();
  // No lock is needed here, as a single recording leads to a single call.
  converter_.extract = [&](const core::ExtractRequest& request, core::ConvertObserver* observer) {
    requests.push_back(request);
    return working.extract(request, observer);
  };
  const std::string recording = Recording("cam.H265", "r");
  EXPECT_EQ(Run({"--extract", out_, recording}), 0) << err_;
  // The video keeps the recording's own ending, upper-case letter included; the sound files have
  // fixed ones.
  EXPECT_EQ(ListFolder(out_), (std::vector<std::string>{"cam.H265", "cam.aac", "cam.alaw"}));
  EXPECT_EQ(ReadText(out_ + "/cam.H265"), "video of r");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].folder, out_);
  // The core gets the folder and the name without its ending, and builds the three file names from
  // them.
  EXPECT_EQ(requests[0].stem, "cam");
  EXPECT_FALSE(requests[0].overwrite);
  EXPECT_TRUE(Said(recording + ": extracted to " + out_ + "/cam.H265, " + out_ + "/cam.alaw, " +
                   out_ + "/cam.aac\n"))
      << err_;
}

// What an earlier extraction left in the folder, and what a new run without -y does.
struct ExtractLeftover {
  const char* label;
  std::vector<std::string> present;  // of cam.h264, cam.alaw, cam.aac
  bool skipped;                      // kept as they are, and said (which fails nothing)
  const char* words;                 // empty: extracted anew
};

void PrintTo(const ExtractLeftover& c, std::ostream* os) {
  *os << c.label;
}

class ExtractLeftoverTest : public ConvertRunTest,
                            public ::testing::WithParamInterface<ExtractLeftover> {};

// The video file decides. When cam.h264 is there, the set counts as complete or as somebody else's
// and is kept. When only sound files are there, an earlier extraction was cut short, so the three
// are written anew without -y being asked for. The status is 0 either way.
TEST_P(ExtractLeftoverTest, SkipsOnlyACompleteOrForeignSetAndRecoversAnInterruptedOne) {
  const ExtractLeftover& c = GetParam();
  for (const auto& name : c.present) WriteText(out_ + "/" + name, "old");
  EXPECT_EQ(Run({"--extract", out_, Recording("cam.h264", "r")}), 0) << err_;
  // A skipped set stays as large as it was, 3 files or 1, while a new extraction leaves exactly 3.
  EXPECT_EQ(ListFolder(out_).size(), c.skipped ? c.present.size() : 3u);
  if (!c.skipped) {
    EXPECT_EQ(ReadText(out_ + "/cam.h264"), "video of r");
    EXPECT_EQ(ReadText(out_ + "/cam.alaw"), "alaw of r");
    EXPECT_EQ(ReadText(out_ + "/cam.aac"), "aac of r");
  } else {
    // The old content shows that the files were not rewritten, which the count above can't tell.
    for (const auto& name : c.present) EXPECT_EQ(ReadText(out_ + "/" + name), "old");
    EXPECT_TRUE(Said(c.words)) << err_;
  }
}

// In both interrupted rows the video is the file that is missing. That tells them from
// video_alone, where it is the only one present.
INSTANTIATE_TEST_SUITE_P(
    Leftovers, ExtractLeftoverTest,
    ::testing::Values(ExtractLeftover{"all_three",
                                      {"cam.h264", "cam.alaw", "cam.aac"},
                                      true,
                                      "cam.h264 and the other extracted files exist; not replaced"},
                      ExtractLeftover{
                          "video_alone", {"cam.h264"}, true, "cam.h264 exists; not replaced"},
                      ExtractLeftover{"interrupted_after_alaw", {"cam.alaw"}, false, ""},
                      ExtractLeftover{"interrupted_after_aac", {"cam.alaw", "cam.aac"}, false, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The first recording takes longest: its line still comes first, and so does its
// entry in the report.
TEST_F(ConvertRunTest, LinesComeInTheOrderGivenWhateverOrderTheyFinishIn) {
  const Converter working = clitest::FakeCore();
  converter_.convert = [working](const core::ConvertRequest& request,
                                 core::ConvertObserver* observer) {
    // The slash in front ties the match to the whole file name.
    const bool first = request.recording.find("/c.h264") != std::string::npos;
    // 150 ms against none: the other two are done well before c.h264, so lines printed on
    // completion would come in the wrong order.
    std::this_thread::sleep_for(std::chrono::milliseconds(first ? 150 : 0));
    return working.convert(request, observer);
  };
  const std::string c = Recording("c.h264");
  const std::string a = Recording("a.h264");
  const std::string b = Recording("b.h264");
  ::testing::internal::CaptureStdout();
  // Three jobs let the three recordings run side by side. The order c, a, b is not alphabetical
  // either, so sorting the lines by name would fail as well.
  EXPECT_EQ(Run({"-j", "3", "--json", "-o", out_, c, a, b}), 0);
  const std::string json = ::testing::internal::GetCapturedStdout();
  const std::size_t lineC = err_.find(c + ": converted"), lineA = err_.find(a + ": converted"),
                    lineB = err_.find(b + ": converted");
  // One check is enough. npos is the largest value, so the two comparisons below fail if the line
  // for c or for a is missing.
  ASSERT_NE(lineB, std::string::npos) << err_;
  EXPECT_LT(lineC, lineA) << err_;
  EXPECT_LT(lineA, lineB) << err_;
  EXPECT_LT(json.find("c.h264"), json.find("a.h264")) << json;
  EXPECT_LT(json.find("a.h264"), json.find("b.h264")) << json;
}

// -q keeps only what went wrong; what was left out of a folder or is there already is
// skipped, which fails nothing.
TEST_F(ConvertRunTest, QuietSaysNothingOfSkippedFilesAndSkippedIsNoFailure) {
  Recording("a.h264");
  Recording("b.h264");
  WriteText(in_ + "/notes.txt", "not a recording");
  WriteText(out_ + "/b.mp4", "there before");
  // a.h264 is converted, b.h264 has its MP4 already and notes.txt is left out; none of the three
  // is worth a word under -q.
  EXPECT_EQ(Run({"-q", "-o", out_, in_}), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Run({"-o", out_, in_}), 0);
  EXPECT_TRUE(Said("notes.txt: left out: not a recording")) << err_;
  // The first run has made a.mp4, so now both recordings are there already. With notes.txt that
  // makes 3 skipped.
  EXPECT_TRUE(Said("converted 0, failed 0, skipped 3\n")) << err_;
}

// A folder where the MP4 would go is not replaced by -y: the words do not offer -y.
TEST_F(ConvertRunTest, AFolderInTheMp4sPlaceIsNamedAsAFolderAlsoWithOverwrite) {
  const std::string recording = Recording("a.h264");
  mkdir((out_ + "/a.mp4").c_str(), 0755);
  // With or without -y the outcome is the same: a status of 0 and the same words.
  for (const bool overwrite : {false, true}) {
    std::vector<std::string> args{"-o", out_, recording};
    if (overwrite) args.insert(args.begin(), "-y");
    EXPECT_EQ(Run(args), 0);
    EXPECT_TRUE(Said(recording + ": " + out_ +
                     "/a.mp4 is a folder; nothing is written in its "
                     "place\n"))
        << err_;
    // Suggesting -y would be wrong here, as it doesn't help against a folder.
    EXPECT_FALSE(Said("-y")) << err_;
  }
}

TEST_F(ConvertRunTest, ASymbolicLinkLoopInAFolderIsCalledSo) {
  Recording("a.h264");
  // The link's target is its own name, so following it never arrives anywhere.
  ASSERT_EQ(symlink("loop", (in_ + "/loop").c_str()), 0);
  EXPECT_EQ(Run({"-o", out_, in_}), 0);
  EXPECT_TRUE(Said(in_ + "/loop: left out: a symbolic link that leads round in a loop\n")) << err_;
  // A loop can't be opened like a file, but it must not be described as a pipe or the like.
  EXPECT_FALSE(Said("pipe")) << err_;
}

// Recordings finished and in total, bytes done and in total, the time gone by, and the progress
// text expected from them.
struct OverallCase {
  std::size_t finished, items;
  std::uint64_t done, total;
  int elapsedMs;
  const char* text;
};

TEST(OverallTextTest, CountsAndTimeLeftOnceThereIsSomethingToGoBy) {
  // The time left is the time gone by, times the bytes still to do, over the bytes done. 65 s with
  // 600 of 1200 done leave 65 s, or 1:05. 9 s with 900 done leave 9 * 300 / 900 = 3 s. 10 s with 1
  // of 1000 done leave 9990 s, or 2:46:30. With nothing done, too little time gone by or nothing
  // left, only the counts are shown.
  const OverallCase cases[] = {
      {0, 12, 0, 1200, 5000, "0 of 12"},                // nothing read yet
      {0, 12, 100, 1200, 500, "0 of 12"},               // too early to tell
      {3, 12, 600, 1200, 65000, "3 of 12, 1:05 left"},  // half the bytes in 65 s
      {11, 12, 900, 1200, 9000, "11 of 12, 0:03 left"},
      {1, 40, 1, 1000, 10000, "1 of 40, 2:46:30 left"},
      {12, 12, 1200, 1200, 9000, "12 of 12"},
  };
  for (const OverallCase& c : cases)
    EXPECT_EQ(
        OverallText(c.finished, c.items, c.done, c.total, std::chrono::milliseconds(c.elapsedMs)),
        c.text);
}

// A recorder's export in per-day, per-camera folders: the MP4s keep its folders, and a
// second run, as after Ctrl-C, finds them converted and fails nothing.
TEST_F(ConvertRunTest, AnExportsFoldersAreKeptAndAConvertedOneIsNotConvertedAgain) {
  // The three recordings share the name 001.h264, so without their folders their MP4s would
  // collide. Each holds its own path as content, which shows that the right one arrived in the
  // right place.
  const std::string usb = root_.MakeFolder("usb");
  for (const char* at : {"day1/CH01", "day1/CH02", "day2/CH01"}) {
    root_.MakeFolder(std::string("usb/") + at);
    WriteText(usb + "/" + at + "/001.h264", at);
  }
  EXPECT_EQ(Run({"-o", out_, usb}), 0) << err_;
  for (const char* at : {"day1/CH01", "day1/CH02", "day2/CH01"})
    EXPECT_EQ(ReadText(out_ + "/" + at + "/001.mp4"), std::string("mp4 of ") + at);
  EXPECT_TRUE(Said("converted 3, failed 0, skipped 0\n")) << err_;

  // A new recording among the old ones: the second run has to find it and convert just this one.
  WriteText(usb + "/day2/CH01/002.h264", "new");
  EXPECT_EQ(Run({"-o", out_, usb}), 0) << err_;
  EXPECT_TRUE(Said(usb + "/day1/CH02/001.h264: skipped: already converted to " + out_ +
                   "/day1/CH02/001.mp4 (-y converts it again)\n"))
      << err_;
  // The three from the first run are skipped and 002.h264 is converted, with a status of 0.
  EXPECT_TRUE(Said("converted 1, failed 0, skipped 3\n")) << err_;
  EXPECT_EQ(ListFolder(out_ + "/day2/CH01"), (std::vector<std::string>{"001.mp4", "002.mp4"}));
}

TEST_F(ConvertRunTest, RunsAtMostJobsConversionsAtOnce) {
  const Converter working = clitest::FakeCore();
  std::atomic<int> running{0}, most{0};
  converter_.convert = [&, working](const core::ConvertRequest& request,
                                    core::ConvertObserver* observer) {
    const int now = ++running;
    int seen = most.load();
    // Raises the maximum to this thread's number. When another thread changes it first, the
    // exchange fails and reloads seen, and the loop goes on only while our number is still the
    // larger one.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Long enough for the other workers to start meanwhile; without it the conversions might never
    // overlap and the lower bound below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --running;
    return working.convert(request, observer);
  };
  for (int i = 0; i < 6; ++i) Recording("r" + std::to_string(i) + ".h264");
  EXPECT_EQ(Run({"-q", "-j", "3", "-o", out_, in_}), 0);
  EXPECT_EQ(ListFolder(out_).size(), 6u);
  EXPECT_LE(most.load(), 3);
  // At least two at once shows that -j really runs conversions in parallel. Three are not
  // demanded, as that depends on how the threads are scheduled.
  EXPECT_GE(most.load(), 2);
  EXPECT_EQ(err_, "") << "-q prints only errors";
  // The largest -j allowed costs nothing more for a few recordings.
  EXPECT_EQ(Run({"-q", "-y", "-j", "1024", "-o", out_, in_}), 0);
  // The maximum still includes the first run. Six recordings can't give more than six at once,
  // whatever -j says.
  EXPECT_LE(most.load(), 6);
}

// The smaller of the two numbers, but at least 1: 1024 jobs for 3 recordings give 3 workers, 2
// jobs give 2, and a zero on either side gives 1.
TEST(WorkerCountTest, NeverMoreThanTheRecordingsNorLessThanOne) {
  EXPECT_EQ(batch::WorkerCount(1024, 3), 3);
  EXPECT_EQ(batch::WorkerCount(2, 3), 2);
  EXPECT_EQ(batch::WorkerCount(4, 0), 1);
  EXPECT_EQ(batch::WorkerCount(0, 5), 1);
}

TEST_F(ConvertRunTest, LibraryLinesNeedVerboseAndNameTheirRecording) {
  const Converter working = clitest::FakeCore();
  converter_.convert = [working](const core::ConvertRequest& request,
                                 core::ConvertObserver* observer) {
    // This text has no newline, so the line is not finished until the next call ends it. The two
    // must come out as one line with the recording's name once in front.
    av_log(nullptr, AV_LOG_ERROR, "first %s, ", "part");
    av_log(nullptr, AV_LOG_ERROR, "same line\n");
    av_log(nullptr, AV_LOG_INFO, "stream details\n");
    return working.convert(request, observer);
  };
  const std::string recording = Recording("a.h264");
  // The libraries' own lines are no words of ours: none of them without -v.
  EXPECT_EQ(Run({"-o", out_, recording}), 0);
  // One of the two lines was logged as an error and the other as information; without -v neither
  // level gets through.
  EXPECT_FALSE(Said("first part")) << err_;
  EXPECT_FALSE(Said("stream details")) << err_;
  EXPECT_EQ(Run({"-v", "-y", "-o", out_, recording}), 0);
  EXPECT_TRUE(Said(recording + ": first part, same line\n")) << err_;
  EXPECT_TRUE(Said(recording + ": stream details\n")) << err_;
}

TEST_F(ConvertRunTest, HelpAndVersionGoToStandardOutput) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("--extract DIR"), std::string::npos);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--version"}), 0);
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // the program's name.
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("mirovex-convert ", 0), 0u);
  // A usage error gives 2, which scripts can tell from the 1 of a failed recording. Nothing is
  // converted.
  EXPECT_EQ(Run({"-j", "x", "a.h264"}), 2);
  EXPECT_TRUE(Said("Try 'mirovex-convert --help'"));
  EXPECT_EQ(Run({"-j", "2147483647", "a.h264"}), 2);
  EXPECT_TRUE(Said("-j takes at most 1024")) << err_;
}

// ---------------------------------------------------------------------------
// A part of each recording, and one MP4 from several.

TEST_F(ConvertRunTest, ThePartAsksTheCoreForEachRecordingAndTheNamesSayIt) {
  // A time range as typed, as the core must receive it, and as it shows in the MP4's name and in
  // the line about it.
  struct Row {
    std::vector<std::string> options;
    std::optional<std::int64_t> fromUs, toUs;
    const char* named;  // after the recording's stem in the MP4's name
    const char* told;   // after "converted to <mp4>"; empty: nothing
  };
  const Row rows[] = {
      {{"--from", "1:30", "--to", "100"},
       90'000'000,
       100'000'000,
       " 1-30.000\u20131-40.000",
       ", from 1:30.000 to 1:40.000"},
      {{"--from", "95.5"},
       95'500'000,
       std::nullopt,
       " 1-35.500\u2013",
       ", from 1:35.500 to the end"},
      {{"--to", "0:00:10"},
       std::nullopt,
       10'000'000,
       " 0-00.000\u20130-10.000",
       ", from the start to 0:10.000"},
      {{}, std::nullopt, std::nullopt, "", ""},
  };
  std::vector<core::ConvertRequest> requests;
  std::mutex mutex;
  const Converter working = clitest::FakeCore();
  converter_.convert = [&](const core::ConvertRequest& request, core::ConvertObserver* observer) {
    // With -j 2 both recordings may reach the core at the same time.
    std::lock_guard lock(mutex);
    requests.push_back(request);
    auto result = working.convert(request, observer);
    // One damaged spot in every result shows that the words about the range come before the
    // brackets.
    result->damagedSpots = 1;
    return result;
  };
  const std::string a = Recording("a.h264");
  const std::string b = Recording("b.h265");
  for (const Row& row : rows) {
    // The list is shared by the rows, so the requests of the row before have to go before the
    // count is checked.
    requests.clear();
    std::vector<std::string> args = row.options;
    for (const char* more : {"-y", "-j", "2", "-o"}) args.push_back(more);
    args.insert(args.end(), {out_, a, b});
    ASSERT_EQ(Run(args), 0) << err_;
    ASSERT_EQ(requests.size(), 2u);
    // The two requests may arrive in either order, so what is checked is what they have in common:
    // the range.
    for (const auto& request : requests) {
      EXPECT_EQ(request.range.fromUs, row.fromUs) << row.told;
      EXPECT_EQ(request.range.toUs, row.toUs) << row.told;
    }
    for (const auto& [recording, stem] : {std::pair{a, "/a"}, std::pair{b, "/b"}})
      EXPECT_TRUE(Said(recording + ": converted to " + out_ + stem + row.named + ".mp4" + row.told +
                       " (1 damaged spot left out)\n"))
          << err_;
  }
}

TEST_F(ConvertRunTest, JoinWritesOneMp4FromTheRecordingsInTheOrderGiven) {
  std::vector<core::JoinRequest> requests;
  const Converter working = clitest::FakeCore();
  // The joined MP4 comes from one call to the core, so the list needs no lock.
  converter_.join = [&](const core::JoinRequest& request, core::ConvertObserver* observer) {
    requests.push_back(request);
    auto result = working.join(request, observer);
    result->damagedSpots = 2;
    return result;
  };
  converter_.convert = nullptr;  // never a conversion of its own
  // Given first although its name sorts last, so a join that sorted its whole input would be
  // caught.
  const std::string later = Recording("z.h264", "Z");
  const std::string folder = root_.MakeFolder("day");
  WriteText(folder + "/cam2.h264", "C2");
  WriteText(folder + "/cam1.H265", "C1");
  WriteText(folder + "/notes.txt", "not a recording");
  EXPECT_EQ(
      Run({"--join", "--faststart", "--from", "5", "-o", out_ + "/evening.mp4", later, folder}), 0)
      << err_;
  ASSERT_EQ(requests.size(), 1u);
  // What is named keeps its place, while the recordings found in a folder are sorted by name: z
  // first, then cam1 and cam2.
  EXPECT_EQ(requests[0].recordings,
            (std::vector<std::string>{later, folder + "/cam1.H265", folder + "/cam2.h264"}));
  EXPECT_EQ(requests[0].output, out_ + "/evening.mp4");
  EXPECT_EQ(requests[0].naming, core::Naming::kExactPath);
  EXPECT_FALSE(requests[0].overwrite);
  EXPECT_TRUE(requests[0].faststart);
  EXPECT_NE(requests[0].cancel, nullptr);
  EXPECT_EQ(requests[0].range.fromUs, 5'000'000);
  EXPECT_EQ(requests[0].range.toUs, std::nullopt);
  EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"evening.mp4"});
  EXPECT_EQ(ReadText(out_ + "/evening.mp4"), "join of Z C1 C2");
  EXPECT_TRUE(Said("joined 3 recordings into " + out_ +
                   "/evening.mp4, from 0:05.000 to the end (2 damaged spots left out)\n"))
      << err_;
  // The folder's other file is named as left out; it refuses nothing.
  EXPECT_TRUE(Said(folder + "/notes.txt: left out: not a recording")) << err_;
  // A join counts as one conversion, however many recordings go into it. The skipped one is
  // notes.txt.
  EXPECT_TRUE(Said("converted 1, failed 0, skipped 1, damaged spots left out 2\n")) << err_;
  EXPECT_FALSE(Said("part 1 of 3")) << err_;

  // Into a folder: named after the first and the last recording, so converting the
  // first alone does not meet it. -v names each part.
  EXPECT_EQ(Run({"--join", "-v", "-o", out_, folder, later}), 0) << err_;
  // The folder now comes first, so the first recording is cam1 and the last is z, with an en dash
  // between the names.
  const std::string joined = out_ + "/cam1\u2013z.mp4";
  EXPECT_EQ(ReadText(joined), "join of C1 C2 Z");
  EXPECT_TRUE(Said(folder + "/cam1.H265: part 1 of 3 of " + joined + "\n")) << err_;
  EXPECT_TRUE(Said(later + ": part 3 of 3 of " + joined + "\n")) << err_;
  // Converting cam1.H265 by itself needs the convert function that was cleared at the top of the
  // test.
  converter_.convert = working.convert;
  EXPECT_EQ(Run({"-o", out_, folder + "/cam1.H265"}), 0) << err_;
  // cam1.mp4 and the joined file lie in the same folder without either being taken for the other.
  EXPECT_TRUE(Said("converted to " + out_ + "/cam1.mp4\n")) << err_;
  // Given again, the join is there already.
  EXPECT_EQ(Run({"--join", "-o", out_, folder, later}), 0) << err_;
  EXPECT_TRUE(Said("skipped: already converted to " + joined)) << err_;
}

// What keeps a join from being made, and what the run says.
struct JoinRefusal {
  // More than a name for the row: the test body compares it to set up the case, so a label changed
  // in the table has to be changed there too.
  const char* label;
  int status;
  const char* line;    // "%s" stands for the folder of the recordings, "%o" for the output's
  const char* counts;  // the summary line
  // Whether the run gets as far as asking the core. False where the inputs or the output already
  // rule the join out.
  bool coreCalled;
};

void PrintTo(const JoinRefusal& c, std::ostream* os) {
  *os << c.label;
}

class JoinRefusalTest : public ConvertRunTest, public ::testing::WithParamInterface<JoinRefusal> {
 protected:
  // Puts the real folders in place of the marks, wherever they stand in the text. The search
  // starts from the front after each replacement, so neither folder's path may hold a mark itself.
  std::string Fill(std::string text) const {
    for (const auto& [mark, value] : {std::pair{"%s", in_}, std::pair{"%o", out_}})
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, 2, value);
    return text;
  }
};

TEST_P(JoinRefusalTest, NothingIsJoinedAndTheFileIsNamed) {
  const JoinRefusal& c = GetParam();
  const std::string a = Recording("a.h264", "A");
  const std::string b = Recording("b.h264", "B");
  std::vector<std::string> args{"--join", "-o", out_ + "/all.mp4", a, b};
  int calls = 0;
  const Converter working = clitest::FakeCore();
  converter_.join = [&](const core::JoinRequest& request, core::ConvertObserver* observer) {
    ++calls;
    // The three labels handled here stand for failures inside the core. The results are wrapped in
    // ConvertResult so that every return of the lambda has the same type.
    if (std::string(c.label) == "sizes_differ")
      return core::ConvertResult(std::unexpected(CoreError(ErrorCause::kJoinSizeDiffers, b)));
    if (std::string(c.label) == "range_empty")
      return core::ConvertResult(std::unexpected(CoreError(ErrorCause::kRangeEmpty, a)));
    if (std::string(c.label) == "disk_full")
      return core::ConvertResult(
          std::unexpected(CoreError(ErrorCause::kDiskFull, out_, AVERROR(ENOSPC))));
    return working.join(request, observer);
  };
  const std::string label = c.label;
  if (label == "missing_recording") args.push_back(in_ + "/gone.h264");
  if (label == "empty_folder") args.push_back(root_.MakeFolder("empty"));
  if (label == "output_exists") WriteText(out_ + "/all.mp4", "old");
  // The same recording under two spellings. A batch would drop the repeat, but here it refuses the
  // join.
  if (label == "repeated_recording")
    args = {"--join", "-o", out_ + "/all.mp4", a, b, in_ + "/./a.h264"};
  // A single recording that itself ends in .mp4, joined into its own folder, leads to an output
  // with the recording's own path.
  if (label == "named_like_a_recording") args = {"--join", "-o", in_, Recording("cam.mp4", "C")};
  EXPECT_EQ(Run(args), c.status) << err_;
  // Shows that the refusals found beforehand don't reach the core, and that a failing core isn't
  // asked a second time.
  EXPECT_EQ(calls, c.coreCalled ? 1 : 0);
  EXPECT_TRUE(Said(Fill(c.line))) << err_;
  EXPECT_TRUE(Said(c.counts)) << err_;
  // Only output_exists has a file in out_ beforehand, and it must be unchanged. In the other cases
  // the folder must stay empty.
  if (label == "output_exists")
    EXPECT_EQ(ReadText(out_ + "/all.mp4"), "old");
  else
    EXPECT_EQ(ListFolder(out_), std::vector<std::string>{});
}

// One recording that can't be used stops the whole join, counted as one failure and not one for
// each recording. An output that exists is the exception with a status of 0, as nothing failed.
// The last three rows are refused by the core, hence coreCalled is true in them.
INSTANTIATE_TEST_SUITE_P(
    Refusals, JoinRefusalTest,
    ::testing::Values(
        JoinRefusal{"missing_recording", 1,
                    "%s/gone.h264: no such file\n%o/all.mp4: not written, as a recording to join "
                    "cannot be used\n",
                    "converted 0, failed 1, skipped 0", false},
        JoinRefusal{"empty_folder", 1, "empty: no recording in this folder or its subfolders",
                    "converted 0, failed 1, skipped 0", false},
        JoinRefusal{"repeated_recording", 1,
                    "%o/all.mp4: not written, as %s/./a.h264 stands twice in the join (also as "
                    "%s/a.h264)\n",
                    "converted 0, failed 1, skipped 0", false},
        JoinRefusal{"output_exists", 0, "%o/all.mp4 exists; not replaced (-y replaces it)\n",
                    "converted 0, failed 0, skipped 1", false},
        JoinRefusal{"named_like_a_recording", 1, "%s/cam.mp4 would replace the recording itself\n",
                    "converted 0, failed 1, skipped 0", false},
        JoinRefusal{"sizes_differ", 1,
                    "%s/b.h264 cannot be joined: its picture size differs from the first\n",
                    "converted 0, failed 1, skipped 0", true},
        // The joined time line is empty: every recording of it is named.
        JoinRefusal{"range_empty", 1,
                    "%s/a.h264, %s/b.h264: no picture in the time range asked for\n",
                    "converted 0, failed 1, skipped 0", true},
        JoinRefusal{"disk_full", 1,
                    "%o/all.mp4: the disk holding %o is full (No space left on device)\n",
                    "converted 0, failed 1, skipped 0", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConvertRunTest, JoinReplacesAnExistingMp4OnlyWithOverwrite) {
  const std::string a = Recording("a.h264", "A");
  const std::string b = Recording("b.h264", "B");
  // The name a join of a and b gets in a folder: first and last recording with an en dash between.
  WriteText(out_ + "/a\u2013b.mp4", "old");
  EXPECT_EQ(Run({"--join", "-o", out_, a, b}), 0) << err_;
  EXPECT_EQ(ReadText(out_ + "/a\u2013b.mp4"), "old");
  EXPECT_EQ(Run({"--join", "-y", "-o", out_, a, b}), 0) << err_;
  // The content shows that the old file was replaced, and by the recordings in the order given.
  EXPECT_EQ(ReadText(out_ + "/a\u2013b.mp4"), "join of A B");
}

// --json: one object per recording on standard output, with its outcome and facts;
// what goes to standard error stays as it was.
TEST_F(ConvertRunTest, JsonReportsEveryRecordingForScripts) {
  const Converter working = clitest::FakeCore();
  converter_.convert = [&](const core::ConvertRequest& request, core::ConvertObserver* observer) {
    // This recording fails with a detail and a byte position. Both must appear in the report as
    // fields of their own and again inside the message.
    if (request.recording.ends_with("/cut.h264")) {
      core::ConvertError error =
          clitest::CoreError(core::ErrorCause::kRecordingReadFailed, request.recording,
                             AVERROR_INVALIDDATA, core::ErrorDetail::kAudioHeadTooLong);
      error.atByte = 5678;
      return core::ConvertResult(std::unexpected(error));
    }
    auto result = working.convert(request, observer);
    if (result) {
      result->damagedSpots = 1;
      result->damage = {{.recording = request.recording,
                         .offset = 1234,
                         .timeUs = 83'400'000,
                         .kind = core::DamageKind::kZeroRun}};
      result->silenceAddedMs = 2000;
      result->audioFrames = 10;
    }
    return result;
  };
  const std::string good = Recording("good.h264", "G");
  const std::string cut = Recording("cut.h264", "C");
  // The quotation mark in the name has to be escaped inside a JSON string, or the report could not
  // be parsed.
  Recording("quote\"d.h264", "Q");
  WriteText(in_ + "/index.txt", "not a recording");
  const std::string clip = " 0-01.000\u2013.mp4";  // the part's name
  // Its output is there already, so quote"d is skipped. The name includes the part asked for, as
  // --from 1 puts the time into it.
  WriteText(out_ + "/quote\"d" + clip, "old");
  ::testing::internal::CaptureStdout();
  // The status is 1 because of cut.h264 alone; the two skipped files would leave it at 0.
  EXPECT_EQ(Run({"--json", "--from", "1", "-o", out_, in_}), 1) << err_;

  const std::string json = ::testing::internal::GetCapturedStdout();
  // What stands in an entry depends on the outcome. The failed recording still lists the output it
  // was meant for, with cause and message. The converted one has its facts instead, with
  // 83'400'000 us written as 83.400 s and 2000 ms as 2.000 s. index.txt was to have no output, so
  // it lists none. The summary counts it together with quote"d as 2 skipped.
  for (const std::string& part :
       {"{\"recording\": \"" + cut + "\", \"outcome\": \"failed\", \"outputs\": [\"" + out_ +
            "/cut" + clip +
            "\"], \"cause\": \"recording-read-failed\", \"detail\": "
            "\"audio-head-too-long\", \"atByte\": 5678, \"message\": \"" +
            cut + ": read error (an audio head declares more than 4096 bytes, near byte 5678)\"",
        "{\"recording\": \"" + good + "\", \"outcome\": \"converted\", \"outputs\": [\"" + out_ +
            "/good" + clip +
            "\"], \"from\": 1.000, \"frameRate\": 25, \"pictures\": 0, \"sound\": true, "
            "\"audioFrames\": 10, \"damagedSpots\": 1, \"damage\": [{\"kind\": \"zero-run\", "
            "\"byte\": 1234, \"time\": 83.400}], \"silenceAddedSeconds\": 2.000, "
            "\"picturesLeftOut\": 0, \"recordingShrank\": false}",
        "{\"recording\": \"" + in_ + "/index.txt\", \"outcome\": \"skipped\", \"cause\": " +
            "\"not-a-recording\", \"message\": \"" + in_ +
            "/index.txt: left out: not a recording (no video head found)\"}",
        "{\"recording\": \"" + in_ + "/quote\\\"d.h264\", \"outcome\": \"skipped\", " +
            "\"outputs\": [\"" + out_ + "/quote\\\"d" + clip + "\"], \"cause\": \"output-exists\"",
        std::string("\"converted\": 1,\n  \"failed\": 1,\n  \"skipped\": 2,\n  \"damagedSpots\": "
                    "1,\n  \"interrupted\": false\n}\n")})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  // Nothing may come before the report on standard output, or a script reading it as JSON would
  // fail.
  EXPECT_EQ(json.front(), '{');
  EXPECT_TRUE(Said("converted 1, failed 1, skipped 2")) << err_;

  // A join: each recording with the join's outcome, its part and its own damage.
  const std::string other = Recording("z.h264", "Z");
  converter_.join = [&](const core::JoinRequest& request, core::ConvertObserver* observer) {
    auto result = working.join(request, observer);
    if (result) {
      result->damagedSpots = 1;
      // The damage names the second recording, which decides whose entry it is listed in.
      result->damage = {{.recording = other,
                         .offset = 77,
                         .timeUs = 4'040'000,
                         .kind = core::DamageKind::kBadAudioHead,
                         .count = 5000}};
    }
    return result;
  };
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--json", "--join", "-o", out_ + "/all.mp4", good, other}), 0) << err_;
  const std::string joined = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(joined.find("{\"recording\": \"" + other +
                        "\", \"outcome\": \"converted\", \"join\": {\"part\": 2, \"of\": 2}, "
                        "\"outputs\": [\"" +
                        out_ + "/all.mp4\"]"),
            std::string::npos)
      << joined;
  // The entry of good.h264: the count of 1 belongs to the whole join, but the list is empty, as
  // the damage lies in the other recording.
  EXPECT_NE(joined.find("\"damagedSpots\": 1, \"damage\": [], "), std::string::npos) << joined;
  EXPECT_NE(joined.find("\"damagedSpots\": 1, \"damage\": [{\"kind\": \"bad-audio-head\", "
                        "\"byte\": 77, \"time\": 4.040, \"count\": 5000}], "),
            std::string::npos)
      << joined;
}

// Names are bytes: what is not UTF-8 still gives valid JSON, and a name's bytes are
// kept beside it, so a byte 0xff and the character U+00FF never give the same report.
TEST_F(ConvertRunTest, JsonEscapesControlsAndKeepsEveryByteOfAName) {
  // The bytes c3 a9 are a valid UTF-8 character, while ff can't occur in UTF-8 at all. The 01 and
  // the newline are control characters, which JSON requires to be escaped.
  const std::string bad = Recording(std::string("a\x01\xff\xc3\xa9\n.h264"), "A");
  const std::string real = Recording(std::string("b\xc3\xbf.h264"), "B");  // U+00FF itself
  const std::string byte = Recording(std::string("b\xff.h264"), "C");      // the byte 0xff
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--json", "-o", out_, bad, real, byte}), 0) << err_;
  const std::string json = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(json.find("/a\\u0001\\ufffd\xc3\xa9\\u000a.h264\", \"recordingBytes\": \""),
            std::string::npos)
      << json;
  std::string hexIn;
  // unsigned char matters: a byte above 7f in a signed char would turn negative and print as more
  // than two digits. The buffer holds the two digits and the closing zero.
  for (const unsigned char c : in_) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hexIn += two;
  }
  // The whole path as hex: the folder, 2f61 for "/a", then 01 ff, c3 a9 and 0a, and 2e68323634 for
  // ".h264". The ff that the text form has lost can be recovered from here.
  EXPECT_NE(json.find("\"recordingBytes\": \"" + hexIn + "2f61" + "01ff" + "c3a9" + "0a" +
                      "2e68323634\""),
            std::string::npos)
      << json;
  // This name is valid UTF-8, so "outcome" follows it directly and no recordingBytes field comes
  // between.
  EXPECT_NE(json.find("\"recording\": \"" + real + "\", \"outcome\""), std::string::npos) << json;
  // In the text form the byte ff is the replacement character, and the hex form holds 62 ff, "b"
  // and the byte itself. The valid name before it kept c3 bf, so the two entries differ.
  EXPECT_NE(json.find("/b\\ufffd.h264\", \"recordingBytes\": \"" + hexIn + "2f62ff2e68323634\""),
            std::string::npos)
      << json;
  // The MP4 is named after the recording, so its path holds the same bytes and needs a hex form of
  // its own.
  EXPECT_NE(json.find("\"outputsBytes\": [\""), std::string::npos) << json;
}

TEST_F(ConvertRunTest, HelpShowsThePartAndTheJoinWithExamples) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--help"}), 0);
  const std::string help = ::testing::internal::GetCapturedStdout();
  // Two of these are pieces of worked examples rather than option names, so the help must show how
  // the options are used together.
  for (const char* text :
       {"--from T", "--to T", "--join", "--from 1:30 --to 1:40", "mirovex-convert --join -o"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace mirovex::cli
