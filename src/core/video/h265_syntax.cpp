/*
 * Walks H.265 parameter sets and slice headers bit by bit, keeping the few values timing needs and
 * reading past the rest, since the place of each field depends on those before it. Each parser
 * checks the NAL header, unescapes the payload and runs one BitReader through it, testing r.ok()
 * after a run of reads rather than after each. ParameterSets::Add files SPS and PPS by id;
 * ParseSliceHeader then goes from the slice's PPS id to that PPS and on to its SPS, so both must
 * have been added before the slice.
 */
#include "core/video/h265_syntax.h"

#include <algorithm>
#include <vector>

#include "core/video/bit_reader.h"

namespace mirovex::core::h265 {

namespace {

constexpr std::size_t kMaxSpsBytes = 4096;
constexpr std::size_t kMaxSliceHeaderBytes = 256;

struct ProfileLevel {
  int profile = 0;
  int level = 0;
};

// The general part takes 96 bits: 3 skipped, 5 of profile, 80 skipped, 8 of level. Sub-layer data
// follows and is passed over so that the reader ends on the next field. Callers must refuse more
// than 6 for maxSubLayersMinus1 first, which also keeps the two arrays in bounds.
ProfileLevel ReadProfileTierLevel(BitReader& r, int maxSubLayersMinus1) {
  ProfileLevel general;
  r.Skip(3);  // general_profile_space, general_tier_flag
  general.profile = static_cast<int>(r.U(5));
  r.Skip(80);  // compatibility and constraint flags
  general.level = static_cast<int>(r.U(8));
  bool profile[8] = {};
  bool level[8] = {};
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    profile[i] = r.Flag();
    level[i] = r.Flag();
  }
  // The flag pairs are padded to eight whenever there are any: with 2 sub-layers below the
  // highest, 4 bits of flags and 12 of padding.
  if (maxSubLayersMinus1 > 0) r.Skip(2 * (8 - maxSubLayersMinus1));
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    if (profile[i]) r.Skip(88);
    if (level[i]) r.Skip(8);
  }
  return general;
}

// The smallest number of bits that can tell v values apart: 510 gives 9, 512 gives 9, 1 gives 0.
int CeilLog2(std::uint32_t v) {
  int bits = 0;
  while (bits < 32 && (std::uint64_t{1} << bits) < v) ++bits;
  return bits;
}

void SkipScalingListData(BitReader& r) {
  for (int size = 0; size < 4 && r.ok(); ++size) {
    // The largest size has two matrices, 0 and 3, instead of six, hence the step of 3.
    for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
      if (!r.Flag()) {
        r.Ue();  // scaling_list_pred_matrix_id_delta
        continue;
      }
      // 16 coefficients for the smallest size, 64 for each of the others.
      const int coefficients = std::min(64, 1 << (4 + (size << 1)));
      if (size > 1) r.Se();  // scaling_list_dc_coef_minus8
      for (int i = 0; i < coefficients && r.ok(); ++i) r.Se();
    }
  }
}

// The delta POCs of one short-term reference picture set, as later sets predict from.
struct ShortTermSet {
  std::vector<int> negative;  // DeltaPocS0, nearest first
  std::vector<int> positive;  // DeltaPocS1, nearest first
};

// A set is either predicted from the one just before it or spelled out. The finished set is
// appended because the next may be predicted from it; skipping one would put all later reads at
// the wrong bit.
bool ReadShortTermSet(BitReader& r, std::vector<ShortTermSet>& sets) {
  ShortTermSet set;
  // The first set has nothing to be predicted from and carries no flag, so the flag must not be
  // read while `sets` is empty.
  if (!sets.empty() && r.Flag()) {  // inter_ref_pic_set_prediction_flag
    const ShortTermSet& ref = sets.back();
    const int sign = r.Flag() ? -1 : 1;
    const int deltaRps = sign * static_cast<int>(r.Ue(32767) + 1);
    const std::size_t count = ref.negative.size() + ref.positive.size();
    // One entry more than the earlier set holds: the last stands for that set's own picture, whose
    // distance is deltaRps itself.
    std::vector<bool> use(count + 1);
    for (std::size_t j = 0; j <= count && r.ok(); ++j) {
      const bool used = r.Flag();
      // The second flag is in the stream only when the first is 0, and the short circuit keeps to
      // that. An entry is dropped when both are 0.
      use[j] = used || r.Flag();
    }
    const std::size_t neg = ref.negative.size();
    // An entry naming the picture itself is no reference. The MP4 writer counts it all
    // the same, so it would read the next set from other bits than a decoder does.
    for (std::size_t j = 0; j < count; ++j) {
      const int d = (j < neg ? ref.negative[j] : ref.positive[j - neg]) + deltaRps;
      if (d == 0 && use[j]) return false;
    }
    // The order of the three steps keeps the list nearest first. With negative {-1}, positive {1,
    // 3}, deltaRps -4 and all entries in use, the positives read backwards give -1 and -3, then
    // comes -4 itself, then -5. Prediction of the next set pairs its flags with entries by
    // position, so the order matters.
    for (std::size_t j = ref.positive.size(); j-- > 0;) {
      const int d = ref.positive[j] + deltaRps;
      if (d < 0 && use[neg + j]) set.negative.push_back(d);
    }
    if (deltaRps < 0 && use[count]) set.negative.push_back(deltaRps);
    for (std::size_t j = 0; j < neg; ++j) {
      const int d = ref.negative[j] + deltaRps;
      if (d < 0 && use[j]) set.negative.push_back(d);
    }
    // The mirror image for later pictures: negative {-1, -3} with deltaRps 4, read backwards,
    // gives 1 and 3, then 4 itself, then the shifted positives.
    for (std::size_t j = neg; j-- > 0;) {
      const int d = ref.negative[j] + deltaRps;
      if (d > 0 && use[j]) set.positive.push_back(d);
    }
    if (deltaRps > 0 && use[count]) set.positive.push_back(deltaRps);
    for (std::size_t j = 0; j < ref.positive.size(); ++j) {
      const int d = ref.positive[j] + deltaRps;
      if (d > 0 && use[neg + j]) set.positive.push_back(d);
    }
  } else {
    const std::uint32_t negatives = r.Ue(16);
    const std::uint32_t positives = r.Ue(16);
    int poc = 0;
    for (std::uint32_t i = 0; i < negatives && r.ok(); ++i) {
      // Each distance is coded less one and counts from the entry before: coded 0 and 1 give -1
      // and -3. The bit skipped after it says whether the current picture uses the entry, which
      // prediction does not ask.
      poc -= static_cast<int>(r.Ue(32767)) + 1;
      r.Skip(1);
      set.negative.push_back(poc);
    }
    poc = 0;
    for (std::uint32_t i = 0; i < positives && r.ok(); ++i) {
      poc += static_cast<int>(r.Ue(32767)) + 1;
      r.Skip(1);
      set.positive.push_back(poc);
    }
  }
  // Two spelled-out lists of 16 just fit; a predicted set can gain one entry over its source and
  // go past this.
  if (set.negative.size() + set.positive.size() > 32) return false;
  sets.push_back(std::move(set));
  return r.ok();
}

// The SPS after the coding block sizes up to the VUI; false if it does not parse.
// Every decoder needs the reference picture sets, and the MP4 writer's own reading of
// a set cut short runs for minutes: an SPS without them whole is no SPS.
bool ReadCodingTools(BitReader& r, const Sps& sps) {
  r.Ue();  // log2_min_luma_transform_block_size_minus2
  r.Ue();  // log2_diff_max_min_luma_transform_block_size
  r.Ue();  // max_transform_hierarchy_depth_inter
  r.Ue();  // max_transform_hierarchy_depth_intra
  // The second flag, list data present, exists only when the first, scaling lists enabled, is set.
  if (r.Flag() && r.Flag()) SkipScalingListData(r);
  r.Skip(2);       // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (r.Flag()) {  // pcm_enabled_flag
    r.Skip(8);
    r.Ue();
    r.Ue();
    r.Skip(1);
  }
  const std::uint32_t shortTermSets = r.Ue(64);
  std::vector<ShortTermSet> sets;
  // No r.ok() is needed in the loop: ReadShortTermSet returns false once the reader has failed.
  for (std::uint32_t i = 0; i < shortTermSets; ++i)
    if (!ReadShortTermSet(r, sets)) return false;
  if (r.Flag()) {  // long_term_ref_pics_present_flag
    const std::uint32_t longTerm = r.Ue(32);
    // Each entry is a POC LSB and one flag, so sps.log2MaxPocLsb must already be set: 9 bits each
    // when it is 8.
    for (std::uint32_t i = 0; i < longTerm && r.ok(); ++i) r.Skip(sps.log2MaxPocLsb + 1);
  }
  r.Skip(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  return r.ok();
}

// The VUI, as far as its timing info.
void ReadVuiTiming(BitReader& r, Sps& sps) {
  if (!r.Flag()) return;                      // vui_parameters_present_flag
  // 255 means the ratio is written out as two 16-bit numbers; other values stand for a ratio by
  // themselves.
  if (r.Flag() && r.U(8) == 255) r.Skip(32);  // aspect ratio
  if (r.Flag()) r.Skip(1);                    // overscan
  if (r.Flag()) {                             // video_signal_type_present_flag
    r.Skip(4);
    if (r.Flag()) r.Skip(24);
  }
  if (r.Flag()) {  // chroma_loc_info_present_flag
    r.Ue();
    r.Ue();
  }
  r.Skip(3);       // neutral_chroma_indication, field_seq, frame_field_info_present
  if (r.Flag()) {  // default_display_window_flag
    for (int i = 0; i < 4; ++i) r.Ue();
  }
  if (!r.Flag()) return;  // vui_timing_info_present_flag
  const std::uint32_t units = r.U(32);
  const std::uint32_t scale = r.U(32);
  // Both numbers are stored or neither, so a VUI cut short leaves the SPS with its zeros, meaning
  // no timing.
  if (!r.ok()) return;
  sps.numUnitsInTick = units;
  sps.timeScale = scale;
}

}  // namespace

// The 16 bits are one forbidden bit, 6 of type, 6 of layer id split across the bytes, and 3 of
// temporal id plus one. 0x42 0x01 gives type 33 (SPS), layer 0, temporal id 0.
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
  const ProfileLevel general = ReadProfileTierLevel(r, maxSubLayersMinus1);
  sps.profileIdc = general.profile;
  sps.levelIdc = general.level;
  // ParameterSets::Add uses the id as an index into 16 slots, hence the bound of 15.
  sps.id = static_cast<int>(r.Ue(15));
  sps.chromaFormatIdc = static_cast<int>(r.Ue(3));
  if (sps.chromaFormatIdc == 3) sps.separateColourPlane = r.Flag();
  const std::uint32_t width = r.Ue(65535);
  const std::uint32_t height = r.Ue(65535);
  std::uint32_t window[4] = {0, 0, 0, 0};
  if (r.Flag()) {
    for (auto& w : window) w = r.Ue(65535);
  }
  sps.bitDepthLuma = static_cast<int>(r.Ue(8)) + 8;
  r.Ue(8);  // bit_depth_chroma_minus8
  sps.log2MaxPocLsb = static_cast<int>(r.Ue(12)) + 4;
  const bool orderingInfo = r.Flag();
  // Without the flag, one triple is coded, for the highest sub-layer; with it, one for each. Every
  // pass overwrites the last, so the highest sub-layer's values remain either way.
  for (int i = orderingInfo ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    sps.maxDecPicBuffering = static_cast<int>(r.Ue(15)) + 1;
    sps.maxNumReorderPics = static_cast<int>(r.Ue(15));
    r.Ue();  // sps_max_latency_increase_plus1
  }
  sps.log2MinCbSize = static_cast<int>(r.Ue(3)) + 3;
  sps.log2CtbSize = sps.log2MinCbSize + static_cast<int>(r.Ue(3));
  // maxDecPicBuffering already has its one added, so a reorder depth equal to it is one too many.
  // ReadCodingTools goes last because it carries on from the reader's present place and uses
  // log2MaxPocLsb.
  if (!r.ok() || sps.log2CtbSize > 6 || sps.maxNumReorderPics >= sps.maxDecPicBuffering ||
      !ReadCodingTools(r, sps)) {
    return std::nullopt;
  }
  // The timing is the only part read beyond here: an SPS whose VUI does not parse
  // still serves, without it.
  ReadVuiTiming(r, sps);
  // Window offsets count chroma samples. In 4:2:0 a height of 1088 with a bottom offset of 4
  // becomes 1088 - 2 * 4 = 1080. Separately coded planes count as having no subsampling.
  const int chroma = sps.separateColourPlane ? 0 : sps.chromaFormatIdc;
  const int subWidth = (chroma == 1 || chroma == 2) ? 2 : 1;
  const int subHeight = chroma == 1 ? 2 : 1;
  const long w = static_cast<long>(width) - subWidth * static_cast<long>(window[0] + window[1]);
  const long h = static_cast<long>(height) - subHeight * static_cast<long>(window[2] + window[3]);
  if (w <= 0 || h <= 0) return std::nullopt;
  // The uncropped size is kept as well: slice addresses count blocks of the coded picture, not of
  // the cropped one.
  sps.codedWidth = static_cast<int>(width);
  sps.codedHeight = static_cast<int>(height);
  sps.width = static_cast<int>(w);
  sps.height = static_cast<int>(h);
  return sps;
}

std::optional<VpsTiming> ParseVpsTiming(std::span<const std::uint8_t> nal) {
  auto header = ParseNalHeader(nal);
  if (!header || header->type != kVps) return std::nullopt;
  const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal.subspan(2), kMaxSpsBytes);
  BitReader r(rbsp);
  r.Skip(4 + 1 + 1 + 6);  // id, base layer flags, vps_max_layers_minus1
  const int maxSubLayersMinus1 = static_cast<int>(r.U(3));
  if (maxSubLayersMinus1 > 6) return std::nullopt;
  r.Skip(1 + 16);  // vps_temporal_id_nesting_flag, vps_reserved_0xffff_16bits
  // Called just to move the reader on; the result is not used.
  ReadProfileTierLevel(r, maxSubLayersMinus1);
  const bool orderingInfo = r.Flag();
  for (int i = orderingInfo ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    r.Ue();
    r.Ue();
    r.Ue();
  }
  const int maxLayerId = static_cast<int>(r.U(6));
  const std::uint32_t layerSets = r.Ue(1023) + 1;
  // The first layer set is implied and has no bits; each further one has a flag for every layer id
  // from 0 to maxLayerId.
  for (std::uint32_t i = 1; i < layerSets && r.ok(); ++i) r.Skip(maxLayerId + 1);
  if (!r.Flag()) return std::nullopt;  // vps_timing_info_present_flag
  VpsTiming timing;
  timing.numUnitsInTick = r.U(32);
  timing.timeScale = r.U(32);
  if (!r.ok()) return std::nullopt;
  return timing;
}

// Stops after the leading fields, which are all ParseSliceHeader asks of a PPS. Whether the SPS it
// names is present is checked there, not here.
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

// A set with a known id replaces the earlier one; one that fails to parse leaves the earlier one
// in place. NAL types other than VPS, SPS and PPS give false.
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
  // Lets through types 0 to 9 and 16 to 21; the reserved ones between and above are refused.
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
  // r.ok() comes first so that an id from a failed read is not used as an index.
  if (!r.ok() || !sets.pps[h.ppsId]) return std::nullopt;
  const Pps& pps = *sets.pps[h.ppsId];
  if (!sets.sps[pps.spsId]) return std::nullopt;
  const Sps& sps = *sets.sps[pps.spsId];
  // The first segment starts at address 0 and carries no address. For the others its width follows
  // from the picture: 1920x1080 in blocks of 64 is 30 * 17 = 510 blocks, so 9 bits.
  if (!h.firstSliceSegmentInPic) {
    if (pps.dependentSliceSegmentsEnabled) h.dependentSliceSegment = r.Flag();
    const std::uint32_t ctbSize = 1u << sps.log2CtbSize;
    const std::uint32_t ctbs =
        ((sps.codedWidth + ctbSize - 1) / ctbSize) * ((sps.codedHeight + ctbSize - 1) / ctbSize);
    r.Skip(CeilLog2(ctbs));  // slice_segment_address
  }
  // A dependent segment leaves these fields at their defaults, so callers must take type and POC
  // from the segment it depends on.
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
