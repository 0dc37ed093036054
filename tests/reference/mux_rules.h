#pragma once

#include <cstdint>
#include <optional>

#include "core/mp4/mux_rules.h"

// The file muxer's decisions that need no library: timestamps for packets that arrive
// without them, and which input feeds the next packet.

namespace mirovex {

// Times of the `frameIndex`-th packet made up from `frameRate` in units of `timeBase`.
// Deliberately whole microseconds and IEEE doubles, truncated toward zero: files made
// earlier carry exactly these values, including their drift below the exact frame
// grid (30 fps at 1/1200000 gives 0, 39999, 79999, 119998, ...), so do not "improve"
// the precision. Falls back to kFallbackFrameRate when `frameRate` gives no finite,
// representable result; nullopt only when even that cannot be represented (a time
// base with a zero term, say).
std::optional<PacketTimes> SynthesisePacketTimes(Ratio frameRate, Ratio timeBase,
                                                 std::int64_t frameIndex);

enum class MuxInput { kVideo, kAudio, kNone };

// Which input gives the next packet. `videoVsAudio` is the comparison of the last
// video time with the last audio time (negative, 0 or positive, as av_compare_ts).
// Video goes first on a tie; an input that has ended is never chosen, so the other
// one is drained to its end; kNone when both have ended.
MuxInput ChooseNextInput(bool withAudio, bool videoEnded, bool audioEnded, int videoVsAudio);

}  // namespace mirovex
