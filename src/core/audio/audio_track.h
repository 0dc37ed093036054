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
#include "core/audio/sound_placement.h"
#include "core/error.h"
#include "core/observer.h"
#include "core/packet.h"

// The sound of one recording on its way to the MP4: A-law blocks placed on the
// pictures' clock (silence where the recording lacks sound), encoded to AAC on the
// encoder's thread, and handed out as timed packets.

namespace mirovex::core {

class AudioTrack final : public PlacedSound {
 public:
  // `timelineFps` gives the pictures' rate when the first block is placed.
  AudioTrack(const std::atomic<bool>* cancel, std::string recording, RunErrors& errors,
             std::function<int()> timelineFps);
  // Sound placed elsewhere (a clip, a join) comes in as PlacedSound.
  AudioTrack(const std::atomic<bool>* cancel, std::string recording, RunErrors& errors);

  // Before the scan: the encoder, so the header can carry its configuration.
  bool Start();
  std::span<const std::uint8_t> decoderConfig() const { return encoder_.decoderConfig(); }

  // A block from the scan, found after `videoBytesBefore` bytes of video, while
  // `picturesCut` pictures have been cut out.
  bool Add(std::span<const std::uint8_t> alaw, std::uint64_t videoBytesBefore,
           std::int64_t picturesCut);
  // Picture `number` was cut out from `streamOffset` on: the blocks before its first
  // byte follow the pictures before it.
  void OnPicture(std::uint64_t streamOffset, std::int64_t number);
  // Places the blocks whose picture is known.
  bool PlaceFollowed();
  // The end of the recording after `pictures` pictures: every block placed, the rest
  // encoded; every frame is then known.
  bool Finish(std::int64_t pictures);

  // Sound placed elsewhere, in order and without gaps; the first piece's place is where
  // the sound starts.
  bool Silence(std::int64_t at, std::int64_t samples) override;
  bool Alaw(std::int64_t at, std::span<const std::uint8_t> alaw) override;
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

  std::int64_t silenceAddedMs() const;
  // The verbose output's lines about where the sound was put.
  void Report(const Observer& observer) const;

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
  std::optional<SoundPlacement> placement_;
  std::optional<std::int64_t> start_;  // where the first sample sits
  std::vector<std::int16_t> pcm_;
  std::int64_t samplesPlaced_ = 0;
  std::int64_t samplesPushed_ = 0;
  std::deque<std::vector<std::uint8_t>> frames_;
  std::int64_t framesOut_ = 0;
  bool complete_ = false;
};

}  // namespace mirovex::core
