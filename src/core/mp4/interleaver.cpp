#include "core/mp4/interleaver.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace mirovex::core {
namespace {

// AAC frames kept back for pictures that come later: past this many the oldest is
// written anyway (about half a minute of sound running ahead of the pictures).
constexpr std::int64_t kMaxAudioAhead = 256;

}  // namespace

Status Interleaver::WritePicture(const Packet& picture, Ratio timeBase) {
  const AVRational base{timeBase.num, timeBase.den};
  if (auto sound = WriteSoundWhile([&](std::int64_t pts) {
        return av_compare_ts(pts, AVRational{1, kAacSampleRate}, picture.dts, base) <= 0;
      });
      !sound)
    return sound;
  return writer_.Write(picture);
}

Status Interleaver::WriteSoundRest() {
  return WriteSoundWhile([](std::int64_t) { return true; });
}

// Writes the next frames while `due(pts)` holds and the samples pushed so far make
// them certain to come (waiting for the encoder if need be). Frames the pictures do
// not call for yet stay queued, but no more than kMaxAudioAhead of them.
template <typename Due>
Status Interleaver::WriteSoundWhile(const Due& due) {
  if (!audio_ || !open_) return {};
  for (;;) {
    const std::int64_t certain = audio_->framesCertain();
    if (!audio_->complete() && certain <= 0) return {};
    if (certain <= kMaxAudioAhead && !due(audio_->NextPts())) return {};
    auto frame = audio_->Next();
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) return {};
    if (auto written = writer_.Write(**frame); !written) return written;
    audio_->Pop();
  }
}

}  // namespace mirovex::core
