#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
  Mp4Writer();
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Starts the file on `fd` (at its start). `path` names it for the index-first pass.
  // `audioConfig` empty: no audio stream (else AAC at 1/kAacSampleRate). Returns 0 or a
  // negative AVERROR.
  int Open(int fd, const std::string& path, const AVCodecParameters& video, Ratio videoTimeBase,
           std::span<const std::uint8_t> audioConfig, const Mp4Options& options);
  bool withAudio() const { return audioStream_ >= 0; }

  // One packet. A picture is in length form (AppendLengthPrefixed). Sound is raw AAC,
  // times in samples: a first frame before 0 makes the edit list skip what lies before 0
  // (the encoder's delay); a first frame after 0 an empty edit; a shorter last duration
  // ends the edit list early (the encoder's padding). Sound given to a file without a
  // sound stream is dropped. Returns 0 or a negative AVERROR.
  int Write(const Packet& packet);
  // Writes the index and flushes. 0 or a negative AVERROR.
  int Finish();

  // The errno of the first failed write, or 0.
  int writeErrno() const { return writeErrno_; }
  // Open failed because libavformat makes no decoder configuration of the video's
  // parameter sets: no MP4 of them would play.
  bool setsRefused() const { return setsRefused_; }
  std::uint64_t videoPackets() const { return videoPackets_; }
  std::uint64_t audioPackets() const { return audioPackets_; }

 private:
  static int WritePacket(void* opaque, std::uint8_t* buf, int size);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

  // The I/O context outlives the format context that writes through it.
  av::IoContext io_;
  av::OutputFormat ctx_;
  av::Packet packet_;
  int fd_ = -1;
  int writeErrno_ = 0;
  bool setsRefused_ = false;
  int videoStream_ = -1;
  int audioStream_ = -1;
  // The time bases packets are given in; the muxer may pick finer ones for its tracks.
  Ratio timeBase_[2];
  std::uint64_t videoPackets_ = 0;
  std::uint64_t audioPackets_ = 0;
};

}  // namespace mirovex::core
