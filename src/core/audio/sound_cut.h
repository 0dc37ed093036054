#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "core/audio/sound_placement.h"

// The sound of a clip or a join on its way to the encoder. Each recording's A-law is
// placed by its own rules; here its pieces arrive in order at their places on the MP4's
// time line (in samples) and are cut, to the sample, to what the MP4 shows: nothing before `from`
// or at or past `to`, nothing under sound already given, nothing past the end of the pictures of
// its recording. Gaps between pieces become silence. Sound past the pictures read so far waits,
// since where they end is not known yet; it is little, as the sound is placed behind the pictures.
namespace mirovex::core {

// Hands `out` the sound kept, in order and without gaps, placed from `from` on (its
// first piece at first()).
class SoundCut final : public PlacedSound {
 public:
  // With `fillFromStart`, sound that begins after `from` has silence before it;
  // otherwise it begins where its first sample is (first()).
  SoundCut(PlacedSound& out, std::int64_t from, std::optional<std::int64_t> to, bool fillFromStart);

  // Before anything has gone out: the window, once the pictures tell it.
  void SetWindow(std::int64_t from, std::optional<std::int64_t> to);
  // Whether any of [at, at + samples) can still be kept.
  bool Wants(std::int64_t at, std::int64_t samples) const;

  bool Alaw(std::int64_t at, std::span<const std::uint8_t> alaw) override;
  bool Silence(std::int64_t at, std::int64_t samples) override;
  // The pictures reach `limit`: sound before it goes out.
  bool Release(std::int64_t limit);
  // The pictures of this part of the time line end at `end`: sound before it goes out,
  // with silence up to it when `fill`; what waits past it is dropped.
  bool EndAt(std::int64_t end, bool fill);

  // Where the first sample given out sits, from `from`; nothing before one is.
  std::optional<std::int64_t> first() const {
    if (!position_) return std::nullopt;
    return *firstAt_ - from_;
  }
  // Silence given out: pieces of silence and gaps (not what lies before first()).
  std::int64_t silenceGiven() const { return silence_; }

 private:
  struct Piece {
    std::int64_t at;
    std::vector<std::uint8_t> alaw;  // empty: silence
    std::int64_t samples;
  };
  bool Put(std::int64_t at, std::span<const std::uint8_t> alaw, std::int64_t samples);
  bool Flush(std::int64_t upTo);
  bool Emit(const Piece& piece, std::int64_t from, std::int64_t to);
  bool Gap(std::int64_t to);

  PlacedSound& out_;
  bool fillFromStart_;
  std::int64_t from_;
  std::optional<std::int64_t> to_;
  std::int64_t floor_;                    // nothing before this is taken
  std::optional<std::int64_t> position_;  // where the next sample given out sits
  std::optional<std::int64_t> firstAt_;
  std::int64_t limit_;
  std::deque<Piece> waiting_;
  std::int64_t silence_ = 0;
};

}  // namespace mirovex::core
