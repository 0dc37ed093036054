#pragma once

#include <cstdint>

// Rates and times as the tracks and the MP4 writer count them.

namespace mirovex {

// A numerator over a denominator, as the demuxers report rates and time bases.
struct Ratio {
  std::int32_t num = 0;
  std::int32_t den = 1;
};

struct PacketTimes {
  std::int64_t pts = 0;
  std::int64_t dts = 0;
  std::int64_t duration = 0;
};

// Frame rate used when a stream's own is unusable (zero, negative, or too extreme
// for its time base).
inline constexpr Ratio kFallbackFrameRate{25, 1};

// A frame rate from the recording counts only from 1 to 30 fps; anything else is 0,
// meaning "keep the demuxer's guess".
constexpr int UsableFrameRate(int nVideoFps) {
  return nVideoFps < 1 || nVideoFps > 30 ? 0 : nVideoFps;
}

}  // namespace mirovex
