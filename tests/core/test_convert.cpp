// The single-pass conversion against the file-based chain it replaces, and what it
// leaves behind when it fails or is stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/mp4/mux_rules.h"
#include "mp4_packets.h"
#include "reference/aac_encoder.h"
#include "reference/splitter.h"
#include "support/describe_error.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::testing {
namespace {

namespace fs = std::filesystem;
using core::ConvertRequest;
using core::ErrorCause;
using core::ErrorStage;
using core::Naming;
using core::Phase;

// An hvcC record with every array marked incomplete: the file chain tags H.265 hev1,
// which may carry parameter sets in the samples too, the core hvc1, which may not.
std::vector<std::uint8_t> WithoutCompleteness(std::vector<std::uint8_t> hvcc) {
  // The fixed part of an hvcC record is 22 bytes long and the byte after it counts the arrays, so
  // a record of 22 bytes or less has no arrays to clear and is returned as it came. The walk needs
  // the fixed part skipped first, because the arrays have no marker of their own.
  std::size_t at = 22;
  if (hvcc.size() <= at) return hvcc;
  const int arrays = hvcc[at++];
  for (int i = 0; i < arrays && at + 3 <= hvcc.size(); ++i) {
    // The top bit of an array's first byte is its completeness flag and the low bits are the NAL
    // unit type. Masking with 0x7F turns 0xA0 into 0x20, so the flag drops out of the comparison
    // while a difference in type would still show.
    hvcc[at] &= 0x7F;
    // Counts and lengths are big-endian 16-bit values: the bytes 00 02 give two units. Each unit
    // is a two-byte length followed by that many bytes, and the bounds checks in both loops end
    // the walk when a length points past the record, so a truncated record is not read beyond its
    // end.
    const int units = hvcc[at + 1] << 8 | hvcc[at + 2];
    at += 3;
    for (int u = 0; u < units && at + 2 <= hvcc.size(); ++u)
      at += 2 + static_cast<std::size_t>(hvcc[at] << 8 | hvcc[at + 1]);
  }
  return hvcc;
}

// The arguments are not interchangeable: the reference file is read with an extra flag that the
// converted one is not. A failed ASSERT here leaves this helper alone, so a caller carries on with
// its own checks afterwards.
void ExpectSamePackets(const std::string& expectedMp4, const std::string& actualMp4) {
  const auto expected = ReadMp4Packets(expectedMp4, true);
  const auto actual = ReadMp4Packets(actualMp4);
  ASSERT_EQ(expected.size(), 2u) << expectedMp4;
  // Both counts are settled before the loop, since it indexes the two lists with the same number
  // and a missing stream would otherwise be read out of range.
  ASSERT_EQ(actual.size(), expected.size()) << actualMp4;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    EXPECT_EQ(actual[i].codec, expected[i].codec);
    EXPECT_EQ(actual[i].sizes, expected[i].sizes);
    EXPECT_EQ(actual[i].keys, expected[i].keys);
    EXPECT_EQ(actual[i].hash, expected[i].hash);
    if (actual[i].codec == "hevc")
      EXPECT_EQ(WithoutCompleteness(actual[i].extradata),
                WithoutCompleteness(expected[i].extradata));
    else
      EXPECT_EQ(actual[i].extradata, expected[i].extradata);
    EXPECT_EQ(actual[i].width, expected[i].width);
    EXPECT_EQ(actual[i].height, expected[i].height);
  }
}

// ---------------------------------------------------------------------------------
// The same packets as split -> encode -> mux.

struct DifferentialCase {
  const char* name;
  // When this is set it wins: MakeRecording returns its path at once and ignores every field below
  // it.
  const char* fixture = nullptr;  // a committed recording, or
  const char* stream = nullptr;   // an elementary stream to lay out with its fixture's sound
  VideoCodec codec = VideoCodec::kH264;
  int fps = 25;
  // Zero means no extra blocks. It is also the step of the loop that places them, so that loop may
  // run only for a nonzero value.
  std::size_t strayEvery = 0;  // an extra audio block every so many video bytes
  int repeats = 1;             // the stream laid out this many times in a row
};

// Gives the path of a recording to convert, either a committed one or one built in the scratch
// folder. A built one interleaves the repeated video stream with equally repeated sound, so codec
// and fps in the case must match the stream they go with.
std::string MakeRecording(const DifferentialCase& c, const ScratchDir& dir) {
  if (c.fixture) return FixturePath(c.fixture);
  const Bytes one = ReadFileBytes(FixturePath(c.stream));
  Bytes stream;
  for (int i = 0; i < c.repeats; ++i) stream.insert(stream.end(), one.begin(), one.end());
  // The sound is found beside the stream: "cam25/video.h264" gives the folder "cam25" and so
  // "cam25/audio.alaw".
  const std::string folder = fs::path(c.stream).parent_path();
  Bytes alaw;
  const Bytes sound = ReadFileBytes(FixturePath(folder + "/audio.alaw"));
  // Repeated as often as the pictures, so that the sound grows in step with the video instead of
  // running out after the first round.
  for (int i = 0; i < c.repeats; ++i) alaw.insert(alaw.end(), sound.begin(), sound.end());
  InterleaveOptions options;
  options.codec = c.codec;
  options.fps = c.fps;
  options.strayBlockBytes = 40;
  // Offsets count bytes of the whole repeated stream and start at 1, inside its first start code:
  // a step of 7 gives 1, 8, 15 and so on. As the step is no multiple of the stream's structure,
  // the cuts wander through headers and payload alike.
  if (c.strayEvery)
    for (std::size_t at = 1; at < stream.size(); at += c.strayEvery)
      options.strayBlockOffsets.push_back(at);
  const std::string path = dir / ("recording" + fs::path(c.stream).extension().string());
  WriteFileBytes(path, InterleaveRecording(stream, alaw, options).bytes);
  return path;
}

class Differential : public ::testing::TestWithParam<DifferentialCase> {};

TEST_P(Differential, SamePacketsAsTheFileChain) {
  ScratchDir dir;
  const std::string recording = MakeRecording(GetParam(), dir);
  // The reference and whatever its chain writes go into the scratch folder itself, the tested
  // output into a subfolder. The listing at the end can then demand exactly one file, which also
  // rules out a temporary file left beside it.
  const std::string reference = dir / "reference.mp4";
  ASSERT_EQ(ReferenceConversion(recording, dir.path(), reference), "");

  const std::string out = dir.MakeFolder("out");
  ConvertRequest request{.recording = recording, .output = out + "/core.mp4"};
  const auto result = core::ConvertRecording(request);
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_EQ(result->mp4Path, out + "/core.mp4");
  ExpectSamePackets(reference, result->mp4Path);
  EXPECT_EQ(FilesIn(out), std::set<std::string>{"core.mp4"});
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Differential,
    ::testing::Values(DifferentialCase{.name = "cam25", .fixture = "cam25/recording.h264"},
                      DifferentialCase{.name = "cam15", .fixture = "cam15/recording.h265"},
                      // Audio blocks cut the stream every few bytes: inside start codes, NAL
                      // headers and the first bytes of slices.
                      DifferentialCase{.name = "cam25_strays",
                                       .fixture = nullptr,
                                       .stream = "cam25/video.h264",
                                       .strayEvery = 7},
                      DifferentialCase{.name = "cam15_strays",
                                       .fixture = nullptr,
                                       .stream = "cam15/video.h265",
                                       .codec = VideoCodec::kH265,
                                       .fps = 15,
                                       .strayEvery = 5},
                      DifferentialCase{.name = "cam25_three_times",
                                       .fixture = nullptr,
                                       .stream = "cam25/video.h264",
                                       .strayEvery = 1001,
                                       .repeats = 3},
                      DifferentialCase{.name = "cam15_three_times",
                                       .fixture = nullptr,
                                       .stream = "cam15/video.h265",
                                       .codec = VideoCodec::kH265,
                                       .fps = 15,
                                       .repeats = 3}),
    [](const ::testing::TestParamInfo<DifferentialCase>& info) { return info.param.name; });

// Keeps every phase in the order told, but just the latest progress pair, which after a run is the
// final one.
class PhaseLog : public core::ConvertObserver {
 public:
  void OnPhase(Phase phase) override { phases.push_back(phase); }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    lastDone = done;
    lastTotal = total;
  }
  std::vector<Phase> phases;
  std::uint64_t lastDone = 0, lastTotal = 0;
};

TEST(ConvertRecording, TellsPhasesInOrderAndProgressToTheEnd) {
  ScratchDir dir;
  PhaseLog log;
  const std::string recording = FixturePath("cam15/recording.h265");
  const auto result =
      core::ConvertRecording({.recording = recording, .output = dir / "a.mp4"}, &log);
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_EQ(log.phases,
            (std::vector<Phase>{Phase::kScanning, Phase::kFinishingAudio, Phase::kWritingIndex}));
  // Progress is measured against the recording's size, so both the last amount done and the total
  // must equal it. A run that ends without a closing report would leave lastDone short.
  EXPECT_EQ(log.lastDone, fs::file_size(recording));
  EXPECT_EQ(log.lastTotal, fs::file_size(recording));
  EXPECT_EQ(result->frameRate, 15);
  EXPECT_EQ(result->pictures, 60u);
}

// Things that change under a running conversion: each is told in words.
class ChangesUnderTheRun : public core::ConvertObserver {
 public:
  // Hooks a test fills in to disturb the run from inside a callback; an empty one is skipped.
  // atStart fires at the first report of zero bytes done, atIndex when the index phase is
  // announced.
  std::function<void()> atStart, atIndex;
  void OnPhase(Phase phase) override {
    if (phase == Phase::kWritingIndex && atIndex) atIndex();
  }
  void OnProgress(std::uint64_t done, std::uint64_t) override {
    // The hook is swapped for an empty one before it is called, so it runs once even if zero
    // progress is reported again.
    if (done == 0 && atStart) std::exchange(atStart, nullptr)();
  }
  void OnDiagnostic(std::string_view line) override { lines += std::string(line) + "\n"; }
  std::string lines;
};

TEST(ConvertRecording, ARecordingThatShrinksWhileReadIsReported) {
  ScratchDir dir;
  const std::string recording = dir / "shrinking.h264";
  fs::copy_file(FixturePath("cam25/recording.h264"), recording);
  const auto size = fs::file_size(recording);
  ChangesUnderTheRun observer;
  // The size was taken before the run, and the file is cut to two thirds of it when progress first
  // reports zero. The conversion is still expected to succeed with what remains, and to say so
  // through recordingShrank and a diagnostic line.
  observer.atStart = [&] { fs::resize_file(recording, size * 2 / 3); };
  const auto result =
      core::ConvertRecording({.recording = recording, .output = dir / "a.mp4"}, &observer);
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_TRUE(result->recordingShrank);
  EXPECT_NE(observer.lines.find("got shorter"), std::string::npos) << observer.lines;

  // One that stays as it is says nothing of the kind.
  ChangesUnderTheRun quiet;
  // Written under a second name because a.mp4 already exists from the first run and overwrite is
  // not set, which would end this one with kOutputExists.
  const auto same = core::ConvertRecording(
      {.recording = FixturePath("cam25/recording.h264"), .output = dir / "b.mp4"}, &quiet);
  ASSERT_TRUE(same) << DescribeForTest(same.error());
  EXPECT_FALSE(same->recordingShrank);
}

TEST(ConvertRecording, AFolderGoneBeforeTheFileIsPlacedIsNamedAsTheFolder) {
  ScratchDir dir;
  const std::string folder = dir.MakeFolder("od");
  ChangesUnderTheRun observer;
  // Renaming rather than deleting keeps the folder and its contents alive under another name, so
  // files already open stay writable and what breaks is the lookup of the old path. The error is
  // expected to name that folder and not the MP4 inside it.
  observer.atIndex = [&] { fs::rename(folder, dir / "moved"); };
  const auto result = core::ConvertRecording(
      {.recording = FixturePath("cam25/recording.h264"), .output = folder + "/big.mp4"}, &observer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause, core::ErrorCause::kFolderMissing);
  EXPECT_EQ(result.error().path, folder);
  EXPECT_EQ(result.error().code, std::errc::no_such_file_or_directory);
}

TEST(ConvertRecording, FaststartKeepsThePackets) {
  ScratchDir dir;
  const std::string recording = FixturePath("cam25/recording.h264");
  ASSERT_EQ(ReferenceConversion(recording, dir.path(), dir / "ref.mp4"), "");
  const auto result = core::ConvertRecording(
      {.recording = recording, .output = dir / "fast.mp4", .faststart = true});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  ExpectSamePackets(dir / "ref.mp4", dir / "fast.mp4");
}

// ---------------------------------------------------------------------------------
// Two at once into one folder, named by the same second.

TEST(ConvertRecording, TwoAtOnceInOneFolderEachRight) {
  ScratchDir dir;
  const std::string out = dir.MakeFolder("out");
  const std::string recordings[] = {FixturePath("cam25/recording.h264"),
                                    FixturePath("cam15/recording.h265")};
  // One fixed time for both runs makes them want the same file name, so the clash does not depend
  // on how the clock falls.
  const std::time_t when = 1700000000;
  core::ConvertResult results[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop changes it while the threads run. Each
    // thread writes its own element of results, and these are read only after both joins, so no
    // lock is needed.
    threads[i] = std::thread([&, i] {
      results[i] = core::ConvertRecording({.recording = recordings[i],
                                           .output = out,
                                           .naming = Naming::kTimeStampInFolder,
                                           .nameTime = when});
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(results[i]) << DescribeForTest(results[i].error());
    names.insert(fs::path(results[i]->mp4Path).filename());
    const std::string reference = dir / ("ref" + std::to_string(i) + ".mp4");
    ASSERT_EQ(ReferenceConversion(recordings[i], dir.path(), reference), "");
    ExpectSamePackets(reference, results[i]->mp4Path);
  }
  EXPECT_EQ(FilesIn(out), names);
  // A set drops duplicates, so two runs reporting the same path would leave one name here. Which
  // run gets the plain name depends on timing, hence the comparison of sets and not of results by
  // index.
  ASSERT_EQ(names.size(), 2u);
  // One has the plain name, the other "-1".
  EXPECT_EQ(names, (std::set<std::string>{fs::path(Mp4OutputPath(out, when, 0)).filename(),
                                          fs::path(Mp4OutputPath(out, when, 1)).filename()}));
}

// ---------------------------------------------------------------------------------
// Stopping, and a disk that fills up.

// A recording of several tens of megabytes: the fixture's stream over and over.
std::string BigRecording(const ScratchDir& dir) {
  const Bytes stream = ReadFileBytes(FixturePath("cam25/video.h264"));
  const Bytes alaw = ReadFileBytes(FixturePath("cam25/audio.alaw"));
  RecordingBuilder builder;
  builder.AddVideoHead(25);
  for (int i = 0; i < 2000; ++i) {
    // Each round adds 3200 bytes of sound ahead of the stream, so the fixture's audio must be at
    // least that long. Over 2000 rounds that is 6,400,000 bytes of sound alone. The video head is
    // written once, before the first round.
    builder.AddAudio(std::span(alaw).subspan(0, 3200));
    builder.AddVideo(stream);
  }
  const std::string path = dir / "big.h264";
  WriteFileBytes(path, builder.recording().bytes);
  return path;
}

// Raises the caller's cancel flag from within the run once enough progress is reported. The
// comparison is "at least", since progress moves in steps and may jump over the exact value. The
// flag is held by reference and must outlive the observer.
class CancelAt : public core::ConvertObserver {
 public:
  CancelAt(std::atomic<bool>& flag, std::uint64_t at) : flag_(flag), at_(at) {}
  void OnProgress(std::uint64_t done, std::uint64_t) override {
    if (done >= at_) flag_ = true;
  }

 private:
  std::atomic<bool>& flag_;
  std::uint64_t at_;
};

TEST(ConvertRecording, CancelMidRunLeavesNothing) {
  ScratchDir dir;
  const std::string recording = BigRecording(dir);
  const std::string out = dir.MakeFolder("out");
  std::atomic<bool> cancel = false;
  CancelAt observer(cancel, 4 << 20);
  const auto result = core::ConvertRecording({.recording = recording,
                                              .output = out,
                                              .naming = Naming::kTimeStampInFolder,
                                              .cancel = &cancel},
                                             &observer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause, ErrorCause::kCancelled);
  // Shows that the threshold of 4 << 20, or 4,194,304, was reached and the observer raised the
  // flag, so the cancelled result has its expected source.
  EXPECT_TRUE(cancel);
  EXPECT_TRUE(FilesIn(out).empty());
}

// Cut short after its index was made, while its pictures are copied: what the plan
// counted on is not there, so the run fails as a changed recording and leaves nothing.
TEST(ConvertRecording, ARecordingCutWhileCopiedFailsAsChanged) {
  ScratchDir dir;
  const std::string recording = BigRecording(dir);
  const std::string out = dir.MakeFolder("out");
  const auto size = fs::file_size(recording);
  class CutInTheCopy : public core::ConvertObserver {
   public:
    std::function<void()> cut;
    // Progress counts the index's read as the first half of the work.
    void OnProgress(std::uint64_t done, std::uint64_t total) override {
      // Fires once, at six tenths of the total, which is past the half that belongs to the index.
      // Dividing first rounds down a little: a total of 1,009 gives 600. The hook is emptied
      // before the call, which the test later uses to tell that the cut took place.
      if (cut && done >= total / 10 * 6) std::exchange(cut, nullptr)();
    }
  } observer;
  // Six tenths of all progress is a fifth of the way through the second half, as 10 of 50 percent.
  // Cutting the file to four tenths of its size therefore removes data the copy has yet to reach;
  // a cut further back in the file than the copy's position is not needed.
  observer.cut = [&] { fs::resize_file(recording, size / 10 * 4); };
  const auto result = core::ConvertRecording(
      {.recording = recording, .output = out, .naming = Naming::kTimeStampInFolder}, &observer);
  ASSERT_FALSE(result);
  EXPECT_FALSE(observer.cut) << "the recording was not cut";
  EXPECT_EQ(result.error().cause, ErrorCause::kRecordingReadFailed)
      << DescribeForTest(result.error());
  EXPECT_EQ(result.error().detail, core::ErrorDetail::kChangedSinceIndexed);
  EXPECT_EQ(result.error().path, recording);
  EXPECT_TRUE(FilesIn(out).empty());
}

TEST(ConvertRecording, FullDiskGivesDiskFullAndLeavesNothing) {
  ScratchDir dir;
  const std::string out = dir.MakeFolder("out");
  // The size limit applies to a whole process and its hard part cannot be raised again without
  // privilege, so it is set in a child and the other tests keep writing freely.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Past the limit a write fails with EFBIG instead of killing the process.
    ::signal(SIGXFSZ, SIG_IGN);
    // Both limits are 16,384 bytes, less than the MP4 needs, so a write fails partway through the
    // output.
    const rlimit limit{16 << 10, 16 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto result = core::ConvertRecording(
        {.recording = FixturePath("cam25/recording.h264"), .output = out + "/a.mp4"});
    // The child reports through its exit code, because assertions failing there would not reach
    // the parent's results. It leaves with _exit, which skips destructors and exit handlers: the
    // scratch folder stays for the parent to inspect and remove.
    int code = 0;
    if (result)
      code = 1;
    else if (result.error().cause != ErrorCause::kDiskFull)
      code = 2;
    else if (result.error().stage != ErrorStage::kMp4)
      code = 3;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Separates an ordinary exit from death by a signal; the exit code has a meaning only in the
  // first case.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: converted, 2: other cause, 3: other stage";
  EXPECT_TRUE(FilesIn(out).empty());
}

// ---------------------------------------------------------------------------------
// Inputs that cannot be converted: the right stage and cause, nothing left.

struct BadCase {
  // Serves both as the test's name and as the key Arrange looks up. A name Arrange does not know
  // leaves a valid request, which is how "out_folder_read_only" works: its trouble comes from
  // needsPermissions instead.
  const char* name;
  ErrorStage stage;
  ErrorCause cause;
  bool needsPermissions = false;  // the output folder is made unwritable
};

class BadInput : public ::testing::TestWithParam<BadCase> {
 protected:
  // Sets up the named situation; returns the request.
  ConvertRequest Arrange(const std::string& name) {
    const std::string out = dir_.MakeFolder("out");
    ConvertRequest r{.recording = FixturePath("cam25/recording.h264"), .output = out + "/a.mp4"};
    if (name == "missing") r.recording = dir_ / "none.h264";
    if (name == "folder") r.recording = dir_.MakeFolder("a-folder");
    // A plain open of a FIFO for reading waits until someone opens it for writing, and nobody does
    // here. The run must therefore recognise the file type without getting stuck on such an open.
    if (name == "fifo") {
      r.recording = dir_ / "fifo.h264";
      ::mkfifo(r.recording.c_str(), 0600);
    }
    if (name == "empty") r.recording = dir_.Write("empty.h264", "");
    if (name == "no_video_head") {
      const Bytes stream = ReadFileBytes(FixturePath("cam25/video.h264"));
      r.recording = dir_ / "raw.h264";
      WriteFileBytes(r.recording, stream);
    }
    // This one has a video head, so it counts as a recording, but the five bytes after it contain
    // no start code. That sets it apart from "no_video_head", which holds real pictures without
    // the head and is expected to fail as no recording at all.
    if (name == "no_pictures") {
      RecordingBuilder b;
      b.AddVideoHead(25);
      const Bytes junk = {0x11, 0x22, 0x33, 0x44, 0x55};
      b.AddVideo(junk);
      r.recording = dir_ / "junk.h264";
      WriteFileBytes(r.recording, b.recording().bytes);
    }
    if (name == "out_folder_missing") r.output = dir_ / "nowhere/a.mp4";
    if (name == "out_folder_is_file") r.output = dir_.Write("file", "x") + "/a.mp4";
    if (name == "output_exists") dir_.Write("out/a.mp4", "keep");
    // Overwriting is allowed here so that the refusal cannot be the ordinary one for an existing
    // output; it has to come from seeing that both paths are the same file.
    if (name == "output_is_recording") {
      r.recording = out + "/a.mp4";
      fs::copy_file(FixturePath("cam25/recording.h264"), r.recording);
      r.overwrite = true;
    }
    return r;
  }
  ScratchDir dir_;
};

TEST_P(BadInput, TypedErrorAndNothingLeft) {
  const BadCase& c = GetParam();
  const ConvertRequest request = Arrange(c.name);
  const std::string out = dir_ / "out";
  // The folder is locked after Arrange, which may still need to write into it. A process with
  // root's rights is not held back by permission bits, so the case is skipped where the lock has
  // no effect.
  std::optional<mirovex::testing::UnwritableFolder> locked;
  if (c.needsPermissions) {
    locked.emplace(out);
    if (!locked->ok()) GTEST_SKIP() << "the folder cannot be made unwritable here";
  }
  // Listed after the arrangement, so files it placed itself, such as a.mp4 in "output_exists",
  // count as expected. The check at the end then catches both a leftover and a lost file.
  const std::set<std::string> before = FilesIn(out);
  const auto result = core::ConvertRecording(request);
  // The lock is released before the first ASSERT can leave the test and before the folder is
  // listed again.
  locked.reset();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().stage, c.stage) << DescribeForTest(result.error());
  EXPECT_EQ(result.error().cause, c.cause) << DescribeForTest(result.error());
  EXPECT_EQ(FilesIn(out), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    ::testing::Values(
        BadCase{"missing", ErrorStage::kRecording, ErrorCause::kRecordingMissing},
        BadCase{"folder", ErrorStage::kRecording, ErrorCause::kRecordingNotFile},
        BadCase{"fifo", ErrorStage::kRecording, ErrorCause::kRecordingNotFile},
        BadCase{"empty", ErrorStage::kRecording, ErrorCause::kNotRecording},
        BadCase{"no_video_head", ErrorStage::kRecording, ErrorCause::kNotRecording},
        BadCase{"no_pictures", ErrorStage::kRecording, ErrorCause::kNoUsableVideo},
        BadCase{"out_folder_missing", ErrorStage::kMp4, ErrorCause::kFolderMissing},
        BadCase{"out_folder_is_file", ErrorStage::kMp4, ErrorCause::kNotFolder},
        BadCase{"out_folder_read_only", ErrorStage::kMp4, ErrorCause::kFolderNotWritable, true},
        BadCase{"output_exists", ErrorStage::kMp4, ErrorCause::kOutputExists},
        BadCase{"output_is_recording", ErrorStage::kMp4, ErrorCause::kOutputIsRecording}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(ConvertRecording, OverwriteReplacesAnExistingFile) {
  ScratchDir dir;
  dir.Write("a.mp4", "old");
  const auto result = core::ConvertRecording({.recording = FixturePath("cam25/recording.h264"),
                                              .output = dir / "a.mp4",
                                              .overwrite = true});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  // The old content is three letters and no MP4, so finding two streams means the new file took
  // its place.
  EXPECT_EQ(ReadMp4Packets(dir / "a.mp4").size(), 2u);
}

// ---------------------------------------------------------------------------------
// Extraction: the three intermediate files from the same scan.

TEST(ExtractRecording, SameBytesAsSplitAndEncode) {
  ScratchDir dir;
  const std::string recording = FixturePath("cam15/recording.h265");
  int fps = 0;
  ASSERT_EQ(SplitRecording(recording, dir / "ref.alaw", dir / "ref.video", &fps), kSplitOk);
  ASSERT_EQ(EncodeAacFile(dir / "ref.alaw", dir / "ref.aac", std::chrono::milliseconds(0)), kAacOk);
  const std::string out = dir.MakeFolder("out");
  const auto result = core::ExtractRecording({.recording = recording, .folder = out, .stem = "x"});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_EQ(result->videoPath, out + "/x.h265");
  EXPECT_EQ(result->frameRate, 15);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both buffers on a mismatch, which
  // for whole media files buries the message.
  EXPECT_TRUE(ReadFileBytes(result->videoPath) == ReadFileBytes(dir / "ref.video"));
  EXPECT_TRUE(ReadFileBytes(result->alawPath) == ReadFileBytes(dir / "ref.alaw"));
  EXPECT_TRUE(ReadFileBytes(result->aacPath) == ReadFileBytes(dir / "ref.aac"));
  EXPECT_EQ(FilesIn(out), (std::set<std::string>{"x.h265", "x.alaw", "x.aac"}));
}

// An audio head declaring no bytes is damage the index steps over, its bytes taken as
// video: the extraction reads the recording as the index does, so it steps over it too
// instead of failing, and its sound is the same as without it.
TEST(ExtractRecording, StepsOverAnEmptyAudioHeadAsTheIndexDoes) {
  ScratchDir dir;
  const Bytes video = ReadFileBytes(FixturePath("cam25/video.h264"));
  const Bytes alaw = ReadFileBytes(FixturePath("cam25/audio.alaw"));
  const std::vector<std::size_t> starts = AccessUnitOffsets(video, VideoCodec::kH264);
  ASSERT_GE(starts.size(), 3u);
  // Builds the same recording with or without the empty head, so the two files differ in nothing
  // else. The head goes in at the start of the third picture, between two pictures and not within
  // one, and all the sound follows after the video.
  const auto recordingWith = [&](bool badHead) {
    Bytes bytes = VideoHead(25);
    bytes.insert(bytes.end(), video.begin(), video.begin() + starts[2]);
    if (badHead) {
      const Bytes head = AudioHead(0);
      bytes.insert(bytes.end(), head.begin(), head.end());
    }
    bytes.insert(bytes.end(), video.begin() + starts[2], video.end());
    RecordingBuilder sound;
    sound.AddAudio(alaw);
    bytes.insert(bytes.end(), sound.recording().bytes.begin(), sound.recording().bytes.end());
    return bytes;
  };
  const std::string clean = dir / "clean.h264", damaged = dir / "damaged.h264";
  WriteFileBytes(clean, recordingWith(false));
  WriteFileBytes(damaged, recordingWith(true));
  const std::string out = dir.MakeFolder("out");
  const auto expected = core::ExtractRecording({.recording = clean, .folder = out, .stem = "a"});
  ASSERT_TRUE(expected) << DescribeForTest(expected.error());
  const auto result = core::ExtractRecording({.recording = damaged, .folder = out, .stem = "b"});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  // The stepped-over head ends up in the video output, which is why that file must be longer by
  // exactly the head's size while both sound files stay identical.
  EXPECT_EQ(ReadFileBytes(result->videoPath).size(),
            ReadFileBytes(expected->videoPath).size() + kAudioHeadSize);
  EXPECT_TRUE(ReadFileBytes(result->alawPath) == ReadFileBytes(expected->alawPath));
  EXPECT_TRUE(ReadFileBytes(result->aacPath) == ReadFileBytes(expected->aacPath));
  EXPECT_TRUE(core::ConvertRecording({.recording = damaged, .output = dir / "damaged.mp4"}));
}

TEST(ExtractRecording, OneTakenNamePlacesNone) {
  ScratchDir dir;
  const std::string out = dir.MakeFolder("out");
  // Just one of the three names is taken. The other two are free, so placing files one by one
  // without undoing them would leave x.h264 or x.aac behind, and the final listing would show it.
  dir.Write("out/x.alaw", "keep");
  const auto result = core::ExtractRecording(
      {.recording = FixturePath("cam25/recording.h264"), .folder = out, .stem = "x"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause, ErrorCause::kOutputExists);
  EXPECT_EQ(FilesIn(out), std::set<std::string>{"x.alaw"});
}

}  // namespace
}  // namespace mirovex::testing

namespace mirovex::testing {
namespace {

// A microphone switched on far into a recording: its first audio block lies past any
// bounded stretch read ahead (70 MiB of pictures first). The MP4 has the sound, at its
// place, the stretch before it silent.
TEST(ConvertRecording, SoundThatStartsFarInIsKeptInItsPlace) {
  const Bytes one = ReadFileBytes(FixturePath("cam25/video.h264"));
  const std::vector<std::size_t> starts = AccessUnitOffsets(one, VideoCodec::kH264);
  ASSERT_GE(starts.size(), 2u);
  RecordingBuilder builder;
  builder.AddVideoHead(25);
  std::size_t pictures = 0;
  while (builder.recording().bytes.size() < (std::size_t{70} << 20)) {
    // Bytes ahead of the first picture are left out, so each round adds exactly the pictures
    // counted on the next line. That count is what the expected silence is worked out from.
    builder.AddVideo(std::span(one).subspan(starts.front()));
    pictures += starts.size();
  }
  // Then one more run of pictures, each followed by its 40 ms of sound.
  const Bytes alaw(320, 0x55);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // A picture runs up to the start of the next, and the last one to the end of the stream. With
    // starts 0, 500 and 900 in 1200 bytes the lengths are 500, 400 and 300.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : one.size();
    builder.AddVideo(std::span(one).subspan(starts[i], end - starts[i]));
    builder.AddAudio(alaw);
  }
  ScratchDir dir;
  const std::string path = dir / "late.h264";
  WriteFileBytes(path, builder.recording().bytes);
  const auto result = core::ConvertRecording({.recording = path, .output = dir / "late.mp4"});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_GT(result->audioFrames, 0u) << "the sound was left out";
  // Silent until the sound's first picture (within a frame).
  EXPECT_NEAR(static_cast<double>(result->silenceAddedMs), pictures * 40.0, 40.0);
}

}  // namespace
}  // namespace mirovex::testing
