#include "core/video/stream_seam.h"

#include <cstdlib>

namespace mirovex::core {
namespace {

// More of a slice than its header takes up: the rest of the picture is not searched.
constexpr std::size_t kSliceHeadBytes = 4096;
// How far a picture's order count may lie from the last one's and still follow on:
// the pictures of a few groups in either direction.
constexpr std::int64_t kPocWindow = 64;

}  // namespace

std::optional<h264::SliceHeader> StreamSeam::H264Slice(std::span<const std::uint8_t> picture) {
  std::optional<h264::SliceHeader> slice;
  ForEachNalUnit(
      picture,
      [&](std::span<const std::uint8_t> nal) {
        const int type = nal[0] & 0x1F;
        if (type == 7 || type == 8) {
          h264Sets_.Add(nal);
        } else if (type == 1 || type == 5) {
          slice = h264::ParseSliceHeader(nal, h264Sets_);
          return false;
        }
        return true;
      },
      [](std::span<const std::uint8_t> head) {
        if (head.empty()) return SIZE_MAX;
        const int type = head[0] & 0x1F;
        return type == 1 || type == 5 ? kSliceHeadBytes : SIZE_MAX;
      });
  return slice;
}

std::optional<PictureOrder> StreamSeam::H265Order(std::span<const std::uint8_t> picture,
                                                  H265PocCalculator& calculator, bool& afresh) {
  std::optional<PictureOrder> order;
  ForEachNalUnit(
      picture,
      [&](std::span<const std::uint8_t> nal) {
        if (nal.size() < 2) return true;
        const int type = (nal[0] >> 1) & 0x3F;
        if (type == h265::kVps || type == h265::kSps || type == h265::kPps) {
          calculator.AddParameterSet(nal);
          if (type == h265::kSps)
            if (const auto sps = h265::ParseSps(nal))
              maxPocLsb_ = std::int64_t{1} << sps->log2MaxPocLsb;
        } else if (type == h265::kEos) {
          calculator.EndOfSequence();
        } else if (type < 32) {
          afresh = h265::IsIdr(type) || h265::IsBla(type);
          order = calculator.Next(nal);
          return false;
        }
        return true;
      },
      [](std::span<const std::uint8_t> head) {
        return head.size() == 2 && ((head[0] >> 1) & 0x3F) < 32 ? kSliceHeadBytes : SIZE_MAX;
      });
  return order;
}

void StreamSeam::Push(std::span<const std::uint8_t> picture) {
  if (codec_ == VideoCodec::kH265) {
    bool afresh = false;
    const std::optional<PictureOrder> order = H265Order(picture, h265_, afresh);
    if (order && order->poc) lastPoc_ = order->poc;
    return;
  }
  const std::optional<h264::SliceHeader> slice = H264Slice(picture);
  if (!slice) return;
  if (const auto& pps = h264Sets_.pps[slice->ppsId])
    if (const auto& sps = h264Sets_.sps[pps->spsId]) maxFrameNum_ = 1u << sps->log2MaxFrameNum;
  if (slice->nalRefIdc != 0) lastReferenceFrameNum_ = slice->mmco5 ? 0 : slice->frameNum;
}

bool StreamSeam::Continues(std::span<const std::uint8_t> picture) {
  if (codec_ == VideoCodec::kH265) {
    // Judged on a copy: the picture is pushed afterwards like any other.
    H265PocCalculator trial = h265_;
    bool afresh = false;
    const std::optional<PictureOrder> order = H265Order(picture, trial, afresh);
    if (afresh) return true;
    if (!order || !order->poc || !lastPoc_) return false;
    const std::int64_t step = *order->poc - *lastPoc_;
    return std::llabs(step) <= std::min(kPocWindow, maxPocLsb_ / 2 - 1);
  }
  const std::optional<h264::SliceHeader> slice = H264Slice(picture);
  if (!slice) return false;
  if (slice->idr) return true;
  if (!lastReferenceFrameNum_) return false;
  // The next reference picture's frame number, or the same (non-reference pictures and
  // second fields carry the number of the reference picture before them, plus one).
  const std::uint32_t last = *lastReferenceFrameNum_;
  return slice->frameNum == last || slice->frameNum == (last + 1) % maxFrameNum_;
}

}  // namespace mirovex::core
