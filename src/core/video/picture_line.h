#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "core/media_time.h"
#include "core/video/clip_plan.h"

// The pictures of a clip or a join on their way to the MP4. Each recording's pictures
// come timed by its own clock, in decode order; here they are put on one time line
// (a recording's first picture shown right after the last of the one before), cut to
// the range asked for (ClipPlanner), and given the MP4's times: the first picture shown
// at 0, decode times rising by one frame per picture written from the first picture
// kept, which is a sync sample.
namespace mirovex::core {

class PictureLine {
 public:
  // `range` in frames from the first recording's first picture shown; `ticks` per frame in the
  // times given and handed out. `depth`: the largest reorder depth among the recordings, so decode
  // times can rise throughout. `maxHeldBytes`: the most held before the start is settled; past
  // it the start held is made final and its pictures go out, the clip still showing exactly
  // the range (see Push).
  PictureLine(FrameRange range, std::int64_t ticks, int depth,
              std::size_t maxHeldBytes = kMaxHeldPictureBytes);

  static constexpr std::size_t kMaxHeldPictureBytes = std::size_t{64} << 20;

  // The next recording begins; `frameOffset` is where its own clock puts its first
  // picture shown (after pictures left out), in frames.
  void StartRecording(std::int64_t frameOffset);

  enum class Step {
    kLeaveOut,  // not needed
    kHeld,      // needed, copied and held until the start is settled
    kWrite,     // write it now, with times()
  };
  // The next picture of the recording in decode order, in length form, with the times
  // its recording's clock gave it. Held pictures are dropped when a later start replaces
  // them, and handed out by TakeHeld() once the start is settled. A start whose pictures
  // up to the range outgrow `maxHeldBytes` (random-access pictures far apart, or no more
  // of them) is settled there: every held picture is needed to decode the range's first
  // one unless a later start comes, which is then passed over, its pictures kept hidden.
  Step Push(std::span<const std::uint8_t> data, bool key, bool randomAccess,
            const PacketTimes& times);
  // After kWrite: the picture's times in the MP4 and whether it is a sync sample.
  const PacketTimes& times() const { return out_; }
  bool key() const { return outKey_; }

  struct HeldPicture {
    std::vector<std::uint8_t> data;
    bool key;
    PacketTimes times;
  };
  // Held pictures to write, in order, once settled().
  std::deque<HeldPicture> TakeHeld();

  bool settled() const { return planner_ && planner_->settled(); }
  // Every picture the range needs has been pushed.
  bool complete() const { return planner_ && planner_->complete(); }
  // The first picture shown, in frames on the joined time line, where the first
  // recording's clock puts it (valid once a picture is pushed); the pictures shown so far.
  std::int64_t firstShown() const { return firstShown_; }
  std::int64_t shown() const { return planner_ ? planner_->shown() : 0; }
  // The end of the pictures pushed so far: the latest end of a picture's time, in frames
  // on the joined time line.
  std::int64_t reach() const { return reach_; }
  // Frames the current recording's own clock is moved by on the joined time line.
  std::int64_t shift() const { return shift_; }
  // The end of the current recording's pictures on the joined time line: where the
  // next recording's first picture is shown.
  std::int64_t recordingEnd() const { return recordingEnd_; }
  // The MP4's edit: from the first picture shown (its media time in ticks from the first
  // decode time) for the pictures shown.
  std::int64_t editMediaTime() const { return -firstDts_.value_or(0); }
  std::int64_t editDuration() const { return shown() * ticks_; }

 private:
  FrameRange range_;
  std::int64_t ticks_;
  int depth_;
  std::size_t maxHeldBytes_;
  std::size_t heldBytes_ = 0;
  std::optional<ClipPlanner> planner_;
  std::int64_t base_ = 0;        // the first recording's frame offset: the range's 0
  std::int64_t shift_ = 0;       // frames added to the current recording's ranks
  std::int64_t firstShown_ = 0;  // frames
  std::int64_t recordingEnd_ = 0;
  std::int64_t reach_ = 0;
  std::int64_t decoded_ = 0;  // pictures pushed, all recordings: the joined decode index
  std::int64_t written_ = 0;  // pictures written or held since the start
  std::optional<std::int64_t> firstDts_;
  bool firstKept_ = true;
  std::deque<HeldPicture> held_;
  PacketTimes out_;
  bool outKey_ = false;
};

}  // namespace mirovex::core
