/*
 * Tests the arithmetic and the decisions behind muxing as plain functions, without opening any
 * media file. Frame index, frame rate and time base go in, and packet times come out or are
 * refused; a separate rule picks the input whose packet is written next. The tables hold exact
 * integers, so they fix the rounding as well as the general result. The last test covers how the
 * output file is named after its start time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <vector>

#include "reference/mux_rules.h"

namespace {

using mirovex::ChooseNextInput;
using mirovex::MuxInput;
using mirovex::PacketTimes;
using mirovex::Ratio;
using mirovex::SynthesisePacketTimes;

struct SynthesisCase {
  // Becomes part of the test name, so only letters, digits and underscores will do.
  const char* name;
  Ratio frameRate;
  Ratio timeBase;
  std::vector<std::int64_t> pts;  // of frames 0, 1, 2, ...
  // The same for each frame, even where rounding makes two neighbouring times differ by one tick
  // more or less.
  std::int64_t duration;
};

class SynthesisTest : public ::testing::TestWithParam<SynthesisCase> {};

// The frame length is first cut to whole microseconds and only then turned into ticks. At 30 fps
// that is 33333 us, or 39999.6 ticks of 1/1200000 s, cut to 39999. Times come from the frame index
// and are not summed up: frame 3 is 99999 us, or 119998.8 ticks, giving 119998, whereas three
// times 39999 would give 119997.
TEST_P(SynthesisTest, GivesTheFrameGridOfWholeMicroseconds) {
  const SynthesisCase& c = GetParam();
  for (std::size_t i = 0; i < c.pts.size(); ++i) {
    const std::optional<PacketTimes> times =
        SynthesisePacketTimes(c.frameRate, c.timeBase, static_cast<std::int64_t>(i));
    ASSERT_TRUE(times.has_value()) << "frame " << i;
    EXPECT_EQ(times->pts, c.pts[i]) << "frame " << i;
    // Decode and display times are equal, as the synthesised grid knows no reordered frames.
    EXPECT_EQ(times->dts, c.pts[i]) << "frame " << i;
    EXPECT_EQ(times->duration, c.duration) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SynthesisTest,
    ::testing::Values(
        // 40000 / 0.8333333333333334 rounds to 48000 in double; wider precision would
        // truncate to 47999.
        SynthesisCase{"fps25_tb1200000", {25, 1}, {1, 1200000}, {0, 48000, 96000, 144000}, 48000},
        SynthesisCase{"fps25_tb90000", {25, 1}, {1, 90000}, {0, 3599, 7199, 10799, 14399}, 3599},
        SynthesisCase{
            "fps30_tb1200000", {30, 1}, {1, 1200000}, {0, 39999, 79999, 119998, 159998}, 39999},
        SynthesisCase{"fps15_tb1200000", {15, 1}, {1, 1200000}, {0, 79999, 159998, 239997}, 79999},
        SynthesisCase{"fps1_tb1200000", {1, 1}, {1, 1200000}, {0, 1200000, 2400000}, 1200000},
        // Unusable rates stamp as 25 fps instead of dividing by zero.
        SynthesisCase{"zero_num", {0, 1}, {1, 1200000}, {0, 48000, 96000}, 48000},
        SynthesisCase{"zero_den", {25, 0}, {1, 1200000}, {0, 48000, 96000}, 48000},
        SynthesisCase{"zero_both", {0, 0}, {1, 90000}, {0, 3599, 7199}, 3599},
        SynthesisCase{"negative", {-25, 1}, {1, 1200000}, {0, 48000, 96000}, 48000},
        // Over a million frames a second would give every frame the same time.
        SynthesisCase{"beyond_microseconds", {2000000, 1}, {1, 1200000}, {0, 48000}, 48000}),
    [](const ::testing::TestParamInfo<SynthesisCase>& info) { return info.param.name; });

TEST(Synthesis, FallsBackWhenTheRateOverflowsTheTimeline) {
  // One frame every 2^31 seconds: the elapsed microseconds of a late frame no longer
  // fit in 64 bits, so the fallback rate is used rather than wrapping around.
  const Ratio slowest{1, std::numeric_limits<std::int32_t>::max()};
  // With a tick that binary floating point holds exactly, the results below depend on the rule
  // under test and not on rounding noise.
  const Ratio exactTicks{1, 1 << 20};  // 0.95367431640625 us, exact in binary
  const std::int64_t lateFrame = 1'000'000;
  const std::optional<PacketTimes> late = SynthesisePacketTimes(slowest, exactTicks, lateFrame);
  ASSERT_TRUE(late.has_value());
  // At the fallback of 25 fps, frame 1,000,000 lies at 40,000,000,000 us; multiplied by 1.048576
  // ticks per microsecond, that is 41943040000.
  EXPECT_EQ(late->pts, 41943040000);  // 40 ms frames
  EXPECT_EQ(late->duration, 41943);

  // An early frame of the same stream still fits and keeps its own rate.
  const std::optional<PacketTimes> early = SynthesisePacketTimes(slowest, exactTicks, 1);
  ASSERT_TRUE(early.has_value());
  // About 2.147e15 us times 1.048576 is roughly 2.25e15 ticks, which only the stream's own slow
  // rate can produce. The choice of rate is therefore made for each frame, not once for the
  // stream.
  EXPECT_GT(early->duration, std::int64_t{2000000000000000});
  EXPECT_EQ(early->pts, early->duration);
}

// A bad frame rate has a fallback, but a bad time base has none: without a tick length no time can
// be expressed, so the result is empty.
TEST(Synthesis, RefusesATimeBaseWithoutAValue) {
  EXPECT_FALSE(SynthesisePacketTimes({25, 1}, {0, 1}, 3).has_value());
  EXPECT_FALSE(SynthesisePacketTimes({25, 1}, {1, 0}, 3).has_value());
  EXPECT_FALSE(SynthesisePacketTimes({25, 1}, {-1, 90000}, 3).has_value());
}

TEST(Synthesis, RefusesTimesBeyondSixtyFourBits) {
  // Picosecond-sized ticks (1/2^31 s would be ~466 ps) with frame counts near the
  // counter's end: no rate gives a representable time.
  const Ratio tinyTicks{1, std::numeric_limits<std::int32_t>::max()};
  // 2^60 frames of one second overflow 64-bit microseconds, and so do 2^60 frames of 40 ms at the
  // fallback rate, about 4.6e22 us.
  EXPECT_FALSE(SynthesisePacketTimes({1, 1}, tinyTicks, std::int64_t{1} << 60).has_value());
}

// Rates outside the range become 0, meaning no usable rate, and are not clamped: 31 gives 0 rather
// than 30.
TEST(FrameRate, OnlyOneToThirtyCounts) {
  EXPECT_EQ(mirovex::UsableFrameRate(0), 0);
  EXPECT_EQ(mirovex::UsableFrameRate(-5), 0);
  EXPECT_EQ(mirovex::UsableFrameRate(31), 0);
  EXPECT_EQ(mirovex::UsableFrameRate(1), 1);
  EXPECT_EQ(mirovex::UsableFrameRate(15), 15);
  EXPECT_EQ(mirovex::UsableFrameRate(30), 30);
}

struct ChoiceCase {
  const char* name;
  bool withAudio;
  bool videoEnded;
  bool audioEnded;
  // Sign of the comparison of the next packet times: negative if video comes first, 0 for a tie,
  // positive if audio comes first.
  int videoVsAudio;
  MuxInput expected;
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// The comparison counts only while both inputs are live. Without audio, or once one input has
// ended, the other is taken whatever the sign says, and kNone ends the loop when nothing is left.
// A tie goes to video.
TEST_P(ChoiceTest, PicksTheEarlierLiveInput) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(ChooseNextInput(c.withAudio, c.videoEnded, c.audioEnded, c.videoVsAudio), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChoiceTest,
    ::testing::Values(ChoiceCase{"no_audio", false, false, false, 1, MuxInput::kVideo},
                      ChoiceCase{"no_audio_video_ended", false, true, false, 0, MuxInput::kNone},
                      ChoiceCase{"tie_video_first", true, false, false, 0, MuxInput::kVideo},
                      ChoiceCase{"video_earlier", true, false, false, -1, MuxInput::kVideo},
                      ChoiceCase{"video_later", true, false, false, 1, MuxInput::kAudio},
                      ChoiceCase{"audio_ended_video_later", true, false, true, 1, MuxInput::kVideo},
                      ChoiceCase{"video_ended_video_earlier", true, true, false, -1,
                                 MuxInput::kAudio},
                      ChoiceCase{"both_ended", true, true, true, 0, MuxInput::kNone}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(OutputPath, NamesTheFileAfterTheLocalTime) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so 4 is May, printed as "05".
  local.tm_year = 2017 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 3;
  local.tm_hour = 14;
  local.tm_min = 5;
  local.tm_sec = 9;
  // Lets mktime work out whether daylight saving applies. As the name is formatted in local time
  // too, the expected text holds in whatever zone the test runs.
  local.tm_isdst = -1;
  const std::time_t start = std::mktime(&local);
  EXPECT_EQ(mirovex::Mp4OutputPath("/video", start, 0), "/video/2017-05-03-14-05-09.mp4");
  // A number above 0 is added as a suffix, which keeps names apart when the time is the same; 0
  // adds nothing.
  EXPECT_EQ(mirovex::Mp4OutputPath("/video", start, 2), "/video/2017-05-03-14-05-09-2.mp4");
  // One separator is added whatever the folder ends with.
  EXPECT_EQ(mirovex::Mp4OutputPath("/video/", start, 0), "/video//2017-05-03-14-05-09.mp4");
}

}  // namespace
