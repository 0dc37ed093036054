#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/audio/aac_stream.h"
#include "core/audio/audio_timeline.h"
#include "core/audio/early_sound.h"
#include "core/error.h"
#include "core/observer.h"
#include "core/packet.h"

// The MP4's sound on its way: A-law and silence where the plan put them, encoded to AAC
// on the encoder's thread, and handed out as timed packets.

namespace mirovex::core {

class AudioTrack final {
 public:
  // `recording` names the sound in errors.
  AudioTrack(const std::atomic<bool>* cancel, std::string recording);
  // Takes over an encoder that already holds the plan's samples (the early sound): the
  // pieces placed then only count, and the frames are those it makes.
  AudioTrack(const std::atomic<bool>* cancel, std::string recording, EarlySound::Handover early);

  // Before the scan: the encoder, so the header can carry its configuration.
  Status Start();
  std::span<const std::uint8_t> decoderConfig() const { return encoder_->decoderConfig(); }

  // The sound as the plan placed it, in order and without gaps; the first piece's place
  // is where the sound starts.
  Status Silence(std::int64_t at, std::int64_t samples);
  Status Alaw(std::int64_t at, std::span<const std::uint8_t> alaw);
  // An encoder taken over holds the samples already: the plan's pieces are placed by
  // their length alone, and their bytes need not be read.
  bool holdsSamples() const { return samplesHeld_ > 0; }
  Status Placed(std::int64_t at, std::int64_t samples);
  // No more sound: the rest encoded; every frame is then known.
  Status FinishSound();

  // Frames the samples pushed so far make certain to come, beyond those handed out.
  std::int64_t framesCertain() const;
  std::int64_t framesOut() const { return framesOut_; }
  bool complete() const { return complete_; }
  // Where the next frame begins, in samples.
  std::int64_t NextPts() const { return FramePts(framesOut_); }
  // The next frame, waiting for the encoder if need be; none when an encoder that lags
  // more than it should needs more samples first.
  std::expected<std::optional<Packet>, ConvertError> Next();
  void Pop();

 private:
  Status AppendSilence(std::int64_t samples);
  Status PushPcm();
  // The encoder's failure: a stop when the run was cancelled.
  std::unexpected<ConvertError> Failed() const;
  std::int64_t FramePts(std::int64_t k) const;

  const std::atomic<bool>* cancel_;
  std::string recording_;
  std::unique_ptr<AacEncoderThread> encoder_;
  AacFrameFn onFrame_;
  std::optional<std::int64_t> start_;  // where the first sample sits
  std::vector<std::int16_t> pcm_;
  std::int64_t samplesPlaced_ = 0;
  std::int64_t samplesPushed_ = 0;
  // Samples the encoder was given before it was taken over.
  std::int64_t samplesHeld_ = 0;
  std::int64_t samplesPending_ = 0;  // placed since the last chunk, when held
  std::deque<std::vector<std::uint8_t>> frames_;
  std::int64_t framesOut_ = 0;
  bool complete_ = false;
};

}  // namespace mirovex::core
