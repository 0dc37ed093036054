/*
 * Times pictures by their picture order counts instead of arrival times. Push() finds a picture's
 * first slice, has the codec's calculator work out its count and passes that to a PictureClock;
 * Pop() returns the clock's frame ranks scaled to ticks. Times come out later than pictures go in,
 * so callers pop until nothing is left and call Finish() at the end to release the rest.
 */
#include "core/video/video_timing.h"

#include <deque>

#include "core/video/picture_clock.h"
#include "core/video/picture_order.h"

namespace mirovex::core {
namespace {

// More of a slice than its header takes up, emulation bytes included: the rest of the
// picture is never searched.
constexpr std::size_t kSliceHeadBytes = 4096;

class PictureOrderTiming final : public VideoTiming {
 public:
  PictureOrderTiming(VideoCodec codec, FrameTimeBase base) : codec_(codec), base_(base) {}

  Ratio TimeBase() const override { return {base_.num, base_.den}; }

  // False means the picture gets no times and must be left out. It never reaches the clock, so the
  // decode index has no gap and later Pop() results still match the pictures that were accepted.
  bool Push(const Picture& picture) override {
    const PictureOrder order =
        codec_ == VideoCodec::kH265 ? H265Order(picture.data) : H264Order(picture.data);
    if (order.undecodable) return false;
    // The clock is made only now because the order lookup above has just taken in the parameter
    // sets in front of the slice. Its depth is settled here, so sets added later do not alter it.
    if (!clock_) clock_.emplace(DeclaredDepth());
    clock_->Push(order.poc, order.newPeriod);
    return true;
  }

  void AddParameterSets(std::span<const std::uint8_t> sets) override {
    ForEachNalUnit(sets, [&](std::span<const std::uint8_t> nal) {
      if (codec_ == VideoCodec::kH265)
        h265_.AddParameterSet(nal);
      else
        h264_.AddParameterSet(nal);
      return true;
    });
  }

  void Finish() override {
    if (clock_) clock_->Finish();
  }

  std::optional<PacketTimes> Pop() override {
    if (!clock_) return std::nullopt;
    const std::optional<PictureTiming> t = clock_->Pop();
    if (!t) return std::nullopt;
    // With 4 ticks per frame, pts 3 and dts 2 become 12 and 8, with duration 4.
    const std::int64_t ticks = base_.ticksPerFrame;
    return PacketTimes{t->pts * ticks, t->dts * ticks, ticks};
  }

  std::int64_t fallbacks() const override { return clock_ ? clock_->fallbacks() : 0; }

 private:
  PictureOrder H264Order(std::span<const std::uint8_t> data) {
    std::optional<PictureOrder> order;
    ForEachNalUnit(
        data,
        [&](std::span<const std::uint8_t> nal) {
          const int type = nal[0] & 0x1F;
          if (type == 7 || type == 8) {
            h264_.AddParameterSet(nal);
          } else if (type == 1 || type == 5) {
            order = h264_.Next(nal);
            return false;
          }
          return true;
        },
        [](std::span<const std::uint8_t> head) {
          if (head.empty()) return SIZE_MAX;
          const int type = head[0] & 0x1F;
          // Only slices are cut short; parameter sets must be read whole.
          return type == 1 || type == 5 ? kSliceHeadBytes : SIZE_MAX;
        });
    // A picture without a slice still goes to the clock, with an unknown count, and is shown where
    // it was decoded.
    return order.value_or(PictureOrder{});
  }

  PictureOrder H265Order(std::span<const std::uint8_t> data) {
    std::optional<PictureOrder> order;
    ForEachNalUnit(
        data,
        [&](std::span<const std::uint8_t> nal) {
          if (nal.size() < 2) return true;
          const int type = (nal[0] >> 1) & 0x3F;
          if (type == h265::kVps || type == h265::kSps || type == h265::kPps) {
            h265_.AddParameterSet(nal);
          } else if (type == h265::kEos) {
            // An end of sequence in front of the slice already acts on this picture: if it is an
            // IRAP picture, it opens a new period.
            h265_.EndOfSequence();
          } else if (type < 32) {
            order = h265_.Next(nal);
            return false;
          }
          return true;
        },
        [](std::span<const std::uint8_t> head) {
          return head.size() == 2 && ((head[0] >> 1) & 0x3F) < 32 ? kSliceHeadBytes : SIZE_MAX;
        });
    return order.value_or(PictureOrder{});
  }

  // What the first SPS seen declares; nothing makes the clock find out.
  std::optional<int> DeclaredDepth() const {
    if (codec_ == VideoCodec::kH265) {
      // The sets are stored by SPS id, so when there are several the lowest id decides.
      for (const auto& sps : h265_.sets().sps)
        if (sps) return h265::DeclaredReorderDepth(*sps);
    } else {
      for (const auto& sps : h264_.sets().sps)
        if (sps) return h264::DeclaredReorderDepth(*sps);
    }
    return std::nullopt;
  }

  VideoCodec codec_;
  FrameTimeBase base_;
  H264PocCalculator h264_;
  H265PocCalculator h265_;
  std::optional<PictureClock> clock_;
};

}  // namespace

// A rate that is not usable is replaced by the fallback, so the time base never gets an fps of 0
// from the caller. The multiple stays 1, so a frame lasts one tick.
std::unique_ptr<VideoTiming> MakePictureOrderTiming(VideoCodec codec, int fps) {
  return MakePictureOrderTiming(
      codec, MakeFrameTimeBase(UsableFrameRate(fps) != 0 ? fps : kFallbackFrameRate.num));
}

std::unique_ptr<VideoTiming> MakePictureOrderTiming(VideoCodec codec, FrameTimeBase base) {
  return std::make_unique<PictureOrderTiming>(codec, base);
}

}  // namespace mirovex::core
