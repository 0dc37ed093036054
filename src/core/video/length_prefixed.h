#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Pictures as an MP4 sample holds them: each NAL unit behind its length (four bytes,
// big-endian) instead of a start code. The units are cut exactly where libavformat's
// MP4 writer cuts an Annex B packet, so handing it this form writes the same bytes
// without the writer scanning and copying each picture once more.

namespace mirovex::core {

// Appends `annexB` in length form to `out`. Bytes before the first start code are
// left out; zeros before a start code beyond one stay with the unit before it; a
// start code in the last three bytes is not one.
void AppendLengthPrefixed(std::span<const std::uint8_t> annexB, std::vector<std::uint8_t>& out);
// The same, with every 00 00 01 in `annexB` already found: `startCodes` holds where
// each begins, in order (Picture::startCodes), so the bytes are not searched again.
void AppendLengthPrefixed(std::span<const std::uint8_t> annexB,
                          std::span<const std::uint32_t> startCodes,
                          std::vector<std::uint8_t>& out);

}  // namespace mirovex::core
