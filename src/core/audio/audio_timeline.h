#pragma once

#include <cstdint>

namespace mirovex::core {

// Places the recording's audio blocks on the pictures' clock, block by block in
// recording order, before they are encoded.
//
// A block belongs at the start time of the picture it follows: a block that comes
// after the data of picture k began (k counted from 0 at the first video head) sits
// at k / fps; a block before any picture sits at 0. A recorder that writes each
// picture's sound right behind the picture therefore starts its sound at 0, and one
// that writes the sound ahead of its picture (as our test recordings do) is at most
// one picture ahead, which is drift and changes nothing.
//
// - The first block gives where the sound starts (startSample()).
// - A hole: when a block sits more than kHoleMs later than where the sound has got
//   to, that much silence is inserted before it, so what follows stays in sync.
// - Smaller differences, and sound running ahead of the pictures, are clock drift:
//   left alone, so sound is never dropped or moved. The largest is kept for the
//   verbose output.
class AudioTimeline {
 public:
  static constexpr int kHoleMs = 250;

  AudioTimeline(int fps, int sampleRate = 8000);

  // A block of `samples` samples that comes after the data of `picturesBefore`
  // pictures began. Returns how many samples of silence go before it (0 but for a
  // hole).
  std::int64_t Add(std::int64_t picturesBefore, std::int64_t samples);

  // Where the sound starts, in samples from the first picture; 0 before any block.
  std::int64_t startSample() const { return start_; }
  // Where the sound has got to: the start plus every sample and silence so far.
  std::int64_t endSample() const { return position_; }
  // The difference of largest size left alone, in samples: positive where the
  // sound lagged the pictures, negative where it ran ahead.
  std::int64_t largestDrift() const { return largestDrift_; }
  int holes() const { return holes_; }
  std::int64_t silenceSamples() const { return silence_; }

  // A count of samples in milliseconds, rounded towards zero.
  std::int64_t ToMs(std::int64_t samples) const { return samples * 1000 / rate_; }

 private:
  int fps_;
  int rate_;
  bool started_ = false;
  std::int64_t start_ = 0;
  std::int64_t position_ = 0;
  std::int64_t largestDrift_ = 0;
  std::int64_t silence_ = 0;
  int holes_ = 0;
};

}  // namespace mirovex::core
