#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mirovex::fuzz {

// The access-unit assembler on `data` after its first byte, which picks the codec
// hint (byte % 3: none, H.264, H.265) and how the stream is cut into Append calls
// (byte / 3: the first cut's length, later ones varying). Returns "" when these hold,
// else what broke:
// - the pictures together are never larger than the stream, and come in stream order
//   without overlapping;
// - every picture holds a slice of the codec the assembler settled on;
// - every parameter set handed on for the configuration parses, and a complete set
//   has an SPS and a PPS (and a VPS for H.265);
// - the pictures do not depend on where the stream was cut: in one piece it gives the
//   same ones;
// - every slice goes through the slice header reader with the sets seen (no crash).
std::string CheckAssemble(std::span<const std::uint8_t> data);

// The first byte CheckAssemble's input starts with for each hint, cut in one piece.
inline constexpr std::uint8_t kAssembleNoHint = 0;
inline constexpr std::uint8_t kAssembleH264 = 1;
inline constexpr std::uint8_t kAssembleH265 = 2;

}  // namespace mirovex::fuzz
