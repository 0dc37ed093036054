#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/libav_owners.h"
#include "core/media_time.h"
#include "core/packet.h"

// libavformat's MP4 writer fed packets directly, over a file descriptor we own.

namespace mirovex::core {

struct Mp4Options {
  // The index (moov) before the media data: a second pass over the file at the end.
  bool faststart = false;
  // The movie's and tracks' creation time.
  std::optional<std::time_t> creationTime;
};

class Mp4Writer {
 public:
  // `target` names the MP4 in errors.
  explicit Mp4Writer(std::string target);
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Starts the file on `fd` (at its start). `path` names it for the index-first pass.
  // `audioConfig` empty: no audio stream (else AAC at 1/kAacSampleRate). Parameter sets
  // libavformat makes no decoder configuration of fail as `recording`'s: no MP4 of them
  // would play.
  Status Open(int fd, const std::string& path, const std::string& recording,
              const AVCodecParameters& video, Ratio videoTimeBase,
              std::span<const std::uint8_t> audioConfig, const Mp4Options& options);
  bool withAudio() const { return audioStream_ >= 0; }

  // One packet. A picture is in length form (AppendLengthPrefixed). Sound is raw AAC,
  // times in samples: a first frame before 0 makes the edit list skip what lies before 0
  // (the encoder's delay); a first frame after 0 an empty edit; a shorter last duration
  // ends the edit list early (the encoder's padding). Sound given to a file without a
  // sound stream is dropped.
  Status Write(const Packet& packet);
  // Writes the index and flushes.
  Status Finish();

  std::uint64_t videoPackets() const { return videoPackets_; }
  std::uint64_t audioPackets() const { return audioPackets_; }

 private:
  static int WritePacket(void* opaque, std::uint8_t* buf, int size);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);
  // libav's `ret` as the error of writing the MP4: the system's, when a write of ours
  // failed under it.
  std::unexpected<ConvertError> Failed(int ret) const;

  // The I/O context outlives the format context that writes through it.
  av::IoContext io_;
  av::OutputFormat ctx_;
  av::Packet packet_;
  std::string target_;
  int fd_ = -1;
  int writeErrno_ = 0;
  int videoStream_ = -1;
  int audioStream_ = -1;
  // The time bases packets are given in; the muxer may pick finer ones for its tracks.
  Ratio timeBase_[2];
  std::uint64_t videoPackets_ = 0;
  std::uint64_t audioPackets_ = 0;
};

}  // namespace mirovex::core
