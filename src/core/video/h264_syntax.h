#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What picture timing needs from H.264 parameter sets and slice headers. Every
// parser takes a whole NAL unit (its header byte first, no start code) as found in
// the recording and returns nothing when the bytes are cut short or hold a value the
// syntax forbids.
namespace mirovex::core::h264 {

struct Sps {
  int id = 0;
  int profileIdc = 0;
  int levelIdc = 0;
  int chromaFormatIdc = 1;
  int bitDepthLuma = 8;
  bool separateColourPlane = false;
  int log2MaxFrameNum = 4;
  int pocType = 0;
  int log2MaxPocLsb = 4;  // type 0
  // Type 1.
  bool deltaPicOrderAlwaysZero = false;
  std::int32_t offsetForNonRefPic = 0;
  std::int32_t offsetForTopToBottomField = 0;
  std::vector<std::int32_t> offsetForRefFrame;  // at most 255
  int maxNumRefFrames = 0;
  bool frameMbsOnly = true;
  int width = 0;   // after cropping
  int height = 0;  // after cropping
  // From the VUI's bitstream restriction, when the stream declares it.
  std::optional<int> maxNumReorderFrames;
  std::optional<int> maxDecFrameBuffering;
  // The VUI's timing info: a frame lasts 2 * numUnitsInTick / timeScale seconds.
  std::uint32_t numUnitsInTick = 0;
  std::uint32_t timeScale = 0;
};

struct Pps {
  int id = 0;
  int spsId = 0;
  bool bottomFieldPicOrderInFramePresent = false;
  int numRefIdxL0DefaultActive = 1;
  int numRefIdxL1DefaultActive = 1;
  bool weightedPred = false;
  int weightedBipredIdc = 0;
  bool redundantPicCntPresent = false;
};

// The parameter sets seen so far, by id. A later set with the same id replaces the
// earlier one, as in a decoder.
struct ParameterSets {
  std::array<std::optional<Sps>, 32> sps;
  std::array<std::optional<Pps>, 256> pps;

  // Parses and stores an SPS or PPS NAL unit; false if it does not parse.
  bool Add(std::span<const std::uint8_t> nal);
};

enum class SliceType { kP = 0, kB = 1, kI = 2, kSp = 3, kSi = 4 };

struct SliceHeader {
  int nalUnitType = 0;  // 1 or 5
  int nalRefIdc = 0;
  bool idr = false;
  int firstMbInSlice = 0;
  SliceType sliceType = SliceType::kP;
  int ppsId = 0;
  std::uint32_t frameNum = 0;
  bool fieldPic = false;
  bool bottomField = false;
  std::uint32_t idrPicId = 0;
  std::uint32_t picOrderCntLsb = 0;
  std::int32_t deltaPicOrderCntBottom = 0;
  std::array<std::int32_t, 2> deltaPicOrderCnt{};
  // memory_management_control_operation 5 in the reference marking: the picture
  // ends its POC period like an IDR does.
  bool mmco5 = false;
};

// Parses a coded slice (NAL unit type 1 or 5) up to and including its reference
// marking. Fails also when its PPS or SPS has not been seen.
std::optional<SliceHeader> ParseSliceHeader(std::span<const std::uint8_t> nal,
                                            const ParameterSets& sets);

std::optional<Sps> ParseSps(std::span<const std::uint8_t> nal);
std::optional<Pps> ParsePps(std::span<const std::uint8_t> nal);

// The reorder depth a stream declares: the VUI's max_num_reorder_frames; 0 for POC
// type 2 (output order is decode order); nothing when the stream does not say.
std::optional<int> DeclaredReorderDepth(const Sps& sps);

}  // namespace mirovex::core::h264
