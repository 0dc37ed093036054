#include "core/audio/audio_track.h"

#include <algorithm>

#include "core/audio/alaw.h"

namespace mirovex::core {
namespace {

// PCM handed to the encoder thread at a time.
constexpr std::size_t kPcmChunk = 8192;
// A-law waiting for the picture it follows to be cut out; past this the oldest block
// is placed after the pictures found so far (about two minutes of sound).
constexpr std::size_t kMaxPendingAudioBytes = std::size_t{1} << 20;
// Sound known ahead of the block being placed: where it may sit is judged over this
// much of what follows (10 s of A-law, 80 kB). Longer copes with longer stalls of a
// recorder's sound, but its frames then trail their pictures further in the file.
constexpr std::int64_t kAudioLookAheadSamples = std::int64_t{10} * kAacSampleRate;

std::string Ms(std::int64_t samples) {
  return std::to_string(samples * 1000 / kAacSampleRate) + " ms";
}

}  // namespace

AudioTrack::AudioTrack(const std::atomic<bool>* cancel, std::string recording, RunErrors& errors,
                       std::function<int()> timelineFps)
    : cancel_(cancel),
      recording_(std::move(recording)),
      errors_(errors),
      timelineFps_(std::move(timelineFps)),
      encoder_(AacOutput::kRaw, cancel),
      // Frames wait here until their turn among the pictures comes; when is decided by
      // the recording alone, never by how far the encoder thread has got.
      onFrame_([this](std::span<const std::uint8_t> frame) {
        frames_.emplace_back(frame.begin(), frame.end());
        return true;
      }) {}

bool AudioTrack::Start() {
  if (encoder_.Start()) return true;
  return errors_.Fail({ErrorStage::kAudio, ErrorCause::kEncoderFailed, {}, recording_, {}});
}

bool AudioTrack::Add(std::span<const std::uint8_t> alaw, std::uint64_t videoBytesBefore,
                     std::int64_t picturesCut) {
  pending_.push_back({std::vector<std::uint8_t>(alaw.begin(), alaw.end()), videoBytesBefore, {}});
  pendingBytes_ += alaw.size();
  while (pendingBytes_ > kMaxPendingAudioBytes)
    if (!Place(picturesCut)) return false;
  return true;
}

void AudioTrack::OnPicture(std::uint64_t streamOffset, std::int64_t number) {
  while (followed_ < pending_.size() && pending_[followed_].videoBytesBefore <= streamOffset)
    pending_[followed_++].picturesBefore = number;
}

bool AudioTrack::PlaceFollowed() {
  while (followed_ > 0)
    if (!Place(0)) return false;
  return true;
}

bool AudioTrack::Finish(std::int64_t pictures) {
  while (!pending_.empty())
    if (!Place(pictures)) return false;
  if (timeline_) {
    timeline_->Finish(pictures);
    if (!FeedDecided()) return false;
  }
  if (!PushPcm()) return false;
  if (!encoder_.Finish(onFrame_)) return Failed();
  complete_ = true;
  return true;
}

bool AudioTrack::Poll() {
  return encoder_.Poll(onFrame_) || Failed();
}

std::int64_t AudioTrack::framesCertain() const {
  return samplesPushed_ / kAacFrameSamples - kAacOutputLag - framesOut_;
}

bool AudioTrack::Next(std::optional<Packet>& frame) {
  frame.reset();
  if (frames_.empty()) {
    // Every frame handed over is queued or written: frame k is the (k+1)th.
    if (!complete_ && !encoder_.WaitFrames(static_cast<std::uint64_t>(framesOut_) + 1, onFrame_))
      return Failed();
    if (frames_.empty()) return true;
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
  frame = Packet{StreamKind::kAudio, frames_.front(), pts, pts, duration, true};
  return true;
}

void AudioTrack::Pop() {
  ++framesOut_;
  frames_.pop_front();
}

std::int64_t AudioTrack::silenceAddedMs() const {
  return timeline_ ? timeline_->ToMs(timeline_->startSample() + timeline_->silenceSamples()) : 0;
}

void AudioTrack::Report(const Observer& observer) const {
  if (!timeline_) return;
  if (timeline_->startSample() > 0)
    observer.OnDiagnostic("the sound starts " + Ms(timeline_->startSample()) +
                          " after the first picture");
  if (timeline_->holes() > 0)
    observer.OnDiagnostic("the sound has " + std::to_string(timeline_->holes()) + " gap(s); " +
                          Ms(timeline_->silenceSamples()) +
                          " of silence keep the sound after them in place");
  if (timeline_->largestDrift() != 0)
    observer.OnDiagnostic("largest drift of the sound from the pictures: " +
                          Ms(timeline_->largestDrift()) + " (left as recorded)");
}

// The oldest waiting block, behind the pictures it follows (else `picturesBefore`):
// on to the timeline, which decides where it sits once enough of what follows is known.
bool AudioTrack::Place(std::int64_t picturesBefore) {
  PendingBlock& block = pending_.front();
  if (block.picturesBefore) picturesBefore = *block.picturesBefore;
  if (followed_ > 0) --followed_;
  if (!timeline_) timeline_.emplace(timelineFps_(), kAacSampleRate, kAudioLookAheadSamples);
  timeline_->Add(picturesBefore, static_cast<std::int64_t>(block.alaw.size()));
  pendingBytes_ -= block.alaw.size();
  placed_.push_back(std::move(block.alaw));
  pending_.pop_front();
  return FeedDecided();
}

// Every block whose place is decided, with the silence before it, to the encoder.
bool AudioTrack::FeedDecided() {
  while (std::optional<std::int64_t> silence = timeline_->Take()) {
    if (!AppendSilence(*silence)) return false;
    const std::vector<std::uint8_t>& alaw = placed_.front();
    const std::size_t at = pcm_.size();
    pcm_.resize(at + alaw.size());
    AlawBufferToPcm16(pcm_.data() + at, alaw.data(), static_cast<int>(alaw.size()));
    samplesPlaced_ += static_cast<std::int64_t>(alaw.size());
    placed_.pop_front();
    if (pcm_.size() >= kPcmChunk && !PushPcm()) return false;
  }
  return true;
}

// Silence in pieces of a chunk, so a gap of hours costs no more memory than a second.
bool AudioTrack::AppendSilence(std::int64_t samples) {
  while (samples > 0) {
    const std::size_t room = kPcmChunk - std::min(pcm_.size(), kPcmChunk);
    const auto piece = static_cast<std::size_t>(
        std::min<std::int64_t>(samples, static_cast<std::int64_t>(room == 0 ? kPcmChunk : room)));
    pcm_.resize(pcm_.size() + piece, 0);
    samples -= static_cast<std::int64_t>(piece);
    samplesPlaced_ += static_cast<std::int64_t>(piece);
    if (pcm_.size() >= kPcmChunk && !PushPcm()) return false;
  }
  return true;
}

bool AudioTrack::PushPcm() {
  if (pcm_.empty()) return true;
  std::vector<std::int16_t> chunk;
  chunk.reserve(kPcmChunk + kMaxAudioPayload);
  chunk.swap(pcm_);
  const auto samples = static_cast<std::int64_t>(chunk.size());
  if (!encoder_.Push(std::move(chunk), onFrame_)) return Failed();
  samplesPushed_ += samples;
  return true;
}

bool AudioTrack::Failed() {
  if (!errors_.ok()) return false;
  const ErrorCause cause = Cancelled(cancel_) ? ErrorCause::kCancelled : ErrorCause::kEncoderFailed;
  return errors_.Fail({ErrorStage::kAudio, cause, {}, recording_, {}});
}

// Where frame `k` begins, in samples. The sound's first sample comes out of the
// encoder's second frame: the first frame lies before the start, where the edit list
// cuts it off.
std::int64_t AudioTrack::FramePts(std::int64_t k) const {
  const std::int64_t start = timeline_ ? timeline_->startSample() : 0;
  return start - kAacEncoderDelay + k * kAacFrameSamples;
}

}  // namespace mirovex::core
