#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// The muxer's decisions that need no library: timestamps for packets that arrive
// without them, which input feeds the next packet, and the output file's name.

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

// Times of the `frameIndex`-th packet made up from `frameRate` in units of `timeBase`.
// Deliberately whole microseconds and IEEE doubles, truncated toward zero: files made
// earlier carry exactly these values, including their drift below the exact frame
// grid (30 fps at 1/1200000 gives 0, 39999, 79999, 119998, ...), so do not "improve"
// the precision. Falls back to kFallbackFrameRate when `frameRate` gives no finite,
// representable result; nullopt only when even that cannot be represented (a time
// base with a zero term, say).
std::optional<PacketTimes> SynthesisePacketTimes(Ratio frameRate, Ratio timeBase,
                                                 std::int64_t frameIndex);

// A frame rate from the recording counts only from 1 to 30 fps; anything else is 0,
// meaning "keep the demuxer's guess".
int UsableFrameRate(int nVideoFps);

enum class MuxInput { kVideo, kAudio, kNone };

// Which input gives the next packet. `videoVsAudio` is the comparison of the last
// video time with the last audio time (negative, 0 or positive, as av_compare_ts).
// Video goes first on a tie; an input that has ended is never chosen, so the other
// one is drained to its end; kNone when both have ended.
MuxInput ChooseNextInput(bool withAudio, bool videoEnded, bool audioEnded, int videoVsAudio);

// "<folder>/<YYYY-MM-DD-HH-MM-SS><suffix>.mp4" for the local time `startTime`, with
// "-<attempt>" as suffix from the second attempt on (attempt 0 has none). Exactly one
// separator is added whatever the folder ends with. The time part is empty when the
// local time cannot be formed.
std::string Mp4OutputPath(const std::string& outFolder, std::time_t startTime, int attempt);

}  // namespace mirovex
