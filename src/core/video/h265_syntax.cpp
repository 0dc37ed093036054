#include "core/video/h265_syntax.h"

#include <vector>

#include "core/video/bit_reader.h"

namespace mirovex::core::h265 {

namespace {

constexpr std::size_t kMaxSpsBytes = 4096;
constexpr std::size_t kMaxSliceHeaderBytes = 256;

void SkipProfileTierLevel(BitReader& r, int maxSubLayersMinus1) {
  r.Skip(88);  // general profile space .. general_inbld/reserved
  r.Skip(8);   // general_level_idc
  bool profile[8] = {};
  bool level[8] = {};
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    profile[i] = r.Flag();
    level[i] = r.Flag();
  }
  if (maxSubLayersMinus1 > 0) r.Skip(2 * (8 - maxSubLayersMinus1));
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    if (profile[i]) r.Skip(88);
    if (level[i]) r.Skip(8);
  }
}

int CeilLog2(std::uint32_t v) {
  int bits = 0;
  while (bits < 32 && (std::uint64_t{1} << bits) < v) ++bits;
  return bits;
}

}  // namespace

std::optional<NalHeader> ParseNalHeader(std::span<const std::uint8_t> nal) {
  if (nal.size() < 2 || (nal[0] & 0x80) != 0) return std::nullopt;
  NalHeader h;
  h.type = (nal[0] >> 1) & 0x3F;
  h.layerId = ((nal[0] & 1) << 5) | (nal[1] >> 3);
  const int tidPlus1 = nal[1] & 7;
  if (tidPlus1 == 0) return std::nullopt;
  h.temporalId = tidPlus1 - 1;
  return h;
}

std::optional<Sps> ParseSps(std::span<const std::uint8_t> nal) {
  auto header = ParseNalHeader(nal);
  if (!header || header->type != kSps) return std::nullopt;
  const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal.subspan(2), kMaxSpsBytes);
  BitReader r(rbsp);
  Sps sps;
  r.Skip(4);  // sps_video_parameter_set_id
  const int maxSubLayersMinus1 = static_cast<int>(r.U(3));
  if (maxSubLayersMinus1 > 6) return std::nullopt;
  sps.maxSubLayers = maxSubLayersMinus1 + 1;
  r.Skip(1);  // sps_temporal_id_nesting_flag
  SkipProfileTierLevel(r, maxSubLayersMinus1);
  sps.id = static_cast<int>(r.Ue(15));
  sps.chromaFormatIdc = static_cast<int>(r.Ue(3));
  if (sps.chromaFormatIdc == 3) sps.separateColourPlane = r.Flag();
  const std::uint32_t width = r.Ue(65535);
  const std::uint32_t height = r.Ue(65535);
  std::uint32_t window[4] = {0, 0, 0, 0};
  if (r.Flag()) {
    for (auto& w : window) w = r.Ue(65535);
  }
  r.Ue(8);  // bit_depth_luma_minus8
  r.Ue(8);  // bit_depth_chroma_minus8
  sps.log2MaxPocLsb = static_cast<int>(r.Ue(12)) + 4;
  const bool orderingInfo = r.Flag();
  for (int i = orderingInfo ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    sps.maxDecPicBuffering = static_cast<int>(r.Ue(15)) + 1;
    sps.maxNumReorderPics = static_cast<int>(r.Ue(15));
    r.Ue();  // sps_max_latency_increase_plus1
  }
  sps.log2MinCbSize = static_cast<int>(r.Ue(3)) + 3;
  sps.log2CtbSize = sps.log2MinCbSize + static_cast<int>(r.Ue(3));
  if (!r.ok() || sps.log2CtbSize > 6 || sps.maxNumReorderPics >= sps.maxDecPicBuffering) {
    return std::nullopt;
  }
  const int chroma = sps.separateColourPlane ? 0 : sps.chromaFormatIdc;
  const int subWidth = (chroma == 1 || chroma == 2) ? 2 : 1;
  const int subHeight = chroma == 1 ? 2 : 1;
  const long w = static_cast<long>(width) - subWidth * static_cast<long>(window[0] + window[1]);
  const long h = static_cast<long>(height) - subHeight * static_cast<long>(window[2] + window[3]);
  if (w <= 0 || h <= 0) return std::nullopt;
  sps.codedWidth = static_cast<int>(width);
  sps.codedHeight = static_cast<int>(height);
  sps.width = static_cast<int>(w);
  sps.height = static_cast<int>(h);
  return sps;
}

std::optional<Pps> ParsePps(std::span<const std::uint8_t> nal) {
  auto header = ParseNalHeader(nal);
  if (!header || header->type != kPps) return std::nullopt;
  const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal.subspan(2), 64);
  BitReader r(rbsp);
  Pps pps;
  pps.id = static_cast<int>(r.Ue(63));
  pps.spsId = static_cast<int>(r.Ue(15));
  pps.dependentSliceSegmentsEnabled = r.Flag();
  pps.outputFlagPresent = r.Flag();
  pps.numExtraSliceHeaderBits = static_cast<int>(r.U(3));
  if (!r.ok()) return std::nullopt;
  return pps;
}

bool ParameterSets::Add(std::span<const std::uint8_t> nal) {
  auto header = ParseNalHeader(nal);
  if (!header) return false;
  if (header->type == kVps) return true;
  if (header->type == kSps) {
    auto parsed = ParseSps(nal);
    if (!parsed) return false;
    sps[parsed->id] = parsed;
    return true;
  }
  if (header->type == kPps) {
    auto parsed = ParsePps(nal);
    if (!parsed) return false;
    pps[parsed->id] = parsed;
    return true;
  }
  return false;
}

std::optional<SliceHeader> ParseSliceHeader(std::span<const std::uint8_t> nal,
                                            const ParameterSets& sets) {
  auto header = ParseNalHeader(nal);
  if (!header) return std::nullopt;
  const int type = header->type;
  if (!(type <= 9 || (type >= kBlaWLp && type <= kCraNut))) return std::nullopt;
  // IRAP pictures sit in the lowest sub-layer.
  if (IsIrap(type) && header->temporalId != 0) return std::nullopt;
  const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal.subspan(2), kMaxSliceHeaderBytes);
  BitReader r(rbsp);
  SliceHeader h;
  h.nal = *header;
  h.firstSliceSegmentInPic = r.Flag();
  if (IsIrap(type)) r.Skip(1);  // no_output_of_prior_pics_flag
  h.ppsId = static_cast<int>(r.Ue(63));
  if (!r.ok() || !sets.pps[h.ppsId]) return std::nullopt;
  const Pps& pps = *sets.pps[h.ppsId];
  if (!sets.sps[pps.spsId]) return std::nullopt;
  const Sps& sps = *sets.sps[pps.spsId];
  if (!h.firstSliceSegmentInPic) {
    if (pps.dependentSliceSegmentsEnabled) h.dependentSliceSegment = r.Flag();
    const std::uint32_t ctbSize = 1u << sps.log2CtbSize;
    const std::uint32_t ctbs =
        ((sps.codedWidth + ctbSize - 1) / ctbSize) * ((sps.codedHeight + ctbSize - 1) / ctbSize);
    r.Skip(CeilLog2(ctbs));  // slice_segment_address
  }
  if (!h.dependentSliceSegment) {
    r.Skip(pps.numExtraSliceHeaderBits);
    h.sliceType = static_cast<int>(r.Ue(2));
    if (pps.outputFlagPresent) h.picOutput = r.Flag();
    if (sps.separateColourPlane) r.Skip(2);
    if (!IsIdr(type)) h.picOrderCntLsb = r.U(sps.log2MaxPocLsb);
  }
  if (!r.ok()) return std::nullopt;
  if (IsIrap(type) && !h.dependentSliceSegment && h.sliceType != 2) return std::nullopt;
  return h;
}

}  // namespace mirovex::core::h265
