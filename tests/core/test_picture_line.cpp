// Pictures of clips and joins put on one time line: shown without a gap across a
// seam, decode times rising by a frame per picture and never after presentation, the
// first picture kept a sync sample, held until the start is settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/video/picture_line.h"

namespace mirovex::testing {
namespace {

using core::PictureLine;

struct Recording {
  std::vector<std::int64_t> ranks;  // decode order
  int delay;                        // its clock's reorder depth
  std::int64_t frameOffset = 0;
  std::vector<bool> randomAccess = {};  // empty: only the first
};

struct Written {
  std::int64_t pts, dts;
  bool key;
};

constexpr std::int64_t kTicks = 2;

// Pushes the recordings' pictures of `size` bytes as their clocks time them; returns what
// is written, in order, with each picture's pts identifying it. `mostHeld`: the most bytes
// held at once.
std::vector<Written> Feed(PictureLine& line, const std::vector<Recording>& recordings,
                          std::size_t size = 1, std::size_t* mostHeld = nullptr) {
  std::vector<Written> out;
  const std::vector<std::uint8_t> bytes(size);
  std::size_t held = 0;
  for (const Recording& r : recordings) {
    line.StartRecording(r.frameOffset);
    for (std::size_t i = 0; i < r.ranks.size(); ++i) {
      const bool ra = r.randomAccess.empty() ? i == 0 : r.randomAccess[i];
      const PacketTimes times{(r.ranks[i] + r.frameOffset) * kTicks,
                              (static_cast<std::int64_t>(i) - r.delay + r.frameOffset) * kTicks,
                              kTicks};
      const auto step = line.Push(bytes, ra, ra, times);
      if (step == PictureLine::Step::kWrite)
        out.push_back({line.times().pts, line.times().dts, line.key()});
      if (step == PictureLine::Step::kHeld) held += size;
      if (mostHeld) *mostHeld = std::max(*mostHeld, held);
      if (ra && step == PictureLine::Step::kHeld) held = size;  // a restart drops the rest
      for (const auto& picture : line.TakeHeld()) {
        out.push_back({picture.times.pts, picture.times.dts, picture.key});
        held = 0;
      }
    }
  }
  return out;
}

void ExpectValidTimes(const std::vector<Written>& out) {
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(out.front().key);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_LE(out[i].dts, out[i].pts) << i;
    if (i > 0) {
      EXPECT_EQ(out[i].dts - out[i - 1].dts, kTicks) << i;
    }
  }
}

std::vector<std::int64_t> ShownPts(const std::vector<Written>& out) {
  std::vector<std::int64_t> pts;
  for (const Written& w : out) pts.push_back(w.pts / kTicks);
  std::sort(pts.begin(), pts.end());
  return pts;
}

const std::vector<std::int64_t> kB{0, 3, 1, 2, 6, 4, 5, 7};  // depth 2

TEST(PictureLine, JoinIsContinuousAndDecodeTimesRiseWhenTheDepthGrows) {
  // The first recording does not reorder, the second does: without room for the second
  // one's depth, its first decode times would fall behind the first's last.
  PictureLine line({0, {}}, kTicks, 2);
  const auto out = Feed(line, {{{0, 1, 2, 3}, 0}, {kB, 2, 3}});
  ExpectValidTimes(out);
  EXPECT_EQ(ShownPts(out), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(line.shown(), 12);
  EXPECT_EQ(line.editMediaTime(), -out.front().dts);
  // The second recording's clock is moved so its first picture follows the first's last,
  // past the three pictures no decoder could show before it.
  EXPECT_EQ(line.shift(), 4 - 3);
}

TEST(PictureLine, ClipHoldsUntilSettledAndHidesWhatLiesOutside) {
  // From 4 up to 6: I0 is the start, P6 is kept after the end for B4 and B5.
  PictureLine line({4, 6}, kTicks, 0);
  const auto out = Feed(line, {{kB, 2}});
  ExpectValidTimes(out);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out.front().pts, -4 * kTicks);
  EXPECT_TRUE(line.complete());
  EXPECT_EQ(line.shown(), 2);
  EXPECT_EQ(line.editDuration(), 2 * kTicks);
  // The edit starts at the picture shown first: pts 0, on the media time line whose 0
  // is the first decode time.
  EXPECT_EQ(line.editMediaTime(), -out.front().dts);
}

TEST(PictureLine, ALaterStartDropsWhatWasHeldAndStartsWithASyncSample) {
  std::vector<bool> ra(10, false);
  ra[0] = ra[5] = true;
  PictureLine line({7, 9}, kTicks, 0);
  const auto out = Feed(line, {{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 0, ra}});
  ExpectValidTimes(out);
  ASSERT_EQ(out.size(), 4u);  // 5 to 8
  EXPECT_EQ(out.front().pts, -2 * kTicks);
  EXPECT_EQ(out.front().dts, -2 * kTicks);
}

TEST(PictureLine, RangeCountsFromTheFirstPictureShown) {
  // Three pictures left out before the first a decoder starts from: their time is not
  // part of the range.
  PictureLine line({1, 3}, kTicks, 0);
  const auto out = Feed(line, {{{0, 1, 2, 3, 4}, 0, 3}});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(line.firstShown(), 4);
  EXPECT_EQ(ShownPts(out), (std::vector<std::int64_t>{-1, 0, 1}));
}

// A start whose pictures up to the range outgrow the bytes a line may hold is made final:
// its pictures go out hidden, and the range is shown as without the bound.
struct HeldCase {
  const char* name;
  std::vector<std::int64_t> ranks;
  std::vector<bool> randomAccess;
  core::FrameRange range;
  std::int64_t firstKept;  // rank of the first picture written, bounded and unbounded
  std::int64_t firstKeptUnbounded;
};

class PictureLineHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(PictureLineHeld, BoundedStartShowsTheSameRange) {
  const HeldCase& c = GetParam();
  constexpr std::size_t kSize = 10;
  constexpr std::size_t kLimit = 35;  // three pictures and a half
  const Recording recording{c.ranks, 0, 0, c.randomAccess};

  PictureLine unbounded(c.range, kTicks, 2);
  const auto whole = Feed(unbounded, {recording}, kSize);
  std::size_t mostHeld = 0;
  PictureLine bounded(c.range, kTicks, 2, kLimit);
  const auto out = Feed(bounded, {recording}, kSize, &mostHeld);

  ExpectValidTimes(out);
  EXPECT_LE(mostHeld, kLimit + kSize);
  EXPECT_EQ(out.front().pts / kTicks, c.firstKept - c.range.from);
  EXPECT_EQ(whole.front().pts / kTicks, c.firstKeptUnbounded - c.range.from);
  // The same pictures shown: those at 0 and on, up to the same end.
  auto shown = [](const std::vector<Written>& w) {
    std::vector<std::int64_t> pts = ShownPts(w);
    std::erase_if(pts, [](std::int64_t p) { return p < 0; });
    return pts;
  };
  EXPECT_EQ(shown(out), shown(whole));
  EXPECT_EQ(bounded.shown(), unbounded.shown());
  EXPECT_EQ(bounded.editDuration(), unbounded.editDuration());
  EXPECT_EQ(bounded.editMediaTime(), -out.front().dts);
  EXPECT_EQ(bounded.complete(), unbounded.complete());
}

std::vector<bool> AccessAt(std::size_t n, std::initializer_list<std::size_t> at) {
  std::vector<bool> ra(n, false);
  for (std::size_t i : at) ra[i] = true;
  return ra;
}

const std::vector<std::int64_t> kTwelve{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::vector<std::int64_t> kBTwice{0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 10, 11};

INSTANTIATE_TEST_SUITE_P(
    Starts, PictureLineHeld,
    ::testing::Values(
        // No random-access picture after the first: all of them are needed anyway.
        HeldCase{"one_start", kTwelve, AccessAt(12, {0}), {8, 10}, 0, 0},
        // A later start before the range is passed over once the first is final.
        HeldCase{"later_start_passed_over", kTwelve, AccessAt(12, {0, 6}), {8, 10}, 0, 6},
        // A later start before the bound is reached still replaces the first.
        HeldCase{"later_start_within_bound", kTwelve, AccessAt(12, {0, 2}), {4, 6}, 2, 2},
        // B pictures: those after the end that shown ones need are kept as before.
        HeldCase{"b_pictures", kBTwice, AccessAt(12, {0, 4}), {8, 10}, 0, 6}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mirovex::testing
