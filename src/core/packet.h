#pragma once

#include <cstdint>
#include <span>

// What crosses from the tracks through the interleaver to the MP4 writer.

namespace mirovex::core {

enum class StreamKind : std::uint8_t { kVideo, kAudio };

struct Packet {
  StreamKind stream = StreamKind::kVideo;
  // Borrowed from the track that handed the packet out; valid until it moves on.
  std::span<const std::uint8_t> data;
  // In the stream's time base: a frame's ticks for video, samples for sound.
  std::int64_t pts = 0;
  std::int64_t dts = 0;
  std::int64_t duration = 0;
  bool key = false;
};

}  // namespace mirovex::core
