/*
 * Walks H.264 parameter sets and slice headers field by field and keeps the values that describe
 * picture size, order and reference use. Fields have no length or tag, so even unwanted ones must
 * be read exactly, or everything after them is misread. Each parser checks the NAL header byte,
 * unescapes a bounded prefix and reads it through one BitReader, whose state decides whether a
 * result is returned. ParameterSets::Add must have stored the PPS and SPS before a slice that uses
 * them, because they determine which slice fields exist and how wide they are.
 */
#include "core/video/h264_syntax.h"

#include "core/video/bit_reader.h"

namespace mirovex::core::h264 {

namespace {

// Parameter sets are small; a slice header needs well under this even with long
// reference list modifications and weight tables.
constexpr std::size_t kMaxSpsBytes = 4096;
// A header running past this cut fails the reader, so the parser returns nothing instead of partly
// read values.
constexpr std::size_t kMaxSliceHeaderBytes = 1024;

// The coded length depends on the values, so they have to be computed even though they are
// dropped. When next becomes 0, no more deltas are coded: with last 8 and delta -8 on the first
// entry, the remaining entries read no bits.
void SkipScalingList(BitReader& r, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && r.ok(); ++j) {
    if (next != 0) {
      const int delta = r.Se(-128, 127);
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

void SkipHrd(BitReader& r) {
  // Between 1 and 32 entries, each with two Exp-Golomb values and a flag.
  const std::uint32_t cpbCnt = r.Ue(31) + 1;
  r.Skip(8);  // bit_rate_scale, cpb_size_scale
  for (std::uint32_t i = 0; i < cpbCnt && r.ok(); ++i) {
    r.Ue();
    r.Ue();
    r.Skip(1);
  }
  r.Skip(20);  // four 5-bit lengths
}

void ParseVui(BitReader& r, Sps& sps) {
  if (r.Flag()) {  // aspect_ratio_info_present_flag
    // 255 means an explicit aspect ratio, with a 16-bit width and a 16-bit height following.
    if (r.U(8) == 255) r.Skip(32);
  }
  if (r.Flag()) r.Skip(1);  // overscan
  if (r.Flag()) {           // video_signal_type_present_flag
    r.Skip(4);
    if (r.Flag()) r.Skip(24);
  }
  if (r.Flag()) {  // chroma_loc_info_present_flag
    r.Ue(5);
    r.Ue(5);
  }
  if (r.Flag()) {  // timing_info_present_flag
    const std::uint32_t units = r.U(32);
    const std::uint32_t scale = r.U(32);
    r.Skip(1);  // fixed_frame_rate_flag
    if (r.ok()) {
      sps.numUnitsInTick = units;
      sps.timeScale = scale;
    }
  }
  const bool nalHrd = r.Flag();
  if (nalHrd) SkipHrd(r);
  const bool vclHrd = r.Flag();
  if (vclHrd) SkipHrd(r);
  // This flag is present once, even when both HRD blocks are.
  if (nalHrd || vclHrd) r.Skip(1);  // low_delay_hrd_flag
  r.Skip(1);                        // pic_struct_present_flag
  if (r.Flag()) {                   // bitstream_restriction_flag
    r.Skip(1);
    r.Ue();
    r.Ue();
    r.Ue();
    r.Ue();
    const int reorder = static_cast<int>(r.Ue(16));
    const int buffering = static_cast<int>(r.Ue(16));
    // The optionals stay empty when the restriction block is absent, which lets
    // DeclaredReorderDepth tell a declared 0 from no declaration.
    if (r.ok()) {
      sps.maxNumReorderFrames = reorder;
      sps.maxDecFrameBuffering = buffering;
    }
  }
}

// Profiles whose SPS carries chroma format, bit depths and scaling lists before the frame number
// length. For the others the defaults in Sps stand: 4:2:0 and 8 bits. A wrong answer here shifts
// every later field.
bool HasChromaSyntax(int profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<Sps> ParseSps(std::span<const std::uint8_t> nal) {
  if (nal.size() < 2 || (nal[0] & 0x1F) != 7 || (nal[0] & 0x80) != 0) return std::nullopt;
  const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal.subspan(1), kMaxSpsBytes);
  BitReader r(rbsp);
  Sps sps;
  sps.profileIdc = static_cast<int>(r.U(8));
  r.Skip(8);  // constraint flags
  sps.levelIdc = static_cast<int>(r.U(8));
  // The bound also keeps the id inside the 32-entry array that Add indexes with it.
  sps.id = static_cast<int>(r.Ue(31));
  if (HasChromaSyntax(sps.profileIdc)) {
    sps.chromaFormatIdc = static_cast<int>(r.Ue(3));
    if (sps.chromaFormatIdc == 3) sps.separateColourPlane = r.Flag();
    sps.bitDepthLuma = static_cast<int>(r.Ue(6)) + 8;
    r.Ue(6);         // bit_depth_chroma_minus8
    r.Skip(1);       // qpprime_y_zero_transform_bypass_flag
    if (r.Flag()) {  // seq_scaling_matrix_present_flag
      // Six 4x4 lists come first, then two 8x8 lists, or six for 4:4:4.
      const int lists = sps.chromaFormatIdc == 3 ? 12 : 8;
      for (int i = 0; i < lists && r.ok(); ++i) {
        if (r.Flag()) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  // Gives 4 to 16, a width that U() accepts when the slice header reads frame_num.
  sps.log2MaxFrameNum = static_cast<int>(r.Ue(12)) + 4;
  sps.pocType = static_cast<int>(r.Ue(2));
  // Type 2 has no fields of its own, so neither branch runs for it.
  if (sps.pocType == 0) {
    sps.log2MaxPocLsb = static_cast<int>(r.Ue(12)) + 4;
  } else if (sps.pocType == 1) {
    sps.deltaPicOrderAlwaysZero = r.Flag();
    sps.offsetForNonRefPic = r.Se(-(1 << 30) + 1, (1 << 30) - 1);
    sps.offsetForTopToBottomField = r.Se(-(1 << 30) + 1, (1 << 30) - 1);
    const std::uint32_t cycle = r.Ue(255);
    for (std::uint32_t i = 0; i < cycle && r.ok(); ++i) {
      sps.offsetForRefFrame.push_back(r.Se(-(1 << 30) + 1, (1 << 30) - 1));
    }
  }
  sps.maxNumRefFrames = static_cast<int>(r.Ue(16));
  r.Skip(1);  // gaps_in_frame_num_value_allowed_flag
  const std::uint32_t widthMbs = r.Ue(1023) + 1;
  const std::uint32_t heightMapUnits = r.Ue(1023) + 1;
  sps.frameMbsOnly = r.Flag();
  if (!sps.frameMbsOnly) r.Skip(1);  // mb_adaptive_frame_field_flag
  r.Skip(1);                         // direct_8x8_inference_flag
  std::uint32_t crop[4] = {0, 0, 0, 0};
  if (r.Flag()) {
    // The order is left, right, top, bottom, in crop units and not pixels.
    for (auto& c : crop) c = r.Ue(8192);
  }
  if (r.Flag()) ParseVui(r, sps);
  // Failed reads returned 0, so the size may be computed only after this check.
  if (!r.ok()) return std::nullopt;

  // Separately coded colour planes are each treated as monochrome, which makes the horizontal crop
  // unit one pixel.
  const int chroma = sps.separateColourPlane ? 0 : sps.chromaFormatIdc;
  const int cropUnitX = (chroma == 1 || chroma == 2) ? 2 : 1;
  // Field coding doubles the vertical unit, as it does the height. With 4:2:0, 68 frame units and
  // a bottom crop of 4 give 68 * 16 - 2 * 4 = 1080; 34 field units and a crop of 2 give 34 * 32 -
  // 4 * 2 = 1080.
  const int cropUnitY = (chroma == 1 ? 2 : 1) * (sps.frameMbsOnly ? 1 : 2);
  const long width =
      static_cast<long>(widthMbs) * 16 - cropUnitX * static_cast<long>(crop[0] + crop[1]);
  const long height = static_cast<long>(heightMapUnits) * 16 * (sps.frameMbsOnly ? 1 : 2) -
                      cropUnitY * static_cast<long>(crop[2] + crop[3]);
  // Cropping can exceed the coded size, which would leave no picture.
  if (width <= 0 || height <= 0) return std::nullopt;
  sps.width = static_cast<int>(width);
  sps.height = static_cast<int>(height);
  return sps;
}

std::optional<Pps> ParsePps(std::span<const std::uint8_t> nal) {
  if (nal.size() < 2 || (nal[0] & 0x1F) != 8 || (nal[0] & 0x80) != 0) return std::nullopt;
  const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal.subspan(1), kMaxSpsBytes);
  BitReader r(rbsp);
  Pps pps;
  pps.id = static_cast<int>(r.Ue(255));
  pps.spsId = static_cast<int>(r.Ue(31));
  r.Skip(1);  // entropy_coding_mode_flag
  pps.bottomFieldPicOrderInFramePresent = r.Flag();
  const std::uint32_t sliceGroups = r.Ue(7) + 1;
  if (sliceGroups > 1) {
    // Each map type has its own layout; type 1 carries no further data.
    const std::uint32_t mapType = r.Ue(6);
    if (mapType == 0) {
      for (std::uint32_t i = 0; i < sliceGroups; ++i) r.Ue();
    } else if (mapType == 2) {
      for (std::uint32_t i = 0; i + 1 < sliceGroups; ++i) {
        r.Ue();
        r.Ue();
      }
    } else if (mapType >= 3 && mapType <= 5) {
      r.Skip(1);
      r.Ue();
    } else if (mapType == 6) {
      const std::uint32_t units = r.Ue(1 << 20) + 1;
      // Each unit's group number takes the base-2 logarithm of the group count, rounded up: 5
      // groups need 3 bits.
      int bits = 0;
      while ((1u << bits) < sliceGroups) ++bits;
      r.Skip(static_cast<std::size_t>(units) * bits);
    }
  }
  pps.numRefIdxL0DefaultActive = static_cast<int>(r.Ue(31)) + 1;
  pps.numRefIdxL1DefaultActive = static_cast<int>(r.Ue(31)) + 1;
  pps.weightedPred = r.Flag();
  pps.weightedBipredIdc = static_cast<int>(r.U(2));
  r.Se(-26, 25);  // pic_init_qp_minus26
  r.Se(-26, 25);  // pic_init_qs_minus26
  r.Se(-12, 12);  // chroma_qp_index_offset
  r.Skip(2);      // deblocking_filter_control_present_flag, constrained_intra_pred_flag
  // Parsing ends here, as the slice header needs nothing later in the PPS.
  pps.redundantPicCntPresent = r.Flag();
  // The two-bit field can hold 3, which the syntax reserves.
  if (!r.ok() || pps.weightedBipredIdc == 3) return std::nullopt;
  return pps;
}

// A set that does not parse leaves the stored one with its id untouched. A PPS is accepted before
// its SPS, since ParseSliceHeader looks up both.
bool ParameterSets::Add(std::span<const std::uint8_t> nal) {
  if (nal.empty()) return false;
  const int type = nal[0] & 0x1F;
  if (type == 7) {
    auto parsed = ParseSps(nal);
    if (!parsed) return false;
    // std::move is only a cast, so the id can still be read for the index before the assignment
    // moves the value.
    sps[parsed->id] = std::move(parsed);
    return true;
  }
  if (type == 8) {
    auto parsed = ParsePps(nal);
    if (!parsed) return false;
    pps[parsed->id] = parsed;
    return true;
  }
  return false;
}

namespace {

void SkipRefPicListModification(BitReader& r) {
  if (!r.Flag()) return;
  for (int i = 0; i < 100 && r.ok(); ++i) {  // at most num_ref_idx + 1 entries
    const std::uint32_t op = r.Ue(5);
    // Code 3 ends the list; each other code is followed by one value.
    if (op == 3) return;
    r.Ue();
  }
  // Reached without an end code, either after 100 entries or because the reader has already
  // failed.
  r.Fail();
}

// l0 and l1 must be the counts in force for this slice, after any override, because they set the
// table's length.
void SkipPredWeightTable(BitReader& r, int chromaArrayType, int l0, int l1, bool b) {
  r.Ue(7);
  if (chromaArrayType != 0) r.Ue(7);
  for (int list = 0; list < (b ? 2 : 1); ++list) {
    const int count = list == 0 ? l0 : l1;
    for (int i = 0; i < count && r.ok(); ++i) {
      if (r.Flag()) {
        r.Se();
        r.Se();
      }
      // Without chroma even the flag is absent, so the short circuit must come before the read.
      if (chromaArrayType != 0 && r.Flag()) {
        // A weight and an offset for each of the two chroma components.
        for (int j = 0; j < 4; ++j) r.Se();
      }
    }
  }
}

// Returns whether the marking holds operation 5.
bool ParseDecRefPicMarking(BitReader& r, bool idr) {
  // An IDR picture has two flags here in place of a list of operations.
  if (idr) {
    r.Skip(2);
    return false;
  }
  if (!r.Flag()) return false;  // adaptive_ref_pic_marking_mode_flag
  bool five = false;
  for (int i = 0; i < 100 && r.ok(); ++i) {
    const std::uint32_t op = r.Ue(6);
    switch (op) {
      // A failed read also gives 0 and ends up here; the caller's ok() check then rejects the
      // slice.
      case 0:
        return five;
      case 1:
      case 2:
      case 6:
      case 4:
        r.Ue();
        break;
      case 3:
        r.Ue();
        r.Ue();
        break;
      case 5:
        five = true;
        break;
    }
  }
  r.Fail();
  return false;
}

}  // namespace

std::optional<SliceHeader> ParseSliceHeader(std::span<const std::uint8_t> nal,
                                            const ParameterSets& sets) {
  if (nal.size() < 2 || (nal[0] & 0x80) != 0) return std::nullopt;
  SliceHeader h;
  h.nalUnitType = nal[0] & 0x1F;
  h.nalRefIdc = (nal[0] >> 5) & 3;
  if (h.nalUnitType != 1 && h.nalUnitType != 5) return std::nullopt;
  h.idr = h.nalUnitType == 5;
  // An IDR picture is always a reference, so a zero nal_ref_idc contradicts the unit type.
  if (h.idr && h.nalRefIdc == 0) return std::nullopt;
  const std::vector<std::uint8_t> rbsp = UnescapeRbsp(nal.subspan(1), kMaxSliceHeaderBytes);
  BitReader r(rbsp);
  h.firstMbInSlice = static_cast<int>(r.Ue(1 << 22));
  const std::uint32_t sliceType = r.Ue(9);
  h.sliceType = static_cast<SliceType>(sliceType % 5);
  h.ppsId = static_cast<int>(r.Ue(255));
  // ok() comes first, or a failed read's 0 would select PPS 0.
  if (!r.ok() || !sets.pps[h.ppsId]) return std::nullopt;
  const Pps& pps = *sets.pps[h.ppsId];
  if (!sets.sps[pps.spsId]) return std::nullopt;
  const Sps& sps = *sets.sps[pps.spsId];
  if (h.idr && h.sliceType != SliceType::kI && h.sliceType != SliceType::kSi) return std::nullopt;

  if (sps.separateColourPlane) r.Skip(2);
  // The width comes from the SPS, so a slice matched with the wrong set is misread from here on.
  h.frameNum = r.U(sps.log2MaxFrameNum);
  if (!sps.frameMbsOnly) {
    h.fieldPic = r.Flag();
    if (h.fieldPic) h.bottomField = r.Flag();
  }
  if (h.idr) h.idrPicId = r.Ue(65535);
  if (sps.pocType == 0) {
    h.picOrderCntLsb = r.U(sps.log2MaxPocLsb);
    // Only a whole frame carries the bottom field's delta; a single field has its own order count.
    if (pps.bottomFieldPicOrderInFramePresent && !h.fieldPic) h.deltaPicOrderCntBottom = r.Se();
  } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
    h.deltaPicOrderCnt[0] = r.Se();
    if (pps.bottomFieldPicOrderInFramePresent && !h.fieldPic) h.deltaPicOrderCnt[1] = r.Se();
  }
  if (pps.redundantPicCntPresent) r.Ue(127);
  const bool b = h.sliceType == SliceType::kB;
  const bool p = h.sliceType == SliceType::kP || h.sliceType == SliceType::kSp;
  if (b) r.Skip(1);  // direct_spatial_mv_pred_flag
  // The PPS defaults hold unless the slice overrides them. A P slice never overrides l1, and its
  // weight table does not use it.
  int l0 = pps.numRefIdxL0DefaultActive;
  int l1 = pps.numRefIdxL1DefaultActive;
  if (p || b) {
    if (r.Flag()) {  // num_ref_idx_active_override_flag
      l0 = static_cast<int>(r.Ue(31)) + 1;
      if (b) l1 = static_cast<int>(r.Ue(31)) + 1;
    }
    SkipRefPicListModification(r);
    if (b) SkipRefPicListModification(r);
  }
  // A B slice has a table only in mode 1; mode 2 derives its weights and codes none.
  if ((pps.weightedPred && p) || (pps.weightedBipredIdc == 1 && b)) {
    SkipPredWeightTable(r, sps.separateColourPlane ? 0 : sps.chromaFormatIdc, l0, l1, b);
  }
  // Only reference pictures carry marking, so mmco5 stays false for the rest.
  if (h.nalRefIdc != 0) h.mmco5 = ParseDecRefPicMarking(r, h.idr);
  if (!r.ok()) return std::nullopt;
  return h;
}

std::optional<int> DeclaredReorderDepth(const Sps& sps) {
  // A declared value wins over the type 2 rule, and a declared 0 counts as present.
  if (sps.maxNumReorderFrames) return *sps.maxNumReorderFrames;
  if (sps.pocType == 2) return 0;
  return std::nullopt;
}

}  // namespace mirovex::core::h264
