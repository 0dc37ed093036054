#pragma once

#include <memory>
#include <optional>

#include "core/access_units.h"
#include "core/mux_rules.h"

// The times each picture gets in the MP4. The seam where timing that follows the
// stream's own picture order (and edit lists) takes over from the frame count.

namespace mirovex::core {

class VideoTiming {
 public:
  virtual ~VideoTiming() = default;
  // The time base every Times() answer is in; fixed for the run.
  virtual Ratio TimeBase() const = 0;
  // Times of the next picture, called once per picture in stream order; nullopt when
  // none can be given (the run then fails).
  virtual std::optional<PacketTimes> Times(const Picture& picture) = 0;
};

// Frame index times the frame rate (`fps` 1 to 30, else 25) in a 90 kHz clock, with the
// same whole-microsecond steps the file-based muxer gives.
std::unique_ptr<VideoTiming> MakeFrameCountTiming(int fps);

}  // namespace mirovex::core
