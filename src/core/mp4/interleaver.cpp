#include "core/mp4/interleaver.h"

#include <algorithm>

#include "core/files/output_file.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace mirovex::core {
namespace {

// AAC frames kept back for pictures that come later: past this many the oldest is
// written anyway (about half a minute of sound running ahead of the pictures).
constexpr std::int64_t kMaxAudioAhead = 256;

}  // namespace

Interleaver::Interleaver(Mp4Writer& writer, AudioTrack* audio, std::string target,
                         RunErrors& errors)
    : writer_(writer), audio_(audio), target_(std::move(target)), errors_(errors) {}

bool Interleaver::WritePicture(const Packet& picture, Ratio timeBase, std::int64_t soundBound,
                               bool* deferred) {
  const AVRational base{timeBase.num, timeBase.den};
  if (!WriteSoundWhile(
          [&](std::int64_t pts) {
            return av_compare_ts(pts, AVRational{1, kAacSampleRate}, picture.dts, base) <= 0;
          },
          soundBound, deferred))
    return false;
  if (deferred && *deferred) return true;
  if (const int ret = writer_.Write(picture); ret < 0) return WriteFailed(ret);
  return true;
}

bool Interleaver::WriteSoundAhead() {
  return WriteSoundWhile([](std::int64_t) { return false; });
}

bool Interleaver::SoundRunsAhead() const {
  return audio_ && open_ && audio_->framesCertain() > kMaxAudioAhead;
}

bool Interleaver::WriteSoundRest() {
  return WriteSoundWhile([](std::int64_t) { return true; });
}

bool Interleaver::WriteFailed(int ret) {
  return errors_.Fail(WriteError(writer_.writeErrno(), ret, target_));
}

// Writes the next frames while `due(pts)` holds and the samples pushed so far make
// them certain to come (waiting for the encoder if need be). Frames the pictures do
// not call for yet stay queued, but no more than kMaxAudioAhead of them.
template <typename Due>
bool Interleaver::WriteSoundWhile(const Due& due, std::int64_t soundBound, bool* deferred) {
  if (!audio_ || !open_) return true;
  for (;;) {
    const std::int64_t certain =
        std::min(audio_->framesCertain(),
                 soundBound == kNoBound ? kNoBound : soundBound - audio_->framesOut());
    if (!audio_->complete() && certain <= 0) return true;
    if (certain <= kMaxAudioAhead && !due(audio_->NextPts())) return true;
    if (deferred && !audio_->NextReady()) {
      if (!audio_->Poll()) return false;
      if (!audio_->NextReady()) {
        *deferred = true;
        return true;
      }
    }
    std::optional<Packet> frame;
    if (!audio_->Next(frame)) return false;
    if (!frame) return true;
    if (const int ret = writer_.Write(*frame); ret < 0) return WriteFailed(ret);
    audio_->Pop();
  }
}

}  // namespace mirovex::core
