#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/video/h264_syntax.h"
#include "core/video/h265_syntax.h"

// Picture order counts, one picture at a time in decode order, from the parameter
// sets and the first slice of each picture. The counts only order pictures within a
// POC period; a period starts at an IDR picture (H.264 also at a picture with
// memory_management_control_operation 5, H.265 at every IRAP picture that starts a
// coded video sequence) and at the first picture of the stream, whatever its kind.
namespace mirovex::core {

struct PictureOrder {
  // Nothing when the slice header or its parameter sets could not be read.
  std::optional<std::int64_t> poc;
  // The picture is shown after every picture before it in decode order: its POC
  // starts afresh.
  bool newPeriod = false;
  // H.265: a RASL picture of a CRA that starts the stream. Decoders skip it because
  // its references are missing.
  bool undecodable = false;
};

class H264PocCalculator {
 public:
  // An SPS or PPS NAL unit (header byte first); false if it did not parse.
  bool AddParameterSet(std::span<const std::uint8_t> nal) { return sets_.Add(nal); }
  const h264::ParameterSets& sets() const { return sets_; }

  // The first slice NAL unit of the next picture in decode order. For a field pair
  // each field is a picture; a sample holding both shows at the smaller POC.
  PictureOrder Next(std::span<const std::uint8_t> sliceNal);
  // The same from a slice header parsed elsewhere.
  PictureOrder Next(const h264::SliceHeader& slice);

 private:
  h264::ParameterSets sets_;
  bool started_ = false;
  // Type 0: of the previous reference picture.
  std::int64_t prevMsb_ = 0;
  std::int64_t prevLsb_ = 0;
  // Types 1 and 2: of the previous picture.
  std::int64_t prevFrameNumOffset_ = 0;
  std::int64_t prevFrameNum_ = 0;
};

class H265PocCalculator {
 public:
  // A VPS, SPS or PPS NAL unit (header bytes first); false if it did not parse.
  bool AddParameterSet(std::span<const std::uint8_t> nal) { return sets_.Add(nal); }
  const h265::ParameterSets& sets() const { return sets_; }
  // An end-of-sequence NAL unit: the next IRAP picture starts a new period.
  void EndOfSequence() { afterEos_ = true; }

  // The first slice segment NAL unit of the next picture in decode order.
  PictureOrder Next(std::span<const std::uint8_t> sliceNal);
  PictureOrder Next(const h265::SliceHeader& slice);

 private:
  h265::ParameterSets sets_;
  bool started_ = false;
  bool afterEos_ = false;
  bool skippingRasl_ = false;
  std::int64_t prevTid0Poc_ = 0;
};

}  // namespace mirovex::core
