#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "core/audio/aac_stream.h"

// The sound encoded while the recordings are indexed. Most recordings' sound needs no
// moving: their blocks, in order and without a gap, are what the plan will place. So the
// encoder starts on them as the index finds them; when the plan then places exactly
// those samples, one after the other, its frames are the frames (FAAC's output depends
// on the samples alone), and the encoder has had the whole index's time to make them.
// When it does not, they are dropped and the sound is encoded after the plan as before.

namespace mirovex::core {

// An A-law block handed to the early encoder, as the index found it.
struct EarlyBlock {
  std::uint32_t source = 0;  // which recording of the conversion
  std::uint32_t samples = 0;
  std::uint64_t origin = 0;  // of its first A-law byte
};

class EarlySound {
 public:
  explicit EarlySound(const std::atomic<bool>* cancel);
  EarlySound(const EarlySound&) = delete;
  EarlySound& operator=(const EarlySound&) = delete;

  // The next block of recording `source`; never waits for long (the encoder's backlog
  // is held, up to a bound past which the early sound gives up).
  void Add(std::uint32_t source, std::uint64_t origin, std::span<const std::uint8_t> alaw);
  // Gives up: the blocks so far are not all the sound (a kept index left some unread).
  void Abandon();

  bool usable() const { return encoder_ && !abandoned_; }
  bool abandoned() const { return abandoned_; }
  // What was handed to the encoder, in order.
  const std::vector<EarlyBlock>& blocks() const { return blocks_; }

  // The encoder, its frames made so far and the samples handed to it, for the audio
  // track that takes over; the early sound is empty afterwards.
  struct Handover {
    std::unique_ptr<AacEncoderThread> encoder;
    std::deque<std::vector<std::uint8_t>> frames;
    std::int64_t samples = 0;
  };
  Handover Take();

 private:
  bool Start();
  void PushPending();

  const std::atomic<bool>* cancel_;
  std::unique_ptr<AacEncoderThread> encoder_;
  AacFrameFn onFrame_;
  std::vector<EarlyBlock> blocks_;
  std::vector<std::int16_t> pcm_;
  std::deque<std::vector<std::uint8_t>> frames_;
  std::size_t frameBytes_ = 0;
  std::int64_t samples_ = 0;
  bool abandoned_ = false;
};

}  // namespace mirovex::core
