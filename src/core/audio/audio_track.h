#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/audio/aac_stream.h"
#include "core/audio/audio_timeline.h"
#include "core/error.h"
#include "core/observer.h"
#include "core/packet.h"

// The MP4's sound on its way: A-law and silence where the plan put them, encoded to AAC
// on the encoder's thread, and handed out as timed packets.

namespace mirovex::core {

class AudioTrack final {
 public:
  AudioTrack(const std::atomic<bool>* cancel, std::string recording, RunErrors& errors);

  // Before the scan: the encoder, so the header can carry its configuration.
  bool Start();
  std::span<const std::uint8_t> decoderConfig() const { return encoder_.decoderConfig(); }

  // The sound as the plan placed it, in order and without gaps; the first piece's place
  // is where the sound starts.
  bool Silence(std::int64_t at, std::int64_t samples);
  bool Alaw(std::int64_t at, std::span<const std::uint8_t> alaw);
  // No more sound: the rest encoded; every frame is then known.
  bool FinishSound();
  // Takes the frames the encoder has finished, without waiting.
  bool Poll();

  // Frames the samples pushed so far make certain to come, beyond those handed out.
  std::int64_t framesCertain() const;
  // The same counted from the first frame, handed out or not.
  std::int64_t framesCertainInAll() const { return framesCertain() + framesOut_; }
  std::int64_t framesOut() const { return framesOut_; }
  // Whether Next() would hand out a frame without waiting for the encoder.
  bool NextReady() const { return complete_ || !frames_.empty(); }
  bool complete() const { return complete_; }
  // Where the next frame begins, in samples.
  std::int64_t NextPts() const { return FramePts(framesOut_); }
  // The next frame, waiting for the encoder if need be; none when an encoder that lags
  // more than it should needs more samples first. False when the encoder failed.
  bool Next(std::optional<Packet>& frame);
  void Pop();

 private:
  bool AppendSilence(std::int64_t samples);
  bool PushPcm();
  bool Failed();
  std::int64_t FramePts(std::int64_t k) const;

  const std::atomic<bool>* cancel_;
  std::string recording_;
  RunErrors& errors_;
  AacEncoderThread encoder_;
  AacFrameFn onFrame_;
  std::optional<std::int64_t> start_;  // where the first sample sits
  std::vector<std::int16_t> pcm_;
  std::int64_t samplesPlaced_ = 0;
  std::int64_t samplesPushed_ = 0;
  std::deque<std::vector<std::uint8_t>> frames_;
  std::int64_t framesOut_ = 0;
  bool complete_ = false;
};

}  // namespace mirovex::core
