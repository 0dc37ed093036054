#include "core/audio/audio_timeline.h"

#include <algorithm>
#include <cstdlib>

namespace mirovex::core {

namespace {
// Far beyond any recording (years of pictures), so sample times cannot overflow.
constexpr std::int64_t kMaxPictures = std::int64_t{1} << 40;
}  // namespace

AudioTimeline::AudioTimeline(int fps, int sampleRate)
    : fps_(std::max(fps, 1)), rate_(std::max(sampleRate, 1)) {}

std::int64_t AudioTimeline::Add(std::int64_t picturesBefore, std::int64_t samples) {
  const std::int64_t picture = std::clamp<std::int64_t>(picturesBefore - 1, 0, kMaxPictures);
  const std::int64_t at = picture * rate_ / fps_;
  samples = std::max<std::int64_t>(samples, 0);
  std::int64_t silence = 0;
  if (!started_) {
    started_ = true;
    start_ = at;
    position_ = at;
  } else {
    const std::int64_t difference = at - position_;
    if (difference * 1000 > std::int64_t{kHoleMs} * rate_) {
      silence = difference;
      ++holes_;
      silence_ += silence;
    } else if (std::llabs(difference) > std::llabs(largestDrift_)) {
      largestDrift_ = difference;
    }
  }
  position_ += silence + samples;
  return silence;
}

}  // namespace mirovex::core
