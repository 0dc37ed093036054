#include "core/audio/audio_track.h"

#include <algorithm>

#include "core/audio/alaw.h"

namespace mirovex::core {
namespace {

// PCM handed to the encoder thread at a time.
constexpr std::size_t kPcmChunk = 8192;

}  // namespace

AudioTrack::AudioTrack(const std::atomic<bool>* cancel, std::string recording)
    : cancel_(cancel),
      recording_(std::move(recording)),
      encoder_(std::make_unique<AacEncoderThread>(AacOutput::kRaw, cancel)),
      // Frames wait here until their turn among the pictures comes; when is decided by
      // the recording alone, never by how far the encoder thread has got.
      onFrame_([this](std::span<const std::uint8_t> frame) {
        frames_.emplace_back(frame.begin(), frame.end());
        return true;
      }) {}

AudioTrack::AudioTrack(const std::atomic<bool>* cancel, std::string recording,
                       EarlySound::Handover early)
    : AudioTrack(cancel, std::move(recording)) {
  encoder_ = std::move(early.encoder);
  frames_ = std::move(early.frames);
  samplesHeld_ = early.samples;
}

Status AudioTrack::Start() {
  if (samplesHeld_ > 0 || encoder_->Start()) return {};
  return std::unexpected(
      ConvertError{ErrorStage::kAudio, ErrorCause::kEncoderFailed, {}, recording_});
}

Status AudioTrack::FinishSound() {
  if (auto pushed = PushPcm(); !pushed) return pushed;
  samplesPushed_ += samplesPending_;
  samplesPending_ = 0;
  if (!encoder_->Finish(onFrame_)) return Failed();
  complete_ = true;
  return {};
}

Status AudioTrack::Silence(std::int64_t at, std::int64_t samples) {
  if (!start_) start_ = at;
  return AppendSilence(samples);
}

Status AudioTrack::Alaw(std::int64_t at, std::span<const std::uint8_t> alaw) {
  if (!start_) start_ = at;
  const std::size_t end = pcm_.size();
  pcm_.resize(end + alaw.size());
  AlawBufferToPcm16(pcm_.data() + end, alaw.data(), static_cast<int>(alaw.size()));
  samplesPlaced_ += static_cast<std::int64_t>(alaw.size());
  return pcm_.size() < kPcmChunk ? Status{} : PushPcm();
}

Status AudioTrack::Placed(std::int64_t at, std::int64_t samples) {
  if (!start_) start_ = at;
  samplesPlaced_ += samples;
  // The encoder had them all along; they count as pushed when a chunk of them would
  // have been, so the frames are handed out at the moments they would be otherwise.
  samplesPending_ += samples;
  if (samplesPending_ >= static_cast<std::int64_t>(kPcmChunk)) {
    samplesPushed_ += samplesPending_;
    samplesPending_ = 0;
  }
  return {};
}

std::int64_t AudioTrack::framesCertain() const {
  return samplesPushed_ / kAacFrameSamples - kAacOutputLag - framesOut_;
}

std::expected<std::optional<Packet>, ConvertError> AudioTrack::Next() {
  if (frames_.empty()) {
    // Every frame handed over is queued or written: frame k is the (k+1)th.
    if (!complete_ && !encoder_->WaitFrames(static_cast<std::uint64_t>(framesOut_) + 1, onFrame_))
      return Failed();
    if (frames_.empty()) return std::nullopt;
  }
  // Every frame lasts 1024 samples but the very last, which lasts only as long as the
  // samples it still holds.
  std::int64_t duration = kAacFrameSamples;
  if (complete_ && frames_.size() == 1) {
    const std::int64_t end = kAacEncoderDelay + samplesPlaced_;
    const std::int64_t left = end - framesOut_ * kAacFrameSamples;
    duration = std::clamp<std::int64_t>(left, 1, kAacFrameSamples);
  }
  const std::int64_t pts = FramePts(framesOut_);
  return Packet{StreamKind::kAudio, frames_.front(), pts, pts, duration, true};
}

void AudioTrack::Pop() {
  ++framesOut_;
  frames_.pop_front();
}

// Silence in pieces of a chunk, so a gap of hours costs no more memory than a second.
Status AudioTrack::AppendSilence(std::int64_t samples) {
  while (samples > 0) {
    const std::size_t room = kPcmChunk - std::min(pcm_.size(), kPcmChunk);
    const auto piece = static_cast<std::size_t>(
        std::min<std::int64_t>(samples, static_cast<std::int64_t>(room == 0 ? kPcmChunk : room)));
    pcm_.resize(pcm_.size() + piece, 0);
    samples -= static_cast<std::int64_t>(piece);
    samplesPlaced_ += static_cast<std::int64_t>(piece);
    if (pcm_.size() >= kPcmChunk)
      if (auto pushed = PushPcm(); !pushed) return pushed;
  }
  return {};
}

Status AudioTrack::PushPcm() {
  if (pcm_.empty()) return {};
  std::vector<std::int16_t> chunk;
  chunk.reserve(kPcmChunk + kMaxAudioPayload);
  chunk.swap(pcm_);
  const auto samples = static_cast<std::int64_t>(chunk.size());
  if (!encoder_->Push(std::move(chunk), onFrame_)) return Failed();
  samplesPushed_ += samples;
  return {};
}

std::unexpected<ConvertError> AudioTrack::Failed() const {
  const ErrorCause cause = Cancelled(cancel_) ? ErrorCause::kCancelled : ErrorCause::kEncoderFailed;
  return std::unexpected(ConvertError{ErrorStage::kAudio, cause, {}, recording_});
}

// Where frame `k` begins, in samples. The sound's first sample comes out of the
// encoder's second frame: the first frame lies before the start, where the edit list
// cuts it off.
std::int64_t AudioTrack::FramePts(std::int64_t k) const {
  return start_.value_or(0) - kAacEncoderDelay + k * kAacFrameSamples;
}

}  // namespace mirovex::core
