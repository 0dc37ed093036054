/*
 * Turns pictures pushed in decode order into timestamps in display order. Push holds each picture;
 * without a declared depth, nothing is placed until enough have gathered, or Finish is called, for
 * Decide to measure one. Place then keeps up to depth_ pictures waiting and Show hands out
 * consecutive ranks, lowest POC first. Pop returns pictures in decode order once the front one has
 * its rank, so Finish must be called to release the last ones.
 */
#include "core/video/picture_clock.h"

#include <algorithm>

namespace mirovex::core {

FrameTimeBase MakeFrameTimeBase(int fps, int multiple) {
  fps = std::max(fps, 1);
  multiple = std::max(multiple, 1);
  return {1, fps * multiple, multiple};
}

// The most pictures that precede one in decode order but have a higher POC, within one period.
// POCs 0, 8, 4, 2, 6 need 2, because 8 and 4 both come before 2. A picture without a POC ends the
// period.
int NeededReorderDepth(const std::vector<std::optional<std::int64_t>>& pocs,
                       const std::vector<bool>& newPeriod) {
  int needed = 0;
  std::size_t periodStart = 0;
  for (std::size_t i = 0; i < pocs.size(); ++i) {
    if (!pocs[i]) {
      periodStart = i + 1;
      continue;
    }
    if (i < newPeriod.size() && newPeriod[i]) periodStart = i;
    int later = 0;
    for (std::size_t j = periodStart; j < i; ++j) {
      if (pocs[j] && *pocs[j] > *pocs[i]) ++later;
    }
    needed = std::max(needed, later);
  }
  return needed;
}

PictureClock::PictureClock(std::optional<int> declaredDepth) {
  if (declaredDepth) depth_ = std::clamp(*declaredDepth, 0, kMaxDepth);
}

void PictureClock::Push(std::optional<std::int64_t> poc, bool newPeriod) {
  pictures_.push_back({poc, newPeriod, std::nullopt, false});
  const std::size_t index = pictures_.size() - 1;
  if (depth_) {
    Place(index);
    return;
  }
  if (pictures_.size() >= kProbePictures) Decide();
}

void PictureClock::Finish() {
  if (!depth_) Decide();
  ShowAll();
}

void PictureClock::Decide() {
  std::vector<std::optional<std::int64_t>> pocs;
  std::vector<bool> periods;
  for (const Held& held : pictures_) {
    pocs.push_back(held.poc);
    periods.push_back(held.newPeriod);
  }
  depth_ = std::min(NeededReorderDepth(pocs, periods), kMaxDepth);
  for (std::size_t i = 0; i < pictures_.size(); ++i) Place(i);
}

void PictureClock::Place(std::size_t index) {
  Held& picture = pictures_[index];
  // Counted from the start of the stream, so entries in waiting_ stay valid when Pop shifts the
  // deque.
  const std::int64_t decodeIndex = front_ + static_cast<std::int64_t>(index);
  // POCs restart here, so the earlier pictures must all be shown before new values are compared.
  if (picture.newPeriod) {
    ShowAll();
    lastShownPoc_.reset();
  }
  if (!picture.poc) {
    ShowAll();
    Show(index, true);
    return;
  }
  if (lastShownPoc_ && *picture.poc <= *lastShownPoc_) {
    // Belongs before a picture already shown: the next place is the best left.
    Show(index, true);
    return;
  }
  waiting_.push_back(decodeIndex);
  while (waiting_.size() > static_cast<std::size_t>(*depth_)) ShowLowest();
  // A picture that every later one overtakes would hold all of them: past the
  // limit it is shown now, and the later ones with lower POCs fall back.
  if (pictures_.size() > kMaxHeld && !pictures_.front().rank) {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), front_));
    Show(0, true);
  }
}

void PictureClock::ShowLowest() {
  auto lowest = std::min_element(waiting_.begin(), waiting_.end(), [&](auto a, auto b) {
    const auto pa = *pictures_[static_cast<std::size_t>(a - front_)].poc;
    const auto pb = *pictures_[static_cast<std::size_t>(b - front_)].poc;
    // Equal POCs go in decode order.
    return pa != pb ? pa < pb : a < b;
  });
  const std::int64_t decodeIndex = *lowest;
  waiting_.erase(lowest);
  Show(static_cast<std::size_t>(decodeIndex - front_), false);
}

void PictureClock::ShowAll() {
  while (!waiting_.empty()) ShowLowest();
}

void PictureClock::Show(std::size_t index, bool fallback) {
  Held& picture = pictures_[index];
  picture.rank = nextRank_++;
  picture.fallback = fallback;
  if (fallback) ++fallbacks_;
  // A picture out of place says nothing about where the others belong.
  if (!fallback && (!lastShownPoc_ || *picture.poc > *lastShownPoc_)) {
    lastShownPoc_ = picture.poc;
  }
}

std::optional<PictureTiming> PictureClock::Pop() {
  if (!depth_ || pictures_.empty() || !pictures_.front().rank) return std::nullopt;
  const Held picture = pictures_.front();
  pictures_.pop_front();
  PictureTiming timing;
  timing.decodeIndex = front_++;
  timing.pts = *picture.rank;
  // At most depth_ pictures wait, so a rank is at least decodeIndex - depth_ and dts never passes
  // pts. With depth 2 and POCs 0, 8, 4, 2, 6, pts is 0, 4, 2, 1, 3 and dts is -2, -1, 0, 1, 2.
  timing.dts = timing.decodeIndex - *depth_;
  timing.fallback = picture.fallback;
  return timing;
}

}  // namespace mirovex::core
