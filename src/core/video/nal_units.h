#pragma once

// The byte-level reading the access unit assembler builds on: the zeros between NAL
// units, and what a unit's first bytes tell (its codec, a parameter set's id, a slice's
// first macroblock). Not part of the assembler's interface.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/video/access_units.h"

namespace mirovex::core {

// Zeros kept of one run: plenty for any start code or trailing_zero_8bits; the rest of
// a longer run is padding or damage, never picture data.
inline constexpr std::uint64_t kKeptZeros = 64;

// How many zeros `bytes` begins with.
std::size_t LeadingZeros(std::span<const std::uint8_t> bytes);

// How many of `bytes` to take before the zero run ending the stream, `run` long so
// far, grows to kKeptZeros; `run` follows the bytes taken.
std::size_t UntilLongZeroRun(std::span<const std::uint8_t> bytes, std::uint64_t& run);

// A parameter set's header that only one codec has: an H.264 SPS, an H.265 VPS or SPS.
VideoCodec ParameterSetCodec(std::uint8_t b0, std::uint8_t b1);

// The id of a unit that parses as the parameter set its header names (a VPS: a sound
// header and a body); nothing when it does not parse.
std::optional<int> ParameterSetId(VideoCodec codec, int kind, std::span<const std::uint8_t> nal);

// first_mb_in_slice as libavcodec's H.264 parser reads it from the raw bytes after the
// slice's header: decided once a bit is left after the code, or after six bytes.
bool ReadFirstMb(const std::uint8_t* bytes, std::size_t available, std::uint32_t& mb);

}  // namespace mirovex::core
