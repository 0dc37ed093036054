#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The muxer's decisions that need no library: the times and rates it works in, and the
// output file's name.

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
int UsableFrameRate(int nVideoFps);

// "<folder>/<YYYY-MM-DD-HH-MM-SS><suffix>.mp4" for the local time `startTime`, with
// "-<attempt>" as suffix from the second attempt on (attempt 0 has none). Exactly one
// separator is added whatever the folder ends with. The time part is empty when the
// local time cannot be formed.
std::string Mp4OutputPath(const std::string& outFolder, std::time_t startTime, int attempt);

}  // namespace mirovex
