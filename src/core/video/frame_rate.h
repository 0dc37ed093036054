#pragma once

#include <cstdint>
#include <optional>

#include "core/media_time.h"
#include "core/video/picture_clock.h"

// The one rule that chooses the rate a recording's pictures are timed by, from all a
// whole read of it tells: its video heads, the stream's own timing and the sound's
// length. The index, the list's facts and the MP4 all take their rate from it.

namespace mirovex::core {

enum class ClockSource { kVideoHead, kStreamTiming, kFallback };

struct RateEvidence {
  // The rate of the first video head that gives a usable one (1 to 30), the first head
  // or a later one; 0 when none does.
  int headFps = 0;
  // How long a frame lasts by the stream's own timing (H.264: VUI; H.265: VPS/VUI).
  std::optional<Ratio> frameDuration;
  // The recording's pictures and its A-law samples (8000 a second; 0: no sound); 0
  // pictures when they are not counted.
  std::uint64_t pictures = 0;
  std::uint64_t soundSamples = 0;
};

struct ChosenRate {
  FrameTimeBase base;  // one tick a frame
  ClockSource source = ClockSource::kFallback;
  // The heads and the stream's timing disagreed, and the sound's length chose.
  bool bySound = false;
  double fps() const { return static_cast<double>(base.den) / (base.num * base.ticksPerFrame); }
};

// The heads' rate, unless the stream's own timing is that rate told more finely (30000/
// 1001 under a head of 30) or the head gives none: then the stream's. Where the two
// disagree otherwise, the one by which the pictures last as long as the sound does, when
// there is sound, else the head's. With neither, 25 fps.
ChosenRate ChooseFrameRate(const RateEvidence& evidence);

}  // namespace mirovex::core
