#include "core/video/picture_line.h"

#include <algorithm>
#include <utility>

namespace mirovex::core {

PictureLine::PictureLine(FrameRange range, std::int64_t ticks, int depth, std::size_t maxHeldBytes)
    : range_(range),
      ticks_(std::max<std::int64_t>(ticks, 1)),
      depth_(depth),
      maxHeldBytes_(maxHeldBytes) {}

void PictureLine::StartRecording(std::int64_t frameOffset) {
  if (!planner_) {
    // The range counts from the first recording's first picture shown: what lies before
    // it is the time of pictures no decoder could show.
    base_ = frameOffset;
    planner_.emplace(range_);
    firstShown_ = base_ + planner_->firstShown();
    shift_ = 0;
  } else {
    shift_ = recordingEnd_ - frameOffset;
  }
}

PictureLine::Step PictureLine::Push(std::span<const std::uint8_t> data, bool key, bool randomAccess,
                                    const PacketTimes& times) {
  if (!planner_) StartRecording(0);
  if (decoded_ == 0) depth_ = std::max<std::int64_t>(depth_, base_ - times.dts / ticks_);
  const std::int64_t rank = times.pts / ticks_ + shift_;
  reach_ = std::max(reach_, rank + 1);
  recordingEnd_ = std::max(recordingEnd_, rank + 1);
  // Where a decoder of the joined stream takes the picture: one frame after the one
  // before, the first as early as the deepest reordering needs.
  const std::int64_t decodeTime = (decoded_++ - depth_ + base_) * ticks_;
  switch (planner_->Push(randomAccess, rank - base_)) {
    case ClipStep::kLeaveOut:
      return Step::kLeaveOut;
    case ClipStep::kRestart:
      held_.clear();
      heldBytes_ = 0;
      written_ = 0;
      firstDts_ = decodeTime - firstShown_ * ticks_;
      firstKept_ = true;
      break;
    case ClipStep::kKeep:
      break;
  }
  // Pictures left out before this one make it decode earlier than on its own clock,
  // never later: still no later than it is shown.
  out_ = {(rank - firstShown_) * ticks_, *firstDts_ + written_++ * ticks_, times.duration};
  outKey_ = key || firstKept_;
  firstKept_ = false;
  if (planner_->settled() && held_.empty()) return Step::kWrite;
  held_.push_back({std::vector<std::uint8_t>(data.begin(), data.end()), outKey_, out_});
  // Holding more would let a recording without random-access pictures near the range
  // fill memory; writing them out costs only a longer hidden lead-in.
  heldBytes_ += data.size();
  if (heldBytes_ > maxHeldBytes_) planner_->FixStart();
  return Step::kHeld;
}

std::deque<PictureLine::HeldPicture> PictureLine::TakeHeld() {
  if (!settled()) return {};
  heldBytes_ = 0;
  return std::exchange(held_, {});
}

}  // namespace mirovex::core
