#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/media_time.h"
#include "core/video/access_units.h"
#include "core/video/h264_syntax.h"
#include "core/video/h265_syntax.h"

// Where the MP4's video can begin. A recording cut from a longer one starts with
// pictures whose references are gone, or whose parameter sets come later; no decoder
// shows those. The first one it can start from is a random-access point (H.264: IDR or
// a recovery-point SEI; H.265: IDR, CRA or BLA) whose parameter sets are known.
namespace mirovex::core {

// The video as its own sequence parameter set describes it.
struct VideoFormat {
  int width = 0;
  int height = 0;
  int profile = 0;
  int level = 0;
  int chromaFormatIdc = 1;
  int bitDepth = 8;
};

class StreamStart {
 public:
  explicit StreamStart(VideoCodec codec) : codec_(codec) {}
  VideoCodec codec() const { return codec_; }

  // The next picture in stream order: takes in its parameter sets, and tells whether
  // a decoder can start with it. Once true, format() describes it.
  bool Opens(std::span<const std::uint8_t> picture);
  const VideoFormat& format() const { return format_; }

  // How long a frame lasts by the stream's own timing info (H.264: the SPS's VUI;
  // H.265: the VPS), from the latest set that declares a usable one; nothing when
  // none has.
  std::optional<Ratio> frameDuration() const { return frameDuration_; }

 private:
  bool OpensH264(std::span<const std::uint8_t> picture);
  bool OpensH265(std::span<const std::uint8_t> picture);
  void TakeTiming(std::uint64_t duration, std::uint64_t timeScale);

  VideoCodec codec_;
  h264::ParameterSets h264_;
  h265::ParameterSets h265_;
  VideoFormat format_;
  std::optional<Ratio> frameDuration_;
};

// Whether an H.264 SEI NAL unit (header byte first) holds a recovery point.
bool HasRecoveryPoint(std::span<const std::uint8_t> sei);

}  // namespace mirovex::core
