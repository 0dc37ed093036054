#include "core/video_timing.h"

namespace mirovex::core {
namespace {

// The raw-stream demuxer's clock, in which the file-based muxer made its times up.
constexpr Ratio kRawClock{1, 1200000};
constexpr Ratio kMp4Clock{1, 90000};

// Rounds to the nearest tick, halves away from zero, as libavutil's rescaling does.
std::int64_t RawToMp4(std::int64_t raw) {
  const std::int64_t scaled = raw * kMp4Clock.den;
  const std::int64_t den = kRawClock.den;
  return scaled >= 0 ? (scaled + den / 2) / den : -((-scaled + den / 2) / den);
}

class FrameCountTiming : public VideoTiming {
 public:
  explicit FrameCountTiming(int fps)
      : fps_(UsableFrameRate(fps) != 0 ? fps : kFallbackFrameRate.num) {}
  Ratio TimeBase() const override { return kMp4Clock; }
  std::optional<PacketTimes> Times(const Picture& picture) override {
    const auto raw =
        SynthesisePacketTimes({fps_, 1}, kRawClock, static_cast<std::int64_t>(picture.number));
    if (!raw) return std::nullopt;
    return PacketTimes{RawToMp4(raw->pts), RawToMp4(raw->dts), RawToMp4(raw->duration)};
  }

 private:
  int fps_;
};

}  // namespace

std::unique_ptr<VideoTiming> MakeFrameCountTiming(int fps) {
  return std::make_unique<FrameCountTiming>(fps);
}

}  // namespace mirovex::core
