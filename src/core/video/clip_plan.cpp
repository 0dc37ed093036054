#include "core/video/clip_plan.h"

#include <algorithm>

namespace mirovex::core {

ClipPlanner::ClipPlanner(FrameRange range)
    : from_(std::max<std::int64_t>(range.from, 0)), end_(range.end) {
  complete_ = end_ && *end_ <= from_;
}

ClipStep ClipPlanner::Push(bool randomAccess, std::int64_t rank) {
  if (complete_) return ClipStep::kLeaveOut;
  const bool belowEnd = !end_ || rank < *end_;
  if (belowEnd) ++below_;
  ClipStep step = ClipStep::kKeep;
  if (!settled_) {
    // The stream's first random-access picture starts the run even after `from`: there
    // is none earlier.
    if (randomAccess && !fixed_ && (!started_ || rank <= from_)) {
      started_ = true;
      startRank_ = rank;
      step = ClipStep::kRestart;
    } else if (!started_) {
      return ClipStep::kLeaveOut;
    }
    settled_ = rank >= from_;
  }
  // Leading pictures of a start chosen inside the stream are shown before it, so before
  // `from`; no later picture refers to them, and they may refer to pictures left out.
  if (step == ClipStep::kKeep && startRank_ <= from_ && rank < startRank_)
    return ClipStep::kLeaveOut;
  if (rank >= from_ && belowEnd) ++shown_;
  if (end_ && settled_ && below_ == *end_) complete_ = true;
  return step;
}

std::optional<ClipPlan> PlanClip(std::span<const PlannedPicture> pictures, FrameRange range) {
  ClipPlanner planner(range);
  ClipPlan plan;
  plan.keep.assign(pictures.size(), false);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    switch (planner.Push(pictures[i].randomAccess, pictures[i].rank)) {
      case ClipStep::kRestart:
        std::fill(plan.keep.begin(), plan.keep.begin() + static_cast<std::ptrdiff_t>(i), false);
        [[fallthrough]];
      case ClipStep::kKeep:
        plan.keep[i] = true;
        break;
      case ClipStep::kLeaveOut:
        break;
    }
  }
  if (planner.shown() == 0) return std::nullopt;
  plan.firstShown = planner.firstShown();
  plan.shown = planner.shown();
  return plan;
}

}  // namespace mirovex::core
