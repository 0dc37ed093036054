#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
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
  std::int64_t pictures;
  std::vector<Block> blocks;
  std::vector<std::int64_t> silence;  // per block
  std::int64_t start;
  std::int64_t largestDrift;
  // Decided alike with a 10 s look-ahead (not so when the sound lags longer than it).
  bool boundedAlike = true;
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

// A second of sound after every `fps` pictures, as recorders that buffer their sound
// write it.
std::vector<Block> Bursts(int fps, int pictures) {
  std::vector<Block> blocks;
  for (int k = fps; k <= pictures; k += fps) blocks.push_back({k, 8000});
  return blocks;
}

// Behind(), but written the way a recorder with a busy writer does: now and then the
// writer stalls for up to `maxDelay` pictures, then writes what waited (in order).
// With `lagAlways`, every block comes at least that late: a lag that lasts.
// Pictures [skipFrom, skipTo] and those before `from` have no sound. No stall runs
// into the hole: sound written during it might as well belong there.
std::vector<Block> Jittered(int fps, int from, int to, int maxDelay, int skipFrom = -1,
                            int skipTo = -1, bool lagAlways = false) {
  std::vector<Block> blocks = Behind(fps, from, to, skipFrom, skipTo);
  std::uint32_t seed = 7;
  std::int64_t last = 0;
  for (Block& b : blocks) {
    seed = seed * 1664525u + 1013904223u;
    const bool nearHole = b.picturesBefore + maxDelay >= skipFrom && b.picturesBefore <= skipFrom;
    const bool stall = lagAlways || ((seed >> 28) == 0 && !nearHole);
    const std::int64_t delay = stall ? (seed >> 8) % (maxDelay + 1) : 0;
    b.picturesBefore = std::min<std::int64_t>(std::max(last, b.picturesBefore + delay), to);
    last = b.picturesBefore;
  }
  return blocks;
}

std::vector<std::int64_t> Zeros(std::size_t n, std::size_t at = 0, std::int64_t value = 0) {
  std::vector<std::int64_t> v(n);
  if (value != 0) v[at] = value;
  return v;
}

std::vector<std::int64_t> Place(AudioTimeline& timeline, const TimelineCase& c) {
  std::vector<std::int64_t> silence;
  for (const Block& b : c.blocks) {
    timeline.Add(b.picturesBefore, b.samples);
    while (auto s = timeline.Take()) silence.push_back(*s);
  }
  timeline.Finish(c.pictures);
  while (auto s = timeline.Take()) silence.push_back(*s);
  return silence;
}

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, PlacesBlocksOnThePictureClock) {
  const TimelineCase& c = GetParam();
  // A look-ahead longer than any case: decided at the end, as a whole.
  AudioTimeline timeline(c.fps, 8000, 1 << 30);
  EXPECT_EQ(Place(timeline, c), c.silence);
  EXPECT_EQ(timeline.startSample(), c.start);
  EXPECT_EQ(timeline.largestDrift(), c.largestDrift);
}

// Ten seconds of look-ahead: the same places, decided while the blocks come.
TEST_P(Timeline, SamePlacesWithABoundedLookAhead) {
  const TimelineCase& c = GetParam();
  if (!c.boundedAlike) GTEST_SKIP() << "needs the whole recording to decide";
  AudioTimeline timeline(c.fps, 8000, 80000);
  std::size_t decidedEarly = 0;
  std::vector<std::int64_t> silence;
  for (const Block& b : c.blocks) {
    timeline.Add(b.picturesBefore, b.samples);
    while (auto s = timeline.Take()) silence.push_back(*s);
  }
  decidedEarly = silence.size();
  timeline.Finish(c.pictures);
  while (auto s = timeline.Take()) silence.push_back(*s);
  EXPECT_EQ(silence, c.silence);
  EXPECT_EQ(timeline.startSample(), c.start);
  std::int64_t total = 0;
  for (const Block& b : c.blocks) total += b.samples;
  // No more than the look-ahead (and one block) is left waiting for the end.
  std::int64_t waiting = 0;
  for (std::size_t i = decidedEarly; i < c.blocks.size(); ++i) waiting += c.blocks[i].samples;
  EXPECT_LE(waiting, 80000 + 8000);
  EXPECT_EQ(timeline.endSample(),
            c.start + total + std::accumulate(silence.begin(), silence.end(), std::int64_t{0}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Timeline,
    ::testing::Values(
        TimelineCase{"BehindItsPicture", 25, 100, Behind(25, 0, 100), Zeros(100), 0, 0},
        TimelineCase{"BehindItsPicture30", 30, 90, Behind(30, 0, 90), Zeros(90), 0, 0},
        // The first block after 50 pictures: the sound starts at 2 s.
        TimelineCase{"StartsLate", 25, 100, Behind(25, 50, 100), Zeros(50), 16000, 0},
        // Pictures 201-250 lost their sound: 2 s of silence before picture 251's.
        TimelineCase{"Hole", 25, 300, Behind(25, 0, 300, 201, 250), Zeros(250, 201, 16000), 0, 0},
        // 200 ms missing is drift, left alone (the sound lags by it).
        TimelineCase{"ShortGap", 25, 30, Behind(25, 0, 30, 10, 14), Zeros(25), 0, 1600},
        // 250 ms exactly is not yet a hole; one sample more is.
        TimelineCase{"AtTheLimit", 8, 4, {{1, 1000}, {4, 1000}}, {0, 0}, 0, 2000},
        TimelineCase{"PastTheLimit", 8, 4, {{1, 1000}, {4, 999}}, {0, 2001}, 0, 0},
        // Sound ahead of the pictures stays where it is, continuous.
        TimelineCase{"Ahead", 25, 3, {{0, 8000}, {1, 320}, {2, 320}}, {0, 0, 0}, 0, 0},
        TimelineCase{"BeforeAnyPicture", 25, 1, {{0, 320}, {0, 320}}, {0, 0}, 0, 0},
        // A second of sound after every 25 pictures: continuous from 0, never late.
        TimelineCase{"Bursts", 25, 500, Bursts(25, 500), Zeros(20), 0, 0},
        TimelineCase{"BurstsCutShort", 25, 510, Bursts(25, 510), Zeros(20), 0, 0},
        TimelineCase{"Bursts12fps", 12, 240, Bursts(12, 240), Zeros(20), 0, 0},
        // Blocks up to 20 pictures late, A-law as long as the pictures: no silence.
        TimelineCase{"Jitter", 25, 1000, Jittered(25, 0, 1000, 20), Zeros(1000), 0, 0},
        // Sound written up to 20 pictures behind all the way: only the end shows that the
        // A-law is as long as the pictures, so a look-ahead shorter than the recording
        // takes the lag for a hole.
        TimelineCase{"LastingLag", 25, 1000, Jittered(25, 0, 1000, 20, -1, -1, true), Zeros(1000),
                     0, 0, false},
        // The same with a late start of 2 s and a 2 s hole: both kept exactly.
        TimelineCase{"JitterLateAndHole", 25, 1000, Jittered(25, 50, 1000, 20, 400, 449),
                     Zeros(900, 350, 16000), 16000, 0}),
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

  AudioTimeline timeline(fps, 8000, 80000);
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
    timeline.Add(before, static_cast<std::int64_t>(length));
    while (auto silence = timeline.Take()) EXPECT_EQ(*silence, 0) << "block " << blocks;
    samples += static_cast<std::int64_t>(length);
    ++blocks;
    i += 8 + length;
  }
  ASSERT_GT(blocks, 10);
  timeline.Finish(static_cast<std::int64_t>(units.size()));
  while (auto silence = timeline.Take()) EXPECT_EQ(*silence, 0);
  EXPECT_EQ(timeline.startSample(), 0);
  EXPECT_EQ(timeline.silenceSamples(), 0);
  EXPECT_EQ(timeline.endSample(), samples);
  EXPECT_LT(timeline.ToMs(-timeline.largestDrift()), 250);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTimeline, ::testing::Values("cam25", "cam15"));

}  // namespace
}  // namespace mirovex::core
