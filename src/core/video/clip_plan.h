#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Which pictures a part of a recording needs, decided one picture at a time in decode
// order. The MP4 copies the pictures from the last random-access picture at or before
// the part's first picture, and its edit list shows exactly the part: pictures that only
// lead up to the first one, and pictures after the last that a shown one needs (a P
// picture decoded before the B pictures it anchors), are kept but not shown.
//
// Times are presentation ranks in frames: every picture has one, from 0, each value
// once, as PictureClock gives them.
namespace mirovex::core {

// Pictures whose rank lies in [from, end); no end: up to the last.
struct FrameRange {
  std::int64_t from = 0;
  std::optional<std::int64_t> end;
};

enum class ClipStep {
  kLeaveOut,  // not needed
  kRestart,   // needed, and starts the pictures kept: those kept before are not needed
  kKeep,      // needed
};

class ClipPlanner {
 public:
  explicit ClipPlanner(FrameRange range);

  // The next picture in decode order. A picture at which a decoder can start that
  // comes no later than `from` restarts the run, until a picture of the range comes:
  // from then on (settled()) the run only grows, in decode order, until every picture
  // ranked below the end has been seen (complete()).
  ClipStep Push(bool randomAccess, std::int64_t rank);

  // The start is final: pictures kept so far stay kept.
  bool settled() const { return settled_ || fixed_; }
  // Makes the start kept so far final before a picture of the range has come: later
  // random-access pictures no longer restart the run. Nothing once none has started it.
  void FixStart() { fixed_ = started_; }
  // Every picture a shown picture needs has been pushed: the rest is left out.
  bool complete() const { return complete_; }
  // The rank of the first picture shown, and how many are shown among those pushed.
  std::int64_t firstShown() const { return from_; }
  std::int64_t shown() const { return shown_; }

 private:
  std::int64_t from_;
  std::optional<std::int64_t> end_;
  bool started_ = false;
  bool settled_ = false;
  bool fixed_ = false;
  bool complete_ = false;
  std::int64_t startRank_ = 0;
  std::int64_t below_ = 0;  // pictures pushed ranked below the end
  std::int64_t shown_ = 0;
};

struct PlannedPicture {
  bool randomAccess = false;
  std::int64_t rank = 0;
};

struct ClipPlan {
  std::vector<bool> keep;  // per picture, in decode order
  std::int64_t firstShown = 0;
  std::int64_t shown = 0;
};

// The plan for a whole stream given at once; nothing when no picture lies in the range.
std::optional<ClipPlan> PlanClip(std::span<const PlannedPicture> pictures, FrameRange range);

}  // namespace mirovex::core
