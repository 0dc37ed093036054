#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// What picture timing needs from H.265 parameter sets and slice segment headers.
// Every parser takes a whole NAL unit (its two header bytes first, no start code) as
// found in the recording and returns nothing when the bytes are cut short or hold a
// value the syntax forbids.
namespace mirovex::core::h265 {

// NAL unit types that matter for timing.
enum NalType : int {
  kTrailN = 0,
  kRadlN = 6,
  kRadlR = 7,
  kRaslN = 8,
  kRaslR = 9,
  kBlaWLp = 16,
  kBlaWRadl = 17,
  kBlaNLp = 18,
  kIdrWRadl = 19,
  kIdrNLp = 20,
  kCraNut = 21,
  kVps = 32,
  kSps = 33,
  kPps = 34,
  kEos = 36,
};

struct NalHeader {
  int type = 0;
  int layerId = 0;
  int temporalId = 0;
};

// The two header bytes; nothing if forbidden_zero_bit is set or TemporalId+1 is 0.
std::optional<NalHeader> ParseNalHeader(std::span<const std::uint8_t> nal);

inline bool IsIrap(int type) {
  return type >= kBlaWLp && type <= 23;
}
inline bool IsIdr(int type) {
  return type == kIdrWRadl || type == kIdrNLp;
}
inline bool IsBla(int type) {
  return type >= kBlaWLp && type <= kBlaNLp;
}
inline bool IsRasl(int type) {
  return type == kRaslN || type == kRaslR;
}
inline bool IsRadl(int type) {
  return type == kRadlN || type == kRadlR;
}
// Sub-layer non-reference picture: TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N, RSV_VCL_N1x.
inline bool IsSubLayerNonReference(int type) {
  return type <= 14 && type % 2 == 0;
}

struct Sps {
  int id = 0;
  int maxSubLayers = 1;
  int profileIdc = 0;
  int levelIdc = 0;
  int chromaFormatIdc = 1;
  int bitDepthLuma = 8;
  bool separateColourPlane = false;
  int width = 0;   // after the conformance window
  int height = 0;  // after the conformance window
  int codedWidth = 0;
  int codedHeight = 0;
  int log2MaxPocLsb = 4;
  // For the highest sub-layer.
  int maxDecPicBuffering = 1;
  int maxNumReorderPics = 0;
  int log2MinCbSize = 3;
  int log2CtbSize = 4;
  // The VUI's timing info, when the SPS reads that far: a picture lasts
  // numUnitsInTick / timeScale seconds.
  std::uint32_t numUnitsInTick = 0;
  std::uint32_t timeScale = 0;
};

struct Pps {
  int id = 0;
  int spsId = 0;
  bool dependentSliceSegmentsEnabled = false;
  bool outputFlagPresent = false;
  int numExtraSliceHeaderBits = 0;
};

struct ParameterSets {
  std::array<std::optional<Sps>, 16> sps;
  std::array<std::optional<Pps>, 64> pps;

  // Parses and stores an SPS or PPS NAL unit (a VPS holds nothing timing needs and
  // is accepted as is); false if it does not parse.
  bool Add(std::span<const std::uint8_t> nal);
};

struct SliceHeader {
  NalHeader nal;
  bool firstSliceSegmentInPic = false;
  bool dependentSliceSegment = false;
  int ppsId = 0;
  int sliceType = 0;  // 0 B, 1 P, 2 I
  bool picOutput = true;
  std::uint32_t picOrderCntLsb = 0;  // 0 for IDR pictures
};

// Parses a slice segment header of a VCL NAL unit (types 0-9, 16-21) as far as
// slice_pic_order_cnt_lsb. Fails also when its PPS or SPS has not been seen. A
// dependent slice segment carries no slice type or POC of its own.
std::optional<SliceHeader> ParseSliceHeader(std::span<const std::uint8_t> nal,
                                            const ParameterSets& sets);

std::optional<Sps> ParseSps(std::span<const std::uint8_t> nal);
std::optional<Pps> ParsePps(std::span<const std::uint8_t> nal);

// The VPS's timing info: a picture lasts numUnitsInTick / timeScale seconds.
struct VpsTiming {
  std::uint32_t numUnitsInTick = 0;
  std::uint32_t timeScale = 0;
};
// Nothing when the VPS does not parse or declares no timing.
std::optional<VpsTiming> ParseVpsTiming(std::span<const std::uint8_t> nal);

// sps_max_num_reorder_pics of the highest sub-layer.
inline int DeclaredReorderDepth(const Sps& sps) {
  return sps.maxNumReorderPics;
}

}  // namespace mirovex::core::h265
