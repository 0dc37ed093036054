// The one rate a recording's pictures are timed by, chosen knowing every video head,
// the stream's own timing and the sound's length; the list's facts, the summary and the
// MP4 all say the same rate and the same length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/probe.h"
#include "core/video/frame_rate.h"
#include "shown_frames.h"
#include "sound_match.h"
#include "stream_util.h"
#include "support/describe_error.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"

namespace mirovex::testing {
namespace {

struct RuleCase {
  const char* name;
  int headFps;
  std::optional<Ratio> frameDuration;
  std::uint64_t pictures, soundSamples;
  double fps;
  core::ClockSource source;
};

class RateRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RateRule, ChoosesOneRate) {
  const RuleCase& c = GetParam();
  const core::ChosenRate chosen = core::ChooseFrameRate({.headFps = c.headFps,
                                                         .frameDuration = c.frameDuration,
                                                         .pictures = c.pictures,
                                                         .soundSamples = c.soundSamples});
  EXPECT_NEAR(chosen.fps(), c.fps, 1e-9);
  EXPECT_EQ(chosen.source, c.source);
}

constexpr Ratio k2997{1001, 30000};
constexpr Ratio k30{1, 30};

INSTANTIATE_TEST_SUITE_P(
    Table, RateRule,
    ::testing::Values(
        // The head's 30 is 30000/1001 rounded: the stream's finer clock, sound or not.
        RuleCase{"head_rounds_stream", 30, k2997, 1798, 480000, 30000.0 / 1001,
                 core::ClockSource::kStreamTiming},
        RuleCase{"head_rounds_stream_silent", 30, k2997, 1798, 0, 30000.0 / 1001,
                 core::ClockSource::kStreamTiming},
        RuleCase{"head_rounds_23976", 24, Ratio{1001, 24000}, 100, 0, 24000.0 / 1001,
                 core::ClockSource::kStreamTiming},
        RuleCase{"head_rounds_24975", 25, Ratio{1001, 25000}, 100, 0, 25000.0 / 1001,
                 core::ClockSource::kStreamTiming},
        RuleCase{"head_equals_stream", 30, k30, 30, 8000, 30, core::ClockSource::kVideoHead},
        RuleCase{"no_head", 0, k30, 30, 0, 30, core::ClockSource::kStreamTiming},
        // Disagreeing: the sound's length chooses; without sound the head.
        RuleCase{"disagree_sound_for_head", 12, k30, 540, 360000, 12,
                 core::ClockSource::kVideoHead},
        RuleCase{"disagree_sound_for_stream", 12, k30, 540, 144000, 30,
                 core::ClockSource::kStreamTiming},
        RuleCase{"disagree_silent", 12, k30, 540, 0, 12, core::ClockSource::kVideoHead},
        RuleCase{"head_only", 12, std::nullopt, 540, 0, 12, core::ClockSource::kVideoHead},
        RuleCase{"nothing", 0, std::nullopt, 540, 360000, 25, core::ClockSource::kFallback}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Recordings: the rule's rate in the MP4, its summary and the list's facts.

struct RecordingCase {
  const char* name;
  const char* fixture;
  int repeats;
  std::vector<int> heads;  // the first head, then one more after each tenth of the pictures
  int soundNum, soundDen;  // the sound laid as the pictures last at this rate; 0: none
  int fpsNum, fpsDen;      // the rate expected
};

class RecordingRate : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(RecordingRate, Mp4SummaryAndFactsAgree) {
  const RecordingCase& c = GetParam();
  Bytes stream;
  const Bytes one = FixtureStream(c.fixture);
  for (int i = 0; i < c.repeats; ++i) stream.insert(stream.end(), one.begin(), one.end());
  const std::vector<Bytes> units = AccessUnits(stream, VideoCodec::kH264);
  const auto n = static_cast<std::int64_t>(units.size());
  const std::vector<float> sound =
      c.soundNum == 0
          ? std::vector<float>{}
          : NoiseSound(static_cast<std::size_t>(n * kSoundRate * c.soundDen / c.soundNum));

  RecordingBuilder builder;
  builder.AddVideoHead(static_cast<std::uint8_t>(c.heads.front()));
  std::size_t nextHead = 1;
  for (std::int64_t k = 0; k < n; ++k) {
    if (nextHead < c.heads.size() && k == n * static_cast<std::int64_t>(nextHead) / 10)
      builder.AddVideoHead(static_cast<std::uint8_t>(c.heads[nextHead++]));
    builder.AddVideo(units[static_cast<std::size_t>(k)]);
    Bytes alaw;
    for (std::int64_t t = k * kSoundRate * c.soundDen / std::max(c.soundNum, 1);
         t < (k + 1) * kSoundRate * c.soundDen / std::max(c.soundNum, 1) &&
         t < static_cast<std::int64_t>(sound.size());
         ++t)
      alaw.push_back(ToAlaw(sound[static_cast<std::size_t>(t)]));
    builder.AddAudio(alaw);
  }
  ScratchDir dir;
  const std::string path = dir / "cam.h264";
  WriteFileBytes(path, builder.recording().bytes);

  const double fps = static_cast<double>(c.fpsNum) / c.fpsDen;
  const double seconds = static_cast<double>(n) / fps;
  const auto result = core::ConvertRecording({.recording = path, .output = dir / "cam.mp4"});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_NEAR(result->frameRate, fps, 1e-9);

  // Every picture shown at its own time: at the end of a minute at 29.97, a head's 30
  // would put the last ones two pictures early.
  const ShownVideo shown = DecodeShown(dir / "cam.mp4");
  ASSERT_EQ(static_cast<std::int64_t>(shown.seconds.size()), n);
  for (std::int64_t k : {std::int64_t{1}, n / 2, n - 1})
    EXPECT_NEAR(shown.seconds[static_cast<std::size_t>(k)], static_cast<double>(k) / fps, 1e-4)
        << k;
  if (!sound.empty()) {
    // The sound as long as the pictures, within one picture.
    const double heard = static_cast<double>(DecodeSound(dir / "cam.mp4").size()) / kSoundRate;
    EXPECT_NEAR(heard, seconds, 1 / fps);
  }

  const auto facts = core::ProbeRecording(path);
  ASSERT_TRUE(facts) << DescribeForTest(facts.error());
  EXPECT_NEAR(facts->frameRate, fps, 1e-9);
  EXPECT_NEAR(facts->Seconds(), seconds, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, RecordingRate,
    ::testing::Values(
        // A minute at 29.97 under a head of 30, its sound as long as 29.97 makes it.
        RecordingCase{
            "minute_2997_head_30", "h264_b2_2997.h264", 30, {30}, 30000, 1001, 30000, 1001},
        RecordingCase{"head_0_stream_30", "h264_nob_30.h264", 1, {0}, 0, 0, 30, 1},
        RecordingCase{"head_0_stream_30_with_sound", "h264_nob_30.h264", 2, {0}, 30, 1, 30, 1},
        // A later head gives the rate the first does not; it disagrees with the stream's
        // 30, and the sound laid at 12 fps says the head is right.
        RecordingCase{"later_head_12_with_sound", "h264_nob_30.h264", 2, {0, 12}, 12, 1, 12, 1},
        RecordingCase{"later_head_12_silent", "h264_nob_30.h264", 2, {0, 12}, 0, 0, 12, 1},
        RecordingCase{"first_head_31_then_20", "h264_nob_30.h264", 2, {31, 20}, 20, 1, 20, 1},
        // A head of 25 over a stream of 30 whose sound lasts as 30 makes it.
        RecordingCase{"head_25_sound_for_stream", "h264_nob_30.h264", 2, {25}, 30, 1, 30, 1}),
    [](const ::testing::TestParamInfo<RecordingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mirovex::testing
