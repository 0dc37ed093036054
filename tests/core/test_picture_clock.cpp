/*
 * Checks the clock that turns picture order counts (POCs), pushed in decode order, into
 * presentation and decode times counted in pictures. RunClock drives it the way a stream would,
 * popping whatever is ready after each push and the rest after Finish. The table compares exact
 * times for known orders and awkward ones, and a random test checks the rules that hold for any
 * input. The last test covers the time base that gives such counts a length in seconds.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/video/picture_clock.h"

namespace mirovex::core {
namespace {

using Poc = std::optional<std::int64_t>;

// One stream in decode order. An empty POC is an unknown one, and an empty `declared` leaves the
// clock to find the reorder depth itself. `delay` is how far decode times start below zero:
// picture i has dts i - delay.
struct ClockCase {
  const char* name;
  std::optional<int> declared;
  std::vector<Poc> pocs;
  std::vector<bool> periods;  // empty: only the first picture starts one
  std::vector<std::int64_t> pts;
  int delay;
  std::vector<bool> fallback;  // empty: none
};

std::vector<PictureTiming> RunClock(const ClockCase& c, std::size_t* mostHeld = nullptr) {
  PictureClock clock(c.declared);
  std::vector<PictureTiming> out;
  for (std::size_t i = 0; i < c.pocs.size(); ++i) {
    clock.Push(c.pocs[i], c.periods.empty() ? i == 0 : c.periods[i]);
    // Measured before popping, so the picture just pushed is included.
    if (mostHeld) *mostHeld = std::max(*mostHeld, clock.held());
    while (auto t = clock.Pop()) out.push_back(*t);
  }
  // Without Finish, pictures still waiting for a possible earlier one would never come out.
  clock.Finish();
  while (auto t = clock.Pop()) out.push_back(*t);
  EXPECT_EQ(clock.held(), 0u);
  return out;
}

// POC 1000, then 1, 2, 3 ... : the first picture waits until the limit.
std::vector<Poc> Overtaken() {
  std::vector<Poc> pocs{1000};
  for (int i = 1; i < 100; ++i) pocs.push_back(i);
  return pocs;
}
std::vector<std::int64_t> OvertakenPts() {
  // Pictures 1..k are shown before the first, which is forced out when 65 are held.
  const std::int64_t shownFirst = PictureClock::kMaxHeld;
  // The first picture takes the slot at which it is forced out. If the limit is 64, pictures 1 to
  // 64 get 0 to 63, the first gets 64, and from 65 on each picture's time equals its index.
  std::vector<std::int64_t> pts{shownFirst};
  for (std::int64_t i = 1; i < 100; ++i) pts.push_back(i <= shownFirst ? i - 1 : i);
  return pts;
}
std::vector<bool> OvertakenFallback() {
  std::vector<bool> fallback(100);
  fallback[0] = true;
  return fallback;
}

class Clock : public ::testing::TestWithParam<ClockCase> {};

// Presentation times are ranks, not POCs: 0, 8, 4, 2, 6 become 0, 4, 2, 1, 3. The fourth picture,
// at rank 1, has dts 3 - 2 = 1, so a delay of 2 is the least that keeps pts from falling below
// dts.
TEST_P(Clock, GivesRanksAndRisingDecodeTimes) {
  const ClockCase& c = GetParam();
  const auto times = RunClock(c);
  ASSERT_EQ(times.size(), c.pocs.size());
  std::vector<std::int64_t> pts;
  std::vector<bool> fallback;
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(times[i].dts, static_cast<std::int64_t>(i) - c.delay);
    pts.push_back(times[i].pts);
    fallback.push_back(times[i].fallback);
  }
  EXPECT_EQ(pts, c.pts);
  // An empty list in the case stands for no fallback at all, so it is widened to one false per
  // picture.
  EXPECT_EQ(fallback, c.fallback.empty() ? std::vector<bool>(c.pocs.size()) : c.fallback);
}

// In DeclaredTooSmall a depth of 1 lets POC 6 out at time 1 before POC 2 arrives; 2 and 4 then
// take the next free times, 2 and 3, and are marked as fallback. DeclaredOverTheCap asks for 40
// but is delayed by kMaxDepth only.
INSTANTIATE_TEST_SUITE_P(
    Cases, Clock,
    ::testing::Values(
        ClockCase{"NoReorder", 0, {0, 2, 4, 6}, {}, {0, 1, 2, 3}, 0, {}},
        // I P B B: the B pictures are shown first.
        ClockCase{"TwoBFrames", 2, {0, 6, 2, 4, 12, 8, 10}, {}, {0, 3, 1, 2, 6, 4, 5}, 2, {}},
        ClockCase{"Pyramid", 2, {0, 8, 4, 2, 6}, {}, {0, 4, 2, 1, 3}, 2, {}},
        // Undeclared: the clock takes the depth the pictures need.
        ClockCase{"ProbedPyramid", std::nullopt, {0, 8, 4, 2, 6}, {}, {0, 4, 2, 1, 3}, 2, {}},
        ClockCase{"ProbedNone", std::nullopt, {0, 2, 4, 6, 8}, {}, {0, 1, 2, 3, 4}, 0, {}},
        // A new period shows everything before it first, whatever the POCs.
        ClockCase{"Periods",
                  2,
                  {0, 6, 2, 4, 0, 4, 2},
                  {true, false, false, false, true, false, false},
                  {0, 3, 1, 2, 4, 6, 5},
                  2,
                  {}},
        // Unknown POCs are shown where decoded; the others keep their order.
        ClockCase{"UnknownPoc",
                  2,
                  {0, 6, std::nullopt, 4, 12, 8, 10},
                  {},
                  {0, 1, 2, 3, 6, 4, 5},
                  2,
                  {false, false, true, true, false, false, false}},
        ClockCase{"AllUnknown",
                  2,
                  {std::nullopt, std::nullopt, std::nullopt},
                  {},
                  {0, 1, 2},
                  2,
                  {true, true, true}},
        // A stream reordering more than it declares: late pictures are shown next.
        ClockCase{"DeclaredTooSmall",
                  1,
                  {0, 8, 6, 2, 4},
                  {},
                  {0, 4, 1, 2, 3},
                  1,
                  {false, false, false, true, true}},
        // One picture that every later one overtakes is not held for ever.
        ClockCase{"OvertakenForEver", 1, Overtaken(), {}, OvertakenPts(), 1, OvertakenFallback()},
        ClockCase{
            "DuplicatePoc", 0, {0, 2, 2, 4}, {}, {0, 1, 2, 3}, 0, {false, false, true, false}},
        ClockCase{"DeclaredOverTheCap", 40, {0, 1}, {}, {0, 1}, PictureClock::kMaxDepth, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Clock, RandomPocsNeverBreakTheRules) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    ClockCase c{"random", std::nullopt, {}, {}, {}, 0, {}};
    // Half the rounds declare a depth from 0 to 19 with no regard to the POCs, so it is often too
    // small or too large.
    if (rng() % 2) c.declared = static_cast<int>(rng() % 20);
    const std::size_t n = rng() % 80;
    for (std::size_t i = 0; i < n; ++i) {
      if (rng() % 10 == 0) {
        c.pocs.push_back(std::nullopt);
      } else {
        // Cast before subtracting, or the unsigned value would wrap instead of reaching -16. With
        // only 64 values, duplicates are common.
        c.pocs.push_back(static_cast<std::int64_t>(rng() % 64) - 16);
      }
      c.periods.push_back(rng() % 15 == 0);
    }
    std::size_t mostHeld = 0;
    const auto times = RunClock(c, &mostHeld);
    ASSERT_EQ(times.size(), n);
    std::set<std::int64_t> pts;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(times[i].decodeIndex, static_cast<std::int64_t>(i));
      if (i > 0) EXPECT_EQ(times[i].dts, times[i - 1].dts + 1);
      EXPECT_GE(times[i].pts, times[i].dts);
      pts.insert(times[i].pts);
    }
    // No two pictures may share a presentation time; with the largest at n - 1, late or unknown
    // pictures leave no gap at the end.
    EXPECT_EQ(pts.size(), n);
    // An empty stream is a valid round, and its set has no last element to read.
    if (n > 0) EXPECT_EQ(*pts.rbegin(), static_cast<std::int64_t>(n) - 1);
    // One over the limit, because RunClock counts before it pops.
    EXPECT_LE(mostHeld, PictureClock::kMaxHeld + 1);
  }
}

TEST(FrameTimeBase, FramesLastExactlyOneOverTheRate) {
  for (int fps : {30, 25, 15, 12, 1}) {
    for (int multiple : {1, 2, 512}) {
      // Multiplied out to stay in whole numbers: at 25 fps, 512 ticks of 1/12800 fit because 512 *
      // 1 * 25 = 12800. A rounded base would let times drift over a long recording.
      const FrameTimeBase base = MakeFrameTimeBase(fps, multiple);
      // ticksPerFrame * num / den == 1 / fps exactly.
      EXPECT_EQ(static_cast<std::int64_t>(base.ticksPerFrame) * base.num * fps, base.den)
          << fps << " " << multiple;
    }
  }
}

}  // namespace
}  // namespace mirovex::core
