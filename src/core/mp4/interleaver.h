#pragma once

#include <cstdint>

#include "core/audio/audio_track.h"
#include "core/error.h"
#include "core/media_time.h"
#include "core/mp4/mp4_writer.h"
#include "core/packet.h"

// Hands the pictures and the sound to the MP4 writer in time order: before each
// picture the sound up to its decode time. The order is decided by the recording
// alone, never by how far the encoder thread has got, so a run's bytes never vary.

namespace mirovex::core {

class Interleaver {
 public:
  // `audio` null: a file without sound.
  Interleaver(Mp4Writer& writer, AudioTrack* audio) : writer_(writer), audio_(audio) {}

  // From when the writer's header is written; nothing goes out before.
  void Opened() { open_ = true; }
  bool open() const { return open_; }

  // A picture, after the sound up to its decode time (in `timeBase`) that is certain
  // to come.
  Status WritePicture(const Packet& picture, Ratio timeBase);
  // The rest of the sound, once there are no more pictures.
  Status WriteSoundRest();

 private:
  template <typename Due>
  Status WriteSoundWhile(const Due& due);

  Mp4Writer& writer_;
  AudioTrack* audio_;
  bool open_ = false;
};

}  // namespace mirovex::core
