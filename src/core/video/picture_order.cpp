/*
 * Rebuilds full picture order counts from the LSBs or frame numbers that slice headers carry. Each
 * calculator holds its parameter sets and an anchor taken from earlier pictures. Next() derives a
 * count from that anchor and moves it on where the picture's kind calls for it, so pictures must
 * come once each, in decode order, after their parameter sets. A slice that cannot be read or
 * lacks its sets gives an empty result and leaves the anchor alone.
 */
#include "core/video/picture_order.h"

#include <algorithm>

namespace mirovex::core {

PictureOrder H264PocCalculator::Next(std::span<const std::uint8_t> sliceNal) {
  auto slice = h264::ParseSliceHeader(sliceNal, sets_);
  if (!slice) return {};
  return Next(*slice);
}

PictureOrder H264PocCalculator::Next(const h264::SliceHeader& s) {
  const auto& pps = sets_.pps[s.ppsId];
  if (!pps || !sets_.sps[pps->spsId]) return {};
  const h264::Sps& sps = *sets_.sps[pps->spsId];

  PictureOrder out;
  // A stream that starts without an IDR picture is read as if one came before.
  const bool reset = s.idr || !started_;
  out.newPeriod = reset || s.mmco5;
  if (!started_) prevFrameNum_ = s.frameNum;
  started_ = true;
  if (reset) {
    prevMsb_ = 0;
    // A cut stream's first LSB is taken as it is, never as a step back from 0.
    prevLsb_ = s.idr ? 0 : s.picOrderCntLsb;
    prevFrameNumOffset_ = 0;
  }
  const bool reference = s.nalRefIdc != 0;
  std::int64_t top = 0;
  std::int64_t bottom = 0;

  if (sps.pocType == 0) {
    const std::int64_t maxLsb = std::int64_t{1} << sps.log2MaxPocLsb;
    const std::int64_t lsb = s.picOrderCntLsb;
    std::int64_t msb = prevMsb_;
    // The header holds only the low part of the count, so the value nearest the anchor is chosen.
    // With maxLsb 16, going from LSB 14 to 2 drops by 12, at least half the range, so it is a wrap
    // upwards and the count goes from 14 to 18.
    if (lsb < prevLsb_ && prevLsb_ - lsb >= maxLsb / 2) {
      msb = prevMsb_ + maxLsb;
    } else if (lsb > prevLsb_ && lsb - prevLsb_ > maxLsb / 2) {
      msb = prevMsb_ - maxLsb;
    }
    if (!s.bottomField) top = msb + lsb;
    if (!s.fieldPic) {
      bottom = top + s.deltaPicOrderCntBottom;
    } else if (s.bottomField) {
      bottom = msb + lsb;
    }
    // Decoders may drop non-reference pictures, so the next LSB is not measured from one.
    if (reference) {
      prevMsb_ = msb;
      prevLsb_ = lsb;
    }
  } else {
    const std::int64_t maxFrameNum = std::int64_t{1} << sps.log2MaxFrameNum;
    std::int64_t frameNumOffset = 0;
    if (!s.idr) {
      // A frame number below the previous one has wrapped: with maxFrameNum 16, going from 15 to 0
      // adds 16.
      frameNumOffset = prevFrameNumOffset_ + (prevFrameNum_ > s.frameNum ? maxFrameNum : 0);
    }
    if (sps.pocType == 1) {
      const auto& offsets = sps.offsetForRefFrame;
      const auto cycle = static_cast<std::int64_t>(offsets.size());
      std::int64_t absFrameNum = cycle != 0 ? frameNumOffset + s.frameNum : 0;
      if (!reference && absFrameNum > 0) --absFrameNum;
      // Frame numbers that wrap for long enough overflow any width: the counts wrap
      // too (modulo 2^64), as they would in a decoder's 32 bits.
      std::uint64_t expected = 0;
      if (absFrameNum > 0) {
        std::uint64_t perCycle = 0;
        for (std::int32_t o : offsets) perCycle += static_cast<std::uint64_t>(std::int64_t{o});
        // With offsets {2, 4} and absFrameNum 5 there are 2 full cycles of 6, and inCycle 0 adds
        // the first offset: 12 + 2 = 14.
        const std::int64_t cycles = (absFrameNum - 1) / cycle;
        const std::int64_t inCycle = (absFrameNum - 1) % cycle;
        expected = static_cast<std::uint64_t>(cycles) * perCycle;
        for (std::int64_t i = 0; i <= inCycle; ++i)
          expected += static_cast<std::uint64_t>(std::int64_t{offsets[i]});
      }
      if (!reference) expected += static_cast<std::uint64_t>(std::int64_t{sps.offsetForNonRefPic});
      const auto Plus = [](std::uint64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(a + static_cast<std::uint64_t>(b));
      };
      const std::int64_t toBottom = sps.offsetForTopToBottomField;
      if (!s.fieldPic) {
        top = Plus(expected, s.deltaPicOrderCnt[0]);
        bottom = Plus(static_cast<std::uint64_t>(top), toBottom + s.deltaPicOrderCnt[1]);
      } else if (!s.bottomField) {
        top = Plus(expected, s.deltaPicOrderCnt[0]);
      } else {
        bottom = Plus(expected, toBottom + s.deltaPicOrderCnt[0]);
      }
    } else {
      std::int64_t temp = 0;
      // A non-reference picture falls just below the reference picture with the same frame number:
      // for number 3 they get 5 and 6.
      if (!s.idr) temp = 2 * (frameNumOffset + s.frameNum) - (reference ? 0 : 1);
      top = bottom = temp;
    }
    prevFrameNumOffset_ = frameNumOffset;
    prevFrameNum_ = s.frameNum;
  }

  std::int64_t poc = !s.fieldPic ? std::min(top, bottom) : (s.bottomField ? bottom : top);
  if (s.mmco5) {
    // After the marking the picture counts as POC 0 of a new period (its top field
    // keeps the distance to the bottom one), and frame numbers count from 0.
    const std::int64_t temp = poc;
    // A frame with top 10 and bottom 8 has POC 8 and keeps top 2, which becomes prevLsb_ below.
    top = static_cast<std::int64_t>(static_cast<std::uint64_t>(top) -
                                    static_cast<std::uint64_t>(temp));
    poc = 0;
    prevFrameNumOffset_ = 0;
    prevFrameNum_ = 0;
    if (sps.pocType == 0) {
      prevMsb_ = 0;
      prevLsb_ = s.bottomField ? 0 : top;
    }
  }
  out.poc = poc;
  return out;
}

PictureOrder H265PocCalculator::Next(std::span<const std::uint8_t> sliceNal) {
  auto slice = h265::ParseSliceHeader(sliceNal, sets_);
  if (!slice) return {};
  return Next(*slice);
}

PictureOrder H265PocCalculator::Next(const h265::SliceHeader& s) {
  const auto& pps = sets_.pps[s.ppsId];
  if (!pps || !sets_.sps[pps->spsId] || s.dependentSliceSegment) return {};
  const h265::Sps& sps = *sets_.sps[pps->spsId];
  const int type = s.nal.type;

  PictureOrder out;
  const bool irap = h265::IsIrap(type);
  // A CRA picture in mid-stream is not in this list: its RASL pictures still have their
  // references, and its count continues from the earlier pictures.
  const bool noRaslOutput =
      irap && (h265::IsIdr(type) || h265::IsBla(type) || !started_ || afterEos_);
  out.newPeriod = noRaslOutput || !started_;
  if (irap) {
    // Holds until the next IRAP picture, because RASL pictures follow the one they belong to in
    // decode order.
    skippingRasl_ = noRaslOutput;
    afterEos_ = false;
  }
  if (h265::IsRasl(type) && skippingRasl_) out.undecodable = true;

  const std::int64_t maxLsb = std::int64_t{1} << sps.log2MaxPocLsb;
  const std::int64_t lsb = s.picOrderCntLsb;
  std::int64_t msb = 0;
  const bool first = !started_;
  if (!out.newPeriod) {
    // The mask also splits negative counts correctly: with maxLsb 16, POC -2 gives LSB 14 and MSB
    // -16.
    const std::int64_t prevLsb = prevTid0Poc_ & (maxLsb - 1);
    const std::int64_t prevMsb = prevTid0Poc_ - prevLsb;
    msb = prevMsb;
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
      msb = prevMsb + maxLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
      msb = prevMsb - maxLsb;
    }
  }
  started_ = true;
  const std::int64_t poc = msb + lsb;
  // A stream cut before its first IRAP picture counts from whatever comes first.
  if (first || (s.nal.temporalId == 0 && !h265::IsRasl(type) && !h265::IsRadl(type) &&
                !h265::IsSubLayerNonReference(type))) {
    // Leading pictures, higher temporal layers and sub-layer non-reference pictures can be missing
    // from what a decoder gets, so they do not serve as the anchor.
    prevTid0Poc_ = poc;
  }
  out.poc = poc;
  return out;
}

}  // namespace mirovex::core
