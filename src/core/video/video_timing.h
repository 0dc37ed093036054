#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/media_time.h"
#include "core/video/access_units.h"
#include "core/video/picture_clock.h"

// The times each picture gets in the MP4. Pictures may wait here (a few, as many as the
// stream reorders) until their presentation times are known.

namespace mirovex::core {

class VideoTiming {
 public:
  virtual ~VideoTiming() = default;
  // The time base every answer is in; fixed for the run.
  virtual Ratio TimeBase() const = 0;
  // The next picture in stream order. False when the picture is to be left out
  // (no decoder shows it); it then gets no times.
  virtual bool Push(const Picture& picture) = 0;
  // Parameter sets (Annex B) that pictures to come may use without carrying them.
  virtual void AddParameterSets(std::span<const std::uint8_t> sets) = 0;
  // No more pictures: every picture pushed gets its times.
  virtual void Finish() = 0;
  // Times of the oldest picture pushed (and not left out) whose times are known, in
  // push order.
  virtual std::optional<PacketTimes> Pop() = 0;
  // Pictures timed by their stream position because their order was unreadable.
  virtual std::int64_t fallbacks() const = 0;
};

// Decode and presentation times from the pictures' order counts, in a time base of one
// frame (`fps` 1 to 30, else 25): decode times rise by one frame per picture and start
// at minus the reorder depth, presentation times count pictures in the order they are
// shown from 0. The MP4 writer then starts the track's edit list at the depth, so the
// first picture shown is at 0. A picture whose order cannot be read is shown where it
// is decoded. H.265 pictures that lead a stream-opening CRA and need pictures from
// before it (RASL) are left out: decoders skip them.
std::unique_ptr<VideoTiming> MakePictureOrderTiming(VideoCodec codec, int fps);
// The same in a time base of one frame given as it is (a stream's own timing).
std::unique_ptr<VideoTiming> MakePictureOrderTiming(VideoCodec codec, FrameTimeBase base);

}  // namespace mirovex::core
