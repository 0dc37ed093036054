#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace mirovex::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// Largest audio payload the recorder puts behind one audio head.
inline constexpr std::size_t kMaxAudioPayload = 4096;
inline constexpr std::size_t kVideoHeadSize = 16;
inline constexpr std::size_t kAudioHeadSize = 8;

// The 16-byte video head: 00 00 01 FC, a byte the reader ignores, the frame rate,
// then ten ignored bytes (`filler`, zero-padded or cut to ten).
Bytes VideoHead(std::uint8_t fps, std::span<const std::uint8_t> filler = {});

// The 8-byte audio head: 00 00 01 FA 0E, an ignored byte, the payload length
// little-endian. `length` is written as given, so invalid lengths can be made too.
Bytes AudioHead(std::uint16_t length, std::uint8_t ignored = 0);

// A recording together with the outputs a correct split gives for it.
struct Recording {
  Bytes bytes;
  Bytes expectedVideo;
  Bytes expectedAlaw;
  int expectedFps = 0;
};

// Lays out a well-formed recording piece by piece and keeps the expected outputs
// alongside. Video bytes must not hold heads of their own (a real elementary stream
// cannot: both head patterns would be start codes of forbidden NAL headers).
class RecordingBuilder {
 public:
  // The first head gives the frame rate; later heads are video data then.
  RecordingBuilder& AddVideoHead(std::uint8_t fps);
  RecordingBuilder& AddVideo(std::span<const std::uint8_t> video);
  // One audio block per 4096 bytes or part of it; nothing for an empty payload.
  RecordingBuilder& AddAudio(std::span<const std::uint8_t> alaw);

  const Recording& recording() const { return recording_; }
  Recording Take() { return std::move(recording_); }

 private:
  Recording recording_;
  bool headSeen_ = false;
};

enum class VideoCodec { kH264, kH265 };

// Offsets at which access units (frames with their parameter sets) begin in a
// start-code elementary stream, each at the first zero of its start code. Assumes
// one slice per picture when no access unit delimiters are present.
std::vector<std::size_t> AccessUnitOffsets(std::span<const std::uint8_t> stream, VideoCodec codec);

struct InterleaveOptions {
  VideoCodec codec = VideoCodec::kH264;
  int fps = 25;
  // Offsets into the elementary stream where an extra, early audio block is put,
  // wherever that falls (inside NAL units, inside start codes).
  std::vector<std::size_t> strayBlockOffsets;
  std::size_t strayBlockBytes = 160;
};

// A recording as the recorder writes it: the video head, then each frame preceded
// by the A-law bytes that cover its duration (8000 samples per second), the rest
// of the audio after the last frame.
Recording InterleaveRecording(std::span<const std::uint8_t> stream,
                              std::span<const std::uint8_t> alaw, const InterleaveOptions& options);

// Bytes that look like a compressed frame: a 4-byte start code, a NAL header and
// random payload with emulation prevention applied, `size` bytes in all (at least 8).
Bytes SyntheticFrame(std::mt19937& rng, std::size_t size, bool keyFrame);

}  // namespace mirovex::testing
