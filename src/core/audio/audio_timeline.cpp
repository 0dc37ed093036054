/*
 * Works out where audio blocks lie against the pictures, and where silence must go between them.
 * Add queues a block with its slack, the samples it could move later without ending after its
 * pictures; Take gives blocks up in order once enough sound is queued behind them, or after
 * Finish.
 */
#include "core/audio/audio_timeline.h"

#include <algorithm>

namespace mirovex::core {

namespace {
// Far beyond any recording (years of pictures), so sample times cannot overflow.
constexpr std::int64_t kMaxPictures = std::int64_t{1} << 40;
}  // namespace

AudioTimeline::AudioTimeline(int fps, int sampleRate, std::int64_t lookAheadSamples)
    : fps_(std::max(fps, 1)),
      rate_(std::max(sampleRate, 1)),
      lookAhead_(std::max<std::int64_t>(lookAheadSamples, 0)) {}

void AudioTimeline::Add(std::int64_t picturesBefore, std::int64_t samples) {
  samples = std::max<std::int64_t>(samples, 0);
  // A block before any picture may still reach into the first one.
  const std::int64_t pictures = std::clamp<std::int64_t>(picturesBefore, 1, kMaxPictures);
  continuous_ += samples;
  // At 8000 Hz and 25 fps, 50 pictures last 16000 samples; with 15000 samples of sound so far the
  // slack is 1000.
  const std::int64_t slack = pictures * rate_ / fps_ - continuous_;
  while (!envelope_.empty() && envelope_.back().slack >= slack) envelope_.pop_back();
  // Slacks rise from front to back, so the front is the least among the waiting blocks: 500, 300,
  // 900 leaves 300, 900.
  envelope_.push_back({nextIndex_, slack});
  waiting_.push_back({nextIndex_, samples, slack});
  waitingSamples_ += samples;
  ++nextIndex_;
}

// Call it after the last Add, as it reads the total of samples.
void AudioTimeline::Finish(std::int64_t pictures) {
  pictures = std::clamp<std::int64_t>(pictures, 0, kMaxPictures);
  endSlack_ = pictures * rate_ / fps_ - continuous_;
}

std::optional<std::int64_t> AudioTimeline::Take() {
  if (waiting_.empty()) return std::nullopt;
  const Block block = waiting_.front();
  if (!endSlack_ && waitingSamples_ - block.samples < lookAhead_) return std::nullopt;

  std::int64_t allowed = envelope_.front().slack;
  if (endSlack_) allowed = std::min(allowed, *endSlack_);
  allowed = std::max<std::int64_t>(allowed, 0);
  std::int64_t silence = 0;
  // The first block's offset goes into start_, not into the returned silence.
  if (!started_) {
    started_ = true;
    start_ = allowed;
    shift_ = allowed;
    position_ = allowed;
  } else if (const std::int64_t rise = allowed - shift_;
             rise * 1000 > std::int64_t{kHoleMs} * rate_) {
    silence = rise;
    shift_ = allowed;
    silence_ += silence;
    ++holes_;
  } else if (rise > largestDrift_) {
    largestDrift_ = rise;
  }
  position_ += silence + block.samples;

  waiting_.pop_front();
  waitingSamples_ -= block.samples;
  // A later block with no more slack may have pushed this one out already.
  if (envelope_.front().index == block.index) envelope_.pop_front();
  return silence;
}

}  // namespace mirovex::core
