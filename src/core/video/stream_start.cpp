/*
 * Scans pictures in stream order for one a decoder can start with. Opens() hands the picture to
 * its codec's scan, which stores parameter sets, passes their timing to TakeTiming() and stops at
 * the first slice. Sets and timing outlive the call, so a picture that is refused still helps a
 * later one to open. The format is written only when a picture is accepted.
 */
#include "core/video/stream_start.h"

#include <numeric>
#include <vector>

#include "core/video/bit_reader.h"

namespace mirovex::core {
namespace {

constexpr int kSeiRecoveryPoint = 6;
// Frame rates outside this are no timing a recorder writes: damage or a placeholder.
constexpr std::uint64_t kMinStreamFps = 1;
constexpr std::uint64_t kMaxStreamFps = 240;

}  // namespace

bool HasRecoveryPoint(std::span<const std::uint8_t> sei) {
  if (sei.size() < 2) return false;
  // Payload sizes count bytes without emulation prevention, so those bytes have to go before the
  // messages are stepped through.
  const std::vector<std::uint8_t> rbsp = UnescapeRbsp(sei.subspan(1), 4096);
  std::size_t at = 0;
  // sei_message()s until the stop bit.
  while (at < rbsp.size() && rbsp[at] != 0x80) {
    // Type and size are each a run of 0xFF bytes plus a final smaller byte, all added up: FF 05
    // means 260.
    std::size_t type = 0;
    while (at < rbsp.size() && rbsp[at] == 0xFF) type += rbsp[at++];
    if (at >= rbsp.size()) return false;
    type += rbsp[at++];
    std::size_t size = 0;
    while (at < rbsp.size() && rbsp[at] == 0xFF) size += rbsp[at++];
    if (at >= rbsp.size()) return false;
    size += rbsp[at++];
    if (type == kSeiRecoveryPoint) return true;
    at += size;
  }
  return false;
}

// Keeps duration / timeScale seconds as the frame length in lowest terms. Values that are zero,
// out of range or too large leave the earlier frame length in place.
void StreamStart::TakeTiming(std::uint64_t duration, std::uint64_t timeScale) {
  if (duration == 0 || timeScale == 0) return;
  // Multiplying avoids rounding: 1001/30000 passes because 30000 lies between 1001 and 240240.
  if (timeScale < duration * kMinStreamFps || timeScale > duration * kMaxStreamFps) return;
  const std::uint64_t common = std::gcd(duration, timeScale);
  duration /= common;
  timeScale /= common;
  if (duration > INT32_MAX || timeScale > INT32_MAX) return;
  frameDuration_ = Ratio{static_cast<std::int32_t>(duration), static_cast<std::int32_t>(timeScale)};
}

bool StreamStart::Opens(std::span<const std::uint8_t> picture) {
  return codec_ == VideoCodec::kH265 ? OpensH265(picture) : OpensH264(picture);
}

bool StreamStart::OpensH264(std::span<const std::uint8_t> picture) {
  bool recoveryPoint = false;
  std::optional<h264::SliceHeader> slice;
  ForEachNalUnit(picture, [&](std::span<const std::uint8_t> nal) {
    const int type = nal[0] & 0x1F;
    if (type == 7 || type == 8) {
      if (h264_.Add(nal) && type == 7) {
        const auto sps = h264::ParseSps(nal);
        // An H.264 tick lasts one field, so a frame takes two: 1 unit at time scale 50 gives 2/50,
        // stored as 1/25.
        if (sps) TakeTiming(2 * std::uint64_t{sps->numUnitsInTick}, sps->timeScale);
      }
    } else if (type == 6) {
      recoveryPoint = recoveryPoint || HasRecoveryPoint(nal);
    } else if (type == 1 || type == 5) {
      slice = h264::ParseSliceHeader(nal, h264_);
      return false;
    }
    return true;
  });
  if (!slice || !(slice->idr || recoveryPoint)) return false;
  // These dereferences rely on a parsed slice header implying that its PPS and SPS are stored.
  const h264::Sps& sps = *h264_.sps[h264_.pps[slice->ppsId]->spsId];
  format_ = {.width = sps.width,
             .height = sps.height,
             .profile = sps.profileIdc,
             .level = sps.levelIdc,
             .chromaFormatIdc = sps.chromaFormatIdc,
             .bitDepth = sps.bitDepthLuma};
  return true;
}

bool StreamStart::OpensH265(std::span<const std::uint8_t> picture) {
  std::optional<h265::SliceHeader> slice;
  ForEachNalUnit(picture, [&](std::span<const std::uint8_t> nal) {
    const auto header = h265::ParseNalHeader(nal);
    // Units of higher layers are passed over, so only the base layer sets the format and the
    // start.
    if (!header || header->layerId > 0) return true;
    if (header->type == h265::kVps) {
      if (const auto timing = h265::ParseVpsTiming(nal))
        TakeTiming(timing->numUnitsInTick, timing->timeScale);
    } else if (header->type == h265::kSps || header->type == h265::kPps) {
      if (h265_.Add(nal) && header->type == h265::kSps) {
        const auto sps = h265::ParseSps(nal);
        // The last usable timing wins: an SPS after the VPS replaces its value, while one with
        // zeros leaves it.
        if (sps) TakeTiming(sps->numUnitsInTick, sps->timeScale);
      }
    } else if (header->type < 32) {
      slice = h265::ParseSliceHeader(nal, h265_);
      return false;
    }
    return true;
  });
  if (!slice || !h265::IsIrap(slice->nal.type) || slice->dependentSliceSegment) return false;
  const h265::Sps& sps = *h265_.sps[h265_.pps[slice->ppsId]->spsId];
  format_ = {.width = sps.width,
             .height = sps.height,
             .profile = sps.profileIdc,
             .level = sps.levelIdc,
             .chromaFormatIdc = sps.chromaFormatIdc,
             .bitDepth = sps.bitDepthLuma};
  return true;
}

}  // namespace mirovex::core
