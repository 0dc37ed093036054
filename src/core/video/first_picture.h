#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/video/access_units.h"

// The first picture of a conversion, decoded: proof that what was written plays, and
// the window's preview of the recording.

namespace mirovex::core {

// The picture's brightness (luma), one byte per pixel, rows without padding: 8 bits
// whatever the stream's depth.
struct PreviewPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> gray;  // width * height bytes
};

// Decodes `picture` (Annex B, start codes included) after `parameterSets` (Annex B)
// with libavcodec. Fails as kPictureUndecodable of `recording` with libav's code when no
// clean picture comes out: AVERROR_INVALIDDATA when the decoder takes the bytes but
// shows nothing, or shows a picture it made up in part where it could not read them
// (concealed errors, the decoder's error flags).
std::expected<PreviewPicture, ConvertError> DecodeFirstPicture(
    VideoCodec codec, std::span<const std::uint8_t> parameterSets,
    std::span<const std::uint8_t> picture, const std::string& recording);

}  // namespace mirovex::core
