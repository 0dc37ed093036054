#include "core/convert_feed.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {

ConvertFeed::ConvertFeed(const ConvertRequest& request, const HiddenFile& file, std::string target,
                         const Observer& observer, const Mp4Options& options, bool withSound)
    : request_(request),
      file_(file),
      target_(std::move(target)),
      observer_(observer),
      options_(options),
      video_(*this, CodecFromExtension(request.recording), request.recording, observer, errors_),
      interleaver_(writer_, MakeAudio(withSound), target_, errors_) {}

// The sound is placed on the pictures' clock, which the video settles.
AudioTrack* ConvertFeed::MakeAudio(bool withSound) {
  if (!withSound) return nullptr;
  return &audio_.emplace(request_.cancel, request_.recording, errors_,
                         [this] { return video_.TimelineFps(); });
}

bool ConvertFeed::OnVideoHead(int fps) {
  video_.OnVideoHead(fps);
  return true;
}

bool ConvertFeed::OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                          std::span<const std::uint32_t> startCodes) {
  return video_.Append(bytes, offset, startCodes);
}

void ConvertFeed::OnBadAudioHead(std::uint64_t offset, std::size_t length) {
  video_.OnBadAudioHead(offset, length);
}

void ConvertFeed::OnDamage(VideoDamage kind, std::uint64_t offset) {
  video_.OnDamage(kind, offset);
}

bool ConvertFeed::OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) {
  if (!audio_) {
    if (!audioDropped_)
      observer_.OnDiagnostic("sound that begins late in the recording is left out");
    audioDropped_ = true;
    return true;
  }
  return audio_->Add(alaw, at.videoBytesBefore, static_cast<std::int64_t>(video_.picturesCut())) &&
         SoundAhead();
}

bool ConvertFeed::OnPicture(const Picture& picture) {
  // The sound learns where the picture begins before the video moves on.
  if (audio_) audio_->OnPicture(picture.streamOffset, static_cast<std::int64_t>(picture.number));
  video_.Add(picture);
  if (!video_.opened()) return true;
  if (audio_ && !(audio_->PlaceFollowed() && SoundAhead())) return false;
  if (interleaver_.open()) return WritePictures(true) && (!audio_ || audio_->Poll());
  if (!video_.CheckHeld()) return false;
  if (video_.CanStart()) return StartMp4();
  return true;
}

bool ConvertFeed::Finish() {
  // The pictures that waited for their sound go out as they would have gone.
  if (picturesDeferred_ && !WriteWaitingPictures()) return false;
  if (!video_.Finish()) return false;
  // All the sound first, so the last pictures go between its frames as the others did.
  if (audio_ && !(audio_->Finish(static_cast<std::int64_t>(video_.picturesCut())) &&
                  interleaver_.WriteSoundAhead()))
    return false;
  if (!interleaver_.open() && !StartMp4()) return false;
  if (!WritePictures()) return false;
  if (!video_.drained())
    return errors_.Fail({ErrorStage::kMp4, ErrorCause::kMuxFailed, SystemError(EINVAL), target_,
                         "pictures left without times"});
  if (!interleaver_.WriteSoundRest()) return false;
  if (audio_) audio_->Report(observer_);
  video_.Report();
  return true;
}

// The MP4's header, from the video's parameters and the sound's configuration; then
// the pictures held for it.
bool ConvertFeed::StartMp4() {
  std::optional<av::CodecParameters> video = video_.Start(request_.keepFirstPicture);
  if (!video) return false;
  std::span<const std::uint8_t> audioConfig;
  if (audio_) audioConfig = audio_->decoderConfig();
  const int ret =
      writer_.Open(file_.fd(), file_.path(), **video, video_.timeBase(), audioConfig, options_);
  if (ret < 0)
    return writer_.setsRefused() ? video_.RefuseParameterSets() : interleaver_.WriteFailed(ret);
  interleaver_.Opened();
  return WritePictures();
}

// Sound far ahead goes out only after the pictures that waited for theirs, as it would
// have had they not waited.
bool ConvertFeed::SoundAhead() {
  if (picturesDeferred_ && interleaver_.SoundRunsAhead() && !WriteWaitingPictures()) return false;
  return interleaver_.WriteSoundAhead();
}

// Each picture goes out with the sound that was certain when it became ready, so the
// file's order never depends on the encoder's pace. While the encoder has not caught up
// with that sound, pictures wait in the video track (up to kMaxDeferredBytes) and the
// scan goes on, so that scanning and encoding overlap.
bool ConvertFeed::WritePictures(bool mayDefer) {
  video_.TakeTimes(audio_ ? audio_->framesCertainInAll() : Interleaver::kNoBound);
  return WriteTimedPictures(mayDefer);
}

// Only the pictures that were ready before: those readied since would have gone later.
bool ConvertFeed::WriteWaitingPictures() {
  return WriteTimedPictures(false);
}

bool ConvertFeed::WriteTimedPictures(bool mayDefer) {
  while (std::optional<Packet> picture = video_.timesTaken() ? video_.Next() : std::nullopt) {
    bool deferred = false;
    const bool defer = mayDefer && video_.heldBytes() < kMaxDeferredBytes;
    if (!interleaver_.WritePicture(*picture, video_.timeBase(), video_.frontTag(),
                                   defer ? &deferred : nullptr))
      return false;
    picturesDeferred_ = deferred;
    if (deferred) return true;
    video_.Pop();
  }
  picturesDeferred_ = false;
  if (video_.timeWithoutPicture())
    return errors_.Fail({ErrorStage::kMp4, ErrorCause::kMuxFailed, SystemError(EINVAL), target_,
                         "a time without a picture"});
  return true;
}

}  // namespace mirovex::core
