/*
 * Runs the probe of a recording on good, soundless, damaged and foreign files, and compares the
 * facts or the error cause it gives. Cases mostly build a file in a scratch folder, or copy a
 * fixture there, then probe it at head depth, whole depth or both. The yes-or-no recognition, the
 * preview picture and the conversion are run on some of the same files, so that their verdicts
 * cannot drift apart from the probe's. Tables drive the larger tests, one row a case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "core/convert.h"
#include "core/probe.h"
#include "core/recording/recording_scanner.h"
#include "support/describe_error.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"

namespace core = mirovex::core;
using namespace mirovex::testing;

namespace {

// The macro has to be a string literal, since the slash is joined to it by literal concatenation.
std::string Fixture(const std::string& name) {
  return std::string(MIROVEX_FIXTURE_DIR "/") + name;
}

// Rows fill this by position, so a field moved or inserted here shifts the values in the table.
struct FactsCase {
  const char* name;
  std::string recording;  // copied under `copyAs`, so the name cannot help
  core::VideoCodec codec;
  int width, height, fps;
  bool sound;
  std::uint64_t pictures;
  double seconds;
};

class ProbeFacts : public ::testing::TestWithParam<FactsCase> {
 protected:
  // gtest builds a new fixture object for each row, so the rows' copies never share a folder.
  ScratchDir scratch;
};

// The facts a row shows, read from content alone: the copy is named .bin.
TEST_P(ProbeFacts, HeadAndWholeAgreeWithTheRecording) {
  const FactsCase& c = GetParam();
  const std::string path = scratch / "copy.bin";
  WriteFileBytes(path, ReadFileBytes(c.recording));

  // The whole probe comes first because the head's results are measured against it below.
  const auto whole = core::ProbeRecording(path, {.depth = core::ProbeDepth::kWhole, .cancel = {}});
  ASSERT_TRUE(whole.has_value()) << DescribeForTest(whole.error());
  EXPECT_EQ(whole->codec, c.codec);
  EXPECT_EQ(whole->width, c.width);
  EXPECT_EQ(whole->height, c.height);
  EXPECT_EQ(whole->frameRate, c.fps);
  EXPECT_EQ(whole->sound, c.sound);
  EXPECT_EQ(whole->pictures, c.pictures);
  EXPECT_TRUE(whole->wholeCount);
  EXPECT_DOUBLE_EQ(whole->Seconds(), c.seconds);
  EXPECT_EQ(whole->size, ReadFileBytes(c.recording).size());

  const auto head = core::ProbeRecording(path, {.depth = core::ProbeDepth::kHead, .cancel = {}});
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->codec, c.codec);
  EXPECT_EQ(head->width, c.width);
  EXPECT_EQ(head->height, c.height);
  EXPECT_EQ(head->frameRate, c.fps);
  EXPECT_EQ(head->sound, c.sound);
  EXPECT_EQ(head->size, whole->size);
  EXPECT_FALSE(head->wholeCount);
  // A head probe does not claim a full count, so its number has only an upper bound: at most 100
  // for the H264 row.
  EXPECT_LE(head->pictures, whole->pictures);

  // The row's preview: the first picture, decoded at the recording's size, not blank.
  const auto preview = core::PreviewRecording(path);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->width, c.width);
  EXPECT_EQ(preview->height, c.height);
  // One gray value per pixel, 160 * 120 = 19200. This stops the test on a mismatch, because the
  // darkest and brightest values of an empty picture could not be dereferenced.
  ASSERT_EQ(preview->gray.size(), static_cast<std::size_t>(c.width) * c.height);
  const auto [darkest, brightest] = std::minmax_element(preview->gray.begin(), preview->gray.end());
  EXPECT_GT(*brightest - *darkest, 32);
}

// Puts one video head before the raw stream and adds no audio block. An fps of 0 makes a head that
// gives no rate.
Bytes WithoutSound(const std::string& stream, std::uint8_t fps) {
  RecordingBuilder builder;
  builder.AddVideoHead(fps).AddVideo(ReadFileBytes(stream));
  return builder.Take().bytes;
}

// Seconds are pictures over rate: 100 / 25 and 60 / 15 both give 4.0.
const FactsCase kFacts[] = {
    {"H264WithSound", Fixture("cam25/recording.h264"), core::VideoCodec::kH264, 160, 120, 25, true,
     100, 4.0},
    {"H265WithSound", Fixture("cam15/recording.h265"), core::VideoCodec::kH265, 160, 120, 15, true,
     60, 4.0},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, ProbeFacts, ::testing::ValuesIn(kFacts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Probe, SilentRecordingWithoutAHeadRateLastsAsItsStreamTimesIt) {
  ScratchDir scratch;
  const std::string path = scratch / "silent.h264";
  // 30 pictures of a 30 fps stream, behind a head that gives no frame rate: a second,
  // as the MP4 has it.
  WriteFileBytes(path, WithoutSound(Fixture("streams/h264_nob_30.h264"), 0));
  // With 0 in the head, the 30 has to come from the stream itself, at either depth.
  for (const auto depth : {core::ProbeDepth::kWhole, core::ProbeDepth::kHead}) {
    const auto facts = core::ProbeRecording(path, {.depth = depth, .cancel = {}});
    ASSERT_TRUE(facts.has_value());
    EXPECT_FALSE(facts->sound);
    EXPECT_DOUBLE_EQ(facts->frameRate, 30);
    EXPECT_EQ(facts->width, 64);
  }
  const auto facts = core::ProbeRecording(path);
  EXPECT_EQ(facts->pictures, 30u);
  EXPECT_DOUBLE_EQ(facts->Seconds(), 1.0);
  EXPECT_EQ(facts->width, 64);
}

struct RefusedCase {
  const char* name;
  std::string contents;  // empty name: no file at all
  // This flag alone decides whether a file is written: the Missing and Empty rows both have empty
  // contents but expect different causes.
  bool exists;
  core::ErrorCause cause;
};

class ProbeRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ProbeRefuses, WithTheConversionsOwnCause) {
  ScratchDir scratch;
  const std::string path = scratch / "x.h264";
  if (GetParam().exists) scratch.Write("x.h264", GetParam().contents);
  for (const auto depth : {core::ProbeDepth::kHead, core::ProbeDepth::kWhole}) {
    const auto facts = core::ProbeRecording(path, {.depth = depth, .cancel = {}});
    ASSERT_FALSE(facts.has_value());
    EXPECT_EQ(facts.error().cause, GetParam().cause);
    // The error carries the path just as the caller gave it.
    EXPECT_EQ(facts.error().path, path);
  }
  EXPECT_FALSE(core::IsRecording(path));
  EXPECT_FALSE(core::PreviewRecording(path).has_value());
}

const RefusedCase kRefused[] = {
    {"Missing", "", false, core::ErrorCause::kRecordingMissing},
    {"Empty", "", true, core::ErrorCause::kNotRecording},
    {"Text", "not a recording at all", true, core::ErrorCause::kNotRecording},
    // Far larger than the head's reach: the search gives up without reading it all.
    {"ZerosPastTheHead", std::string(5 << 20, '\0'), true, core::ErrorCause::kNotRecording},
};

INSTANTIATE_TEST_SUITE_P(Files, ProbeRefuses, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Probe, RecognisesARecordingByContent) {
  ScratchDir scratch;
  const std::string path = scratch / "export.dat";
  WriteFileBytes(path, ReadFileBytes(Fixture("cam25/recording.h264")));
  EXPECT_TRUE(core::IsRecording(path));
  EXPECT_FALSE(core::IsRecording(Fixture("cam25/video.h264")));  // no video head
}

// A carved or recovered file: junk before its head. Found in a folder exactly when a
// conversion of it by name takes it.
class JunkBeforeTheHead : public ::testing::TestWithParam<std::size_t> {};

TEST_P(JunkBeforeTheHead, TheFinderAndTheConversionAgree) {
  ScratchDir scratch;
  const std::string path = scratch / "carved.h264";
  // One repeated byte, so the only head in the file is the recording's own, right after the junk.
  Bytes bytes(GetParam(), 0x5a);
  const Bytes recording = ReadFileBytes(Fixture("cam25/recording.h264"));
  bytes.insert(bytes.end(), recording.begin(), recording.end());
  WriteFileBytes(path, bytes);
  // Worked out from the scanner's limit, not fixed per size: junk of 16773120 bytes is within if
  // 16773136 does not exceed it. A changed limit may leave the sizes below all on one side.
  const bool within = GetParam() + 16 <= core::kHeadSearchBytes;
  EXPECT_EQ(core::IsRecording(path), within);
  const auto converted =
      core::ConvertRecording({.recording = path, .output = scratch / "carved.mp4"});
  // The error is read only when there is one, as a successful result holds none.
  EXPECT_EQ(converted.has_value(), within) << (converted ? "" : DescribeForTest(converted.error()));
  if (!within) EXPECT_EQ(converted.error().cause, core::ErrorCause::kNotRecording);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JunkBeforeTheHead,
                         ::testing::Values(std::size_t{3} << 20, (std::size_t{16} << 20) - 4096,
                                           (std::size_t{18} << 20)));

// The flag is already set when the probe starts and the recording is a good one, so the refusal
// can come only from the flag.
TEST(Probe, CancelledBeforeItEnds) {
  const std::atomic<bool> cancel{true};
  const auto facts = core::ProbeRecording(Fixture("cam25/recording.h264"),
                                          {.depth = core::ProbeDepth::kWhole, .cancel = &cancel});
  ASSERT_FALSE(facts.has_value());
  EXPECT_EQ(facts.error().cause, core::ErrorCause::kCancelled);
}

}  // namespace
