#pragma once

#include <climits>
#include <cstdint>
#include <string>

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
  // `audio` null: a file without sound. `target` names the MP4 in errors.
  Interleaver(Mp4Writer& writer, AudioTrack* audio, std::string target, RunErrors& errors);

  // From when the writer's header is written; nothing goes out before.
  void Opened() { open_ = true; }
  bool open() const { return open_; }

  // A picture, after the sound up to its decode time (in `timeBase`), of the frames
  // among the first `soundBound` (counted from the first) that are certain to come.
  // With `deferred`, a picture whose sound the encoder has not finished yet is left
  // unwritten and `*deferred` set, rather than waiting, so the scan goes on meanwhile;
  // given the same bound later, it goes out exactly as it would have then.
  bool WritePicture(const Packet& picture, Ratio timeBase, std::int64_t soundBound = kNoBound,
                    bool* deferred = nullptr);
  static constexpr std::int64_t kNoBound = INT64_MAX;
  // Sound far ahead of the pictures, without waiting for them.
  bool WriteSoundAhead();
  // Whether WriteSoundAhead() may write anything now.
  bool SoundRunsAhead() const;
  // The rest of the sound, once there are no more pictures.
  bool WriteSoundRest();

  // The writer's failure for `ret` as the run's error.
  bool WriteFailed(int ret);

 private:
  template <typename Due>
  bool WriteSoundWhile(const Due& due, std::int64_t soundBound = kNoBound,
                       bool* deferred = nullptr);

  Mp4Writer& writer_;
  AudioTrack* audio_;
  std::string target_;
  RunErrors& errors_;
  bool open_ = false;
};

}  // namespace mirovex::core
