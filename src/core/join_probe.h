#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/video/access_units.h"

// What recordings to be joined must share, read from their first bytes with the
// conversion's own readers before anything is written.

namespace mirovex::core {

struct JoinPart {
  VideoCodec codec = VideoCodec::kUnknown;
  int width = 0;
  int height = 0;
  // The video head's frame rate when usable (1 to 30), else 0: the stream's own timing.
  int frameRate = 0;
  // The latest set per id up to the first picture a decoder can start from, Annex B,
  // as the MP4's decoder configuration is made of them.
  std::vector<std::uint8_t> parameterSets;
  // Sound within the first bytes, as a conversion decides it.
  bool sound = false;
  // How many pictures the stream reorders, as the conversion's clock finds it.
  int reorderDepth = 0;
};

// Reads one recording's head: up to its first picture a decoder can start from and the
// depth of its reordering, and its first audio block or 64 MiB of video.
std::expected<JoinPart, ConvertError> ProbeJoinPart(const std::string& path,
                                                    const std::atomic<bool>* cancel);

// Probes every recording in order; the first whose codec, picture size, or parameter
// sets and frame rate differ from the first recording's is refused, naming it.
std::expected<std::vector<JoinPart>, ConvertError> CheckJoin(
    const std::vector<std::string>& recordings, const std::atomic<bool>* cancel);

}  // namespace mirovex::core
