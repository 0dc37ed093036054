/*
 * Builds at most two candidate rates, one from the heads and one from the stream, and returns at
 * the first test that settles between them. Pictures and sound are compared last, when both
 * candidates exist and still differ after rounding.
 */
#include "core/video/frame_rate.h"

#include <cmath>

namespace mirovex::core {
namespace {

constexpr double kSoundRate = 8000.0;

}  // namespace

ChosenRate ChooseFrameRate(const RateEvidence& e) {
  std::optional<ChosenRate> head;
  if (e.headFps >= 1 && e.headFps <= 30)
    head = ChosenRate{MakeFrameTimeBase(e.headFps), ClockSource::kVideoHead};
  std::optional<ChosenRate> stream;
  if (e.frameDuration && e.frameDuration->num > 0 && e.frameDuration->den > 0)
    stream = ChosenRate{FrameTimeBase{e.frameDuration->num, e.frameDuration->den, 1},
                        ClockSource::kStreamTiming};
  if (head && stream) {
    // The same rate told as the head tells it: the head's.
    if (stream->base.num == 1 && stream->base.den == e.headFps) return *head;
    // 30000/1001 is 29.97 and rounds to a head of 30, so the finer figure wins.
    if (std::lround(stream->fps()) == e.headFps) return *stream;
    if (e.soundSamples == 0 || e.pictures == 0) return *head;
    const double sound = static_cast<double>(e.soundSamples) / kSoundRate;
    const double pictures = static_cast<double>(e.pictures);
    // 1500 pictures against 480000 samples (60 s): 25 fps gives 60 s, 30 fps gives 50 s, so 25
    // wins. A tie stays with the head.
    ChosenRate chosen =
        std::abs(pictures / stream->fps() - sound) < std::abs(pictures / head->fps() - sound)
            ? *stream
            : *head;
    chosen.bySound = true;
    return chosen;
  }
  if (head) return *head;
  if (stream) return *stream;
  return {MakeFrameTimeBase(kFallbackFrameRate.num), ClockSource::kFallback};
}

}  // namespace mirovex::core
