#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/video/access_units.h"
#include "core/video/h264_syntax.h"
#include "core/video/picture_order.h"

// Whether the pictures after a cut in a stream are the ones that followed the pictures
// before it. A recorder that splits one stream into files cuts it at any picture, or
// at any byte, and the pictures after the cut refer to those before it. A picture that
// starts afresh (an IDR or BLA picture) follows anything of the same parameter sets;
// any other follows on only when its frame number (H.264) or its order count (H.265)
// is one the pictures before it lead to.

namespace mirovex::core {

class StreamSeam {
 public:
  explicit StreamSeam(VideoCodec codec) : codec_(codec) {}

  // The next picture in decode order.
  void Push(std::span<const std::uint8_t> picture);
  // Whether `picture`, the next one (not pushed yet), follows on from those pushed.
  bool Continues(std::span<const std::uint8_t> picture);

 private:
  // The picture's first slice, its parameter sets taken in on the way.
  std::optional<h264::SliceHeader> H264Slice(std::span<const std::uint8_t> picture);
  // The picture's order, from the order of those pushed; `irapAfresh`: it starts a
  // new sequence (IDR or BLA).
  std::optional<PictureOrder> H265Order(std::span<const std::uint8_t> picture,
                                        H265PocCalculator& calculator, bool& afresh);

  VideoCodec codec_;
  h264::ParameterSets h264Sets_;
  std::optional<std::uint32_t> lastReferenceFrameNum_;
  std::uint32_t maxFrameNum_ = 16;
  H265PocCalculator h265_;
  std::optional<std::int64_t> lastPoc_;
  std::int64_t maxPocLsb_ = 16;
};

}  // namespace mirovex::core
