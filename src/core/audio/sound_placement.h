#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/audio/audio_timeline.h"
#include "core/observer.h"

// One recording's A-law blocks placed on its pictures' clock (AudioTimeline): each
// block waits for the picture it follows to be cut out, then for enough of the sound
// after it, and goes out at its place with the silence before it.

namespace mirovex::core {

class PlacedSound {
 public:
  virtual ~PlacedSound() = default;
  // Silence at [at, at + samples) and A-law at [at, at + alaw.size()), in samples from
  // the recording's first picture, in order; false to stop.
  virtual bool Silence(std::int64_t at, std::int64_t samples) = 0;
  virtual bool Alaw(std::int64_t at, std::span<const std::uint8_t> alaw) = 0;
};

class SoundPlacement {
 public:
  // `timelineFps` gives the pictures' rate when the first block is placed.
  SoundPlacement(PlacedSound& out, std::function<int()> timelineFps);

  // A block from the scan, found after `videoBytesBefore` bytes of video, while
  // `picturesCut` pictures have been cut out.
  bool Add(std::span<const std::uint8_t> alaw, std::uint64_t videoBytesBefore,
           std::int64_t picturesCut);
  // Picture `number` was cut out from `streamOffset` on: the blocks before its first
  // byte follow the pictures before it.
  void OnPicture(std::uint64_t streamOffset, std::int64_t number);
  // Places the blocks whose picture is known.
  bool PlaceFollowed();
  // The end of the recording after `pictures` pictures: every block placed and out.
  bool Finish(std::int64_t pictures);

  // Where the sound gone out reaches, in samples from the first picture.
  std::int64_t decidedEnd() const { return timeline_ ? timeline_->endSample() : 0; }
  // The verbose output's lines about where the sound was put.
  void Report(const Observer& observer) const;
  // Nothing once no block has been placed.
  const std::optional<AudioTimeline>& timeline() const { return timeline_; }

 private:
  struct PendingBlock {
    std::vector<std::uint8_t> alaw;
    std::uint64_t videoBytesBefore;
    // Known once the picture it follows is cut out.
    std::optional<std::int64_t> picturesBefore;
  };

  bool Place(std::int64_t picturesBefore);
  bool FeedDecided();

  PlacedSound& out_;
  std::function<int()> timelineFps_;
  std::optional<AudioTimeline> timeline_;
  std::deque<PendingBlock> pending_;
  std::size_t pendingBytes_ = 0;
  std::size_t followed_ = 0;  // pending_'s first blocks whose picture is known
  std::deque<std::vector<std::uint8_t>> placed_;
};

}  // namespace mirovex::core
