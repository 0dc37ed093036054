// Which pictures a part of a stream needs: from the last random-access picture at or
// before its first picture, up to the last picture a shown one needs, in decode order.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/video/clip_plan.h"

namespace mirovex::testing {
namespace {

using core::FrameRange;
using core::PlannedPicture;

struct PlanCase {
  const char* name;
  std::vector<std::int64_t> ranks;     // presentation ranks, in decode order
  std::set<std::size_t> randomAccess;  // decode indices
  FrameRange range;
  std::set<std::size_t> kept;  // empty: no picture in the range
  std::int64_t shown = 0;
};

std::vector<PlannedPicture> Pictures(const PlanCase& c) {
  std::vector<PlannedPicture> out;
  for (std::size_t i = 0; i < c.ranks.size(); ++i)
    out.push_back({c.randomAccess.contains(i), c.ranks[i]});
  return out;
}

// Decode order with two B pictures between anchors, an open GOP at rank 9 (its two
// leading B pictures refer to P6):
//   decode  0  1  2  3  4  5  6  7  8  9 10 11 12
//   rank    0  3  1  2  6  4  5  9  7  8 12 10 11
const std::vector<std::int64_t> kBFrames{0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, KeepsWhatTheShownPicturesNeed) {
  const PlanCase& c = GetParam();
  const auto plan = core::PlanClip(Pictures(c), c.range);
  if (c.kept.empty()) {
    EXPECT_FALSE(plan);
    return;
  }
  ASSERT_TRUE(plan);
  std::set<std::size_t> kept;
  for (std::size_t i = 0; i < plan->keep.size(); ++i)
    if (plan->keep[i]) kept.insert(i);
  EXPECT_EQ(kept, c.kept);
  EXPECT_EQ(plan->firstShown, std::max<std::int64_t>(c.range.from, 0));
  EXPECT_EQ(plan->shown, c.shown);
  // The first picture kept is one a decoder can start from.
  EXPECT_TRUE(c.randomAccess.contains(*kept.begin()));
}

std::vector<std::int64_t> Iota(std::int64_t n) {
  std::vector<std::int64_t> out(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = i;
  return out;
}

std::set<std::size_t> Span(std::size_t from, std::size_t to) {
  std::set<std::size_t> out;
  for (std::size_t i = from; i <= to; ++i) out.insert(i);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Plan,
    ::testing::Values(
        PlanCase{"no_reordering_mid_gop", Iota(30), {0, 10, 20}, {13, 17}, Span(10, 16), 4},
        PlanCase{"no_reordering_at_key", Iota(30), {0, 10, 20}, {20, 21}, {20}, 1},
        PlanCase{"no_reordering_from_only", Iota(30), {0, 10, 20}, {25, {}}, Span(20, 29), 5},
        PlanCase{"no_reordering_to_only", Iota(30), {0, 10, 20}, {0, 3}, Span(0, 2), 3},
        PlanCase{"negative_from_is_the_start", Iota(30), {0, 10, 20}, {-5, 2}, Span(0, 1), 2},
        PlanCase{"past_the_end", Iota(30), {0, 10, 20}, {28, 90}, Span(20, 29), 2},
        PlanCase{"from_past_the_end", Iota(30), {0, 10, 20}, {30, 40}, {}},
        PlanCase{"end_before_from", Iota(30), {0, 10, 20}, {12, 12}, {}},
        // P6 anchors B4 and B5: decoded, kept, not shown.
        PlanCase{"b_frames_anchor_after_end", kBFrames, {0}, {4, 6}, Span(0, 6), 2},
        // B7 needs I9, which is shown after the end.
        PlanCase{"b_frames_before_open_gop", kBFrames, {0, 7}, {7, 8}, Span(0, 8), 1},
        // From the open GOP's picture: its leading pictures (ranks 7, 8) are shown
        // before it and refer to P6, which is left out.
        PlanCase{"b_frames_from_open_gop", kBFrames, {0, 7}, {9, 11}, {7, 10, 11}, 2},
        PlanCase{"b_frames_whole", kBFrames, {0, 7}, {0, {}}, Span(0, 12), 13},
        // A stream opening on leading pictures shown before its first random-access
        // picture: they stay, as a whole conversion shows them.
        PlanCase{"leading_pictures_at_the_start", {2, 0, 1, 5, 3, 4}, {0}, {0, 2}, Span(0, 2), 2}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

TEST(ClipPlanner, SettlesAtTheFirstPictureOfTheRangeAndCompletesAtTheLastNeeded) {
  core::ClipPlanner planner({4, 6});
  std::vector<bool> settled, complete;
  for (std::size_t i = 0; i < kBFrames.size(); ++i) {
    planner.Push(i == 0, kBFrames[i]);
    settled.push_back(planner.settled());
    complete.push_back(planner.complete());
  }
  // P6 (decode 4) is the first picture at or past `from`; B5 (decode 6) the last
  // picture ranked below the end.
  EXPECT_EQ(settled, (std::vector<bool>{false, false, false, false, true, true, true, true, true,
                                        true, true, true, true}));
  EXPECT_EQ(complete, (std::vector<bool>{false, false, false, false, false, false, true, true, true,
                                         true, true, true, true}));
}

TEST(ClipPlanner, ALaterRandomAccessPictureBeforeTheRangeRestartsTheRun) {
  core::ClipPlanner planner({25, {}});
  EXPECT_EQ(planner.Push(true, 0), core::ClipStep::kRestart);
  EXPECT_EQ(planner.Push(false, 1), core::ClipStep::kKeep);
  EXPECT_EQ(planner.Push(true, 10), core::ClipStep::kRestart);
  EXPECT_FALSE(planner.settled());
  EXPECT_EQ(planner.Push(true, 25), core::ClipStep::kRestart);
  EXPECT_TRUE(planner.settled());
  // Settled: a random-access picture no longer restarts.
  EXPECT_EQ(planner.Push(true, 26), core::ClipStep::kKeep);
}

}  // namespace
}  // namespace mirovex::testing
