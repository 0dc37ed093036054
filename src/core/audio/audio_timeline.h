#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace mirovex::core {

// Places the recording's audio blocks on the pictures' clock before they are encoded.
//
// A recording carries no times, only the order of its blocks, and recorders write
// their sound in bursts, with jitter, late or with gaps. The sound is therefore
// continuous from 0 unless the recording itself shows it must sit later:
//
// - A block that comes after the data of picture k began (k counted from 0) cannot
//   hold sound from after picture k + 1 started, so its end sits no later than
//   (k + 1) / fps. Continuous sound moved later by m samples keeps that for every
//   later block only if m is at most the smallest such slack among them ("the
//   lower envelope"); a burst of a second of sound after 25 pictures, or a block that
//   came early, keeps the envelope at 0.
// - The whole sound may be moved later by no more than the pictures' duration minus
//   the A-law's: what is known once the recording has ended.
//
// The first block starts where the envelope says; further silence is inserted only
// where the envelope rises by more than kHoleMs (a hole), so small wobbles are left
// as drift. Blocks are decided once `lookAhead` samples of later sound are known, or
// at the end: the envelope over that window stands in for the whole rest.
class AudioTimeline {
 public:
  static constexpr int kHoleMs = 250;

  AudioTimeline(int fps, int sampleRate, std::int64_t lookAheadSamples);

  // A block of `samples` samples that comes after the data of `picturesBefore`
  // pictures began.
  void Add(std::int64_t picturesBefore, std::int64_t samples);
  // No more blocks: the recording held `pictures` pictures.
  void Finish(std::int64_t pictures);
  // The silence (in samples) before the oldest block not yet taken, once it is
  // decided; nothing while more of the recording is needed.
  std::optional<std::int64_t> Take();

  // Where the sound starts, in samples from the first picture (valid once the first
  // block is taken).
  std::int64_t startSample() const { return start_; }
  // Where the sound has got to: the start plus every sample and silence taken so far.
  std::int64_t endSample() const { return position_; }
  // The largest rise of the envelope left alone, in samples.
  std::int64_t largestDrift() const { return largestDrift_; }
  int holes() const { return holes_; }
  std::int64_t silenceSamples() const { return silence_; }

  // A count of samples in milliseconds, rounded towards zero.
  std::int64_t ToMs(std::int64_t samples) const { return samples * 1000 / rate_; }

 private:
  struct Block {
    std::int64_t index;
    std::int64_t samples;
    std::int64_t slack;  // how much later than continuous this block's end may sit
  };
  struct Candidate {
    std::int64_t index;
    std::int64_t slack;
  };

  int fps_;
  int rate_;
  std::int64_t lookAhead_;
  std::deque<Block> waiting_;
  // Increasing slacks of the waiting blocks, each the smallest from its block on.
  std::deque<Candidate> envelope_;
  std::int64_t nextIndex_ = 0;
  std::int64_t waitingSamples_ = 0;
  std::int64_t continuous_ = 0;  // samples of every block added, back to back
  std::optional<std::int64_t> endSlack_;
  bool started_ = false;
  std::int64_t shift_ = 0;  // silence so far, start included
  std::int64_t start_ = 0;
  std::int64_t position_ = 0;
  std::int64_t largestDrift_ = 0;
  std::int64_t silence_ = 0;
  int holes_ = 0;
};

}  // namespace mirovex::core
