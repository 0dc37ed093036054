/*
 * Builds recordings for tests together with the video, audio and frame rate a splitter should get
 * out of them. RecordingBuilder appends each piece to the recording and, once a head has been
 * seen, to the expected outputs as well. InterleaveRecording drives it with a real stream, cutting
 * at the offsets AccessUnitOffsets finds, while SyntheticFrame supplies made-up frames from a
 * seeded generator.
 */
#include "support/recording_builder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mirovex::testing {

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes VideoHead(std::uint8_t fps, std::span<const std::uint8_t> filler) {
  Bytes head{0x00, 0x00, 0x01, 0xFC, 0x00, fps};
  for (std::size_t i = 0; i < 10; ++i) head.push_back(i < filler.size() ? filler[i] : 0x00);
  return head;
}

Bytes AudioHead(std::uint16_t length, std::uint8_t ignored) {
  return Bytes{0x00,
               0x00,
               0x01,
               0xFA,
               0x0E,
               ignored,
               static_cast<std::uint8_t>(length & 0xFF),
               static_cast<std::uint8_t>(length >> 8)};
}

namespace {
bool IsFrameRate(int value) {
  return value >= 1 && value <= 30;
}

void Append(Bytes& to, std::span<const std::uint8_t> bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}
}  // namespace

RecordingBuilder& RecordingBuilder::AddVideoHead(std::uint8_t fps) {
  Bytes head = VideoHead(fps);
  Append(recording_.bytes, head);
  // A head with a rate outside 1 to 30 does not settle the rate: after a first head with 0, a
  // second with 25 is still taken as a head and sets expectedFps to 25.
  if (headSeen_ && recording_.expectedFps != 0) {
    // A frame rate is known, so this head is ordinary video data.
    Append(recording_.expectedVideo, head);
    return *this;
  }
  headSeen_ = true;
  // Of the 16 bytes of such a head, a single zero byte is expected in the video output.
  recording_.expectedVideo.push_back(0x00);
  if (IsFrameRate(fps)) recording_.expectedFps = fps;
  return *this;
}

RecordingBuilder& RecordingBuilder::AddVideo(std::span<const std::uint8_t> video) {
  Append(recording_.bytes, video);
  // Video before the first head goes into the recording but is not expected in the output;
  // AddAudio follows the same rule.
  if (headSeen_) Append(recording_.expectedVideo, video);
  return *this;
}

RecordingBuilder& RecordingBuilder::AddAudio(std::span<const std::uint8_t> alaw) {
  while (!alaw.empty()) {
    // 10000 bytes become blocks of 4096, 4096 and 1808, each behind its own head.
    std::size_t n = std::min(alaw.size(), kMaxAudioPayload);
    Append(recording_.bytes, AudioHead(static_cast<std::uint16_t>(n)));
    Append(recording_.bytes, alaw.first(n));
    if (headSeen_) Append(recording_.expectedAlaw, alaw.first(n));
    alaw = alaw.subspan(n);
  }
  return *this;
}

namespace {
struct NalKind {
  bool vcl = false;
  bool firstSliceOfPicture = false;
  bool opensAccessUnit = false;  // parameter sets, SEI, delimiters
};

NalKind ClassifyNal(std::span<const std::uint8_t> stream, std::size_t header, VideoCodec codec) {
  NalKind kind;
  // Reads past the end give zero, so a NAL unit cut off after its start code can still be
  // classified.
  auto at = [&](std::size_t i) -> std::uint8_t { return i < stream.size() ? stream[i] : 0; };
  if (codec == VideoCodec::kH264) {
    // H.264 has a one-byte header with the type in the low five bits. The top bit of the next byte
    // is set when the slice starts at macroblock 0, which is coded as a single 1 bit.
    int type = at(header) & 0x1F;
    kind.vcl = type == 1 || type == 5;
    kind.firstSliceOfPicture = kind.vcl && (at(header + 1) & 0x80) != 0;
    kind.opensAccessUnit = (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
  } else {
    // H.265 has a two-byte header with the type in bits 1 to 6 of the first byte, so the
    // first-slice flag is the top bit of the third.
    int type = (at(header) >> 1) & 0x3F;
    kind.vcl = type < 32;
    kind.firstSliceOfPicture = kind.vcl && (at(header + 2) & 0x80) != 0;
    kind.opensAccessUnit = (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
                           (type >= 48 && type <= 55);
  }
  return kind;
}
}  // namespace

std::vector<std::size_t> AccessUnitOffsets(std::span<const std::uint8_t> stream, VideoCodec codec) {
  std::vector<std::size_t> offsets;
  bool pictureInUnit = false;
  for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    // Takes in the extra zero of a four-byte start code, so that it stays with the unit it
    // introduces.
    std::size_t start = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
    NalKind kind = ClassifyNal(stream, i + 3, codec);
    // A new unit begins only once the current one holds a picture. For SPS, PPS, key slice, next
    // slice, the offsets are those of the SPS and of the next slice.
    bool begins =
        offsets.empty() || (pictureInUnit && (kind.opensAccessUnit || kind.firstSliceOfPicture));
    if (begins) {
      offsets.push_back(start);
      pictureInUnit = false;
    }
    if (kind.vcl) pictureInUnit = true;
    i += 2;
  }
  return offsets;
}

Recording InterleaveRecording(std::span<const std::uint8_t> stream,
                              std::span<const std::uint8_t> alaw,
                              const InterleaveOptions& options) {
  // Also keeps zero away from the division by the rate below.
  if (!IsFrameRate(options.fps)) throw std::invalid_argument("frame rate out of range");
  struct Point {
    std::size_t offset;
    bool stray;
    std::size_t frame;
  };
  std::vector<Point> points;
  std::vector<std::size_t> units = AccessUnitOffsets(stream, options.codec);
  for (std::size_t k = 0; k < units.size(); ++k) points.push_back({units[k], false, k});
  for (std::size_t offset : options.strayBlockOffsets) {
    if (offset > stream.size()) throw std::invalid_argument("stray block beyond the stream");
    points.push_back({offset, true, 0});
  }
  // Orders the cuts by position, which keeps the subspan lengths below from going negative; at
  // equal offsets the stray block comes before the frame's own audio.
  std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.stray > b.stray;
  });

  RecordingBuilder builder;
  builder.AddVideoHead(static_cast<std::uint8_t>(options.fps));
  std::size_t videoPos = 0;
  std::size_t audioPos = 0;
  for (const Point& point : points) {
    builder.AddVideo(stream.subspan(videoPos, point.offset - videoPos));
    videoPos = point.offset;
    // An absolute end position in the audio, not a length. At 25 fps frame 0 reaches 320 and frame
    // 1 reaches 640; a stray block of 160 between them moves the position to 480, so frame 1 adds
    // only the missing 160.
    std::size_t until;
    if (point.stray) {
      until = std::min(alaw.size(), audioPos + options.strayBlockBytes);
    } else {
      // Audio that covers frames 0..k, so audio and video keep the same length.
      until = std::min<std::size_t>(alaw.size(), 8000 * (point.frame + 1) / options.fps);
    }
    if (until > audioPos) {
      builder.AddAudio(alaw.subspan(audioPos, until - audioPos));
      audioPos = until;
    }
  }
  builder.AddVideo(stream.subspan(videoPos));
  builder.AddAudio(alaw.subspan(audioPos));
  return builder.Take();
}

Bytes SyntheticFrame(std::mt19937& rng, std::size_t size, bool keyFrame) {
  // Eight is the six bytes of start code and header, at least one payload byte, and the stop byte.
  if (size < 8) throw std::invalid_argument("frame too small");
  Bytes frame{0x00, 0x00, 0x00, 0x01, static_cast<std::uint8_t>(keyFrame ? 0x65 : 0x41), 0x88};
  frame.reserve(size);
  int zeros = 0;
  std::uint32_t random = 0;
  int randomLeft = 0;
  // Stops one byte short of the size to leave room for the final 0x80.
  while (frame.size() < size - 1) {
    if (randomLeft == 0) {
      random = rng();
      randomLeft = 4;
    }
    auto byte = static_cast<std::uint8_t>(random);
    random >>= 8;
    --randomLeft;
    // Two zeros followed by a byte up to 3 could pass for a start code, so 00 00 01 is written as
    // 00 00 03 01.
    if (zeros >= 2 && byte <= 3) {
      frame.push_back(0x03);  // emulation prevention, as an encoder writes it
      zeros = 0;
      if (frame.size() == size - 1) break;
    }
    frame.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  frame.push_back(0x80);  // stop bit: a NAL unit never ends in zero
  return frame;
}

}  // namespace mirovex::testing
