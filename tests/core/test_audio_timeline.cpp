#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/audio/audio_timeline.h"
#include "support/recording_builder.h"
#include "support/test_files.h"

namespace mirovex::core {
namespace {

struct Block {
  std::int64_t picturesBefore;
  std::int64_t samples;
};

struct TimelineCase {
  const char* name;
  int fps;
  std::vector<Block> blocks;
  std::vector<std::int64_t> silence;  // per block
  std::int64_t start;
  std::int64_t largestDrift;
};

// Sound written behind each picture: the block after picture k holds picture k's sound.
std::vector<Block> Behind(int fps, int from, int to, int skipFrom = -1, int skipTo = -1) {
  std::vector<Block> blocks;
  for (int k = from; k < to; ++k) {
    if (k >= skipFrom && k <= skipTo) continue;
    blocks.push_back({k + 1, 8000 * (k + 1) / fps - 8000 * k / fps});
  }
  return blocks;
}

std::vector<std::int64_t> Zeros(std::size_t n, std::size_t at = 0, std::int64_t value = 0) {
  std::vector<std::int64_t> v(n);
  if (value != 0) v[at] = value;
  return v;
}

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, PlacesBlocksOnThePictureClock) {
  const TimelineCase& c = GetParam();
  AudioTimeline timeline(c.fps);
  std::vector<std::int64_t> silence;
  for (const Block& b : c.blocks) silence.push_back(timeline.Add(b.picturesBefore, b.samples));
  EXPECT_EQ(silence, c.silence);
  EXPECT_EQ(timeline.startSample(), c.start);
  EXPECT_EQ(timeline.largestDrift(), c.largestDrift);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Timeline,
    ::testing::Values(
        TimelineCase{"BehindItsPicture", 25, Behind(25, 0, 100), Zeros(100), 0, 0},
        TimelineCase{"BehindItsPicture30", 30, Behind(30, 0, 90), Zeros(90), 0, 0},
        // The first block after 50 pictures: the sound starts at 2 s.
        TimelineCase{"StartsLate", 25, Behind(25, 50, 100), Zeros(50), 16000, 0},
        // Pictures 201-250 lost their sound: 2 s of silence before picture 251's.
        TimelineCase{"Hole", 25, Behind(25, 0, 300, 201, 250), Zeros(250, 201, 16000), 0, 0},
        // 200 ms missing is drift, left alone (the sound lags by it).
        TimelineCase{"ShortGap", 25, Behind(25, 0, 30, 10, 14), Zeros(25), 0, 1600},
        // 250 ms exactly is not yet a hole; one sample more is.
        TimelineCase{"AtTheLimit", 8, {{1, 1000}, {4, 1000}}, {0, 0}, 0, 2000},
        TimelineCase{"PastTheLimit", 8, {{1, 999}, {4, 1000}}, {0, 2001}, 0, 0},
        // Sound ahead of the pictures stays where it is, continuous.
        TimelineCase{"Ahead", 25, {{0, 8000}, {1, 320}, {2, 320}}, {0, 0, 0}, 0, -8000},
        TimelineCase{"BeforeAnyPicture", 25, {{0, 320}, {0, 320}}, {0, 0}, 0, -320}),
    [](const auto& info) { return std::string(info.param.name); });

// The committed recordings carry each picture's sound just ahead of it, plus stray
// early blocks: they keep exactly today's sound (start at 0, no silence).
class FixtureTimeline : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureTimeline, KeepsTodaysSound) {
  const std::string dir = testing::FixturePath(GetParam());
  const bool h265 = std::string(GetParam()) == "cam15";
  const std::string ext = h265 ? ".h265" : ".h264";
  const auto recording = testing::ReadFileBytes(dir + "/recording" + ext);
  const auto video = testing::ReadFileBytes(dir + "/video" + ext);
  const auto units = testing::AccessUnitOffsets(
      video, h265 ? testing::VideoCodec::kH265 : testing::VideoCodec::kH264);
  const int fps = recording[5];

  AudioTimeline timeline(fps);
  std::size_t videoBytes = 1;  // the video head stands for the leading zero
  std::int64_t samples = 0;
  int blocks = 0;
  for (std::size_t i = testing::kVideoHeadSize; i < recording.size();) {
    const bool head = i + 8 <= recording.size() && recording[i] == 0 && recording[i + 1] == 0 &&
                      recording[i + 2] == 1 && recording[i + 3] == 0xFA && recording[i + 4] == 0x0E;
    if (!head) {
      ++videoBytes;
      ++i;
      continue;
    }
    const std::size_t length = recording[i + 6] | (recording[i + 7] << 8);
    const auto before = std::lower_bound(units.begin(), units.end(), videoBytes) - units.begin();
    EXPECT_EQ(timeline.Add(before, static_cast<std::int64_t>(length)), 0) << "block " << blocks;
    samples += static_cast<std::int64_t>(length);
    ++blocks;
    i += 8 + length;
  }
  ASSERT_GT(blocks, 10);
  EXPECT_EQ(timeline.startSample(), 0);
  EXPECT_EQ(timeline.silenceSamples(), 0);
  EXPECT_EQ(timeline.endSample(), samples);
  EXPECT_LT(timeline.ToMs(-timeline.largestDrift()), 250);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTimeline, ::testing::Values("cam25", "cam15"));

}  // namespace
}  // namespace mirovex::core
