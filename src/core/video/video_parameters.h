#pragma once

#include <cstdint>
#include <span>

#include "core/libav_owners.h"
#include "core/video/access_units.h"
#include "core/video/stream_start.h"

namespace mirovex::core {

// The video stream's parameters: size, profile and sampling as the stream's own SPS
// gives them, and the parameter sets as extradata (Annex B; the MP4 writer makes its
// decoder configuration from them). H.265 is tagged hvc1 (parameter sets only in the
// sample entry), which every player takes. Null when the format has no size.
av::CodecParameters VideoParameters(VideoCodec codec, const VideoFormat& format,
                                    std::span<const std::uint8_t> parameterSets);

}  // namespace mirovex::core
