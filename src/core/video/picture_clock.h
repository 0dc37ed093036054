#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// Presentation and decode times of pictures, in frame units, from their picture order
// counts in decode order.
namespace mirovex::core {

// The video track's time base: 1/(fps * multiple), in which a frame lasts `multiple`
// ticks. Every frame of an integer frame rate then lasts exactly 1/fps.
struct FrameTimeBase {
  int num = 1;
  int den = 25;
  int ticksPerFrame = 1;
};
FrameTimeBase MakeFrameTimeBase(int fps, int multiple = 1);

struct PictureTiming {
  std::int64_t decodeIndex = 0;  // 0 for the first picture pushed
  // Rank in presentation order: 0 for the first picture shown, each value once.
  std::int64_t pts = 0;
  // decodeIndex - delay(): rises by one per picture, never above pts.
  std::int64_t dts = 0;
  // Shown where it was decoded because its POC was unknown or out of order.
  bool fallback = false;
};

// Gives each picture its times, in decode order, holding only as many pictures as
// the stream reorders. Works like a decoder's output buffer: a picture is shown once
// more than `depth` pictures wait, the one with the lowest POC first, and all waiting
// pictures are shown at the start of a POC period and at the end.
//
// The depth comes from the stream (H.264: the VUI's max_num_reorder_frames, 0 for
// POC type 2; H.265: sps_max_num_reorder_pics). When the stream does not declare
// it, the clock holds the first kProbePictures pictures and takes the depth they
// need. Either way it is fixed from then on, and so is delay() = depth: dts starts
// at -delay and pts at 0. A writer wanting non-negative times adds delay() to both
// and starts its edit list at delay().
//
// Damage never costs a picture or order: a picture with an unknown POC is shown
// where it was decoded (after everything before it), and one whose POC would put it
// before an already shown picture is shown next. Neither breaks the rules above.
class PictureClock {
 public:
  static constexpr int kMaxDepth = 16;
  static constexpr int kProbePictures = 17;
  // Most pictures held at once.
  static constexpr std::size_t kMaxHeld = 64;

  // `declaredDepth` as the stream declares it, nothing when it does not; values
  // over kMaxDepth count as kMaxDepth.
  explicit PictureClock(std::optional<int> declaredDepth);

  // The next picture in decode order.
  void Push(std::optional<std::int64_t> poc, bool newPeriod);
  // No more pictures: every held picture gets its times.
  void Finish();
  // The oldest picture in decode order whose times are known, if any.
  std::optional<PictureTiming> Pop();

  // The reorder depth in use and the dts offset; known once Pop has returned a
  // picture (or after Finish).
  int delay() const { return depth_.value_or(0); }
  bool delayKnown() const { return depth_.has_value(); }
  std::size_t held() const { return pictures_.size(); }
  // Pictures that fell back to decode order.
  std::int64_t fallbacks() const { return fallbacks_; }

 private:
  struct Held {
    std::optional<std::int64_t> poc;
    bool newPeriod = false;
    std::optional<std::int64_t> rank;
    bool fallback = false;
  };

  void Decide();
  void Place(std::size_t index);
  void ShowLowest();
  void ShowAll();
  void Show(std::size_t index, bool fallback);

  std::optional<int> depth_;
  std::deque<Held> pictures_;          // decode order, from decodeIndex front_
  std::int64_t front_ = 0;             // decode index of pictures_.front()
  std::vector<std::int64_t> waiting_;  // decode indices without a rank yet
  std::int64_t nextRank_ = 0;
  std::optional<std::int64_t> lastShownPoc_;  // in the current period
  std::int64_t fallbacks_ = 0;
};

// The reorder depth a window of POCs in decode order needs: the most pictures that
// precede one in decode order and follow it in presentation order. Periods and
// unknown POCs separate the pictures that are compared.
int NeededReorderDepth(const std::vector<std::optional<std::int64_t>>& pocs,
                       const std::vector<bool>& newPeriod);

}  // namespace mirovex::core
