#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A picture the preview shows, decoded at full resolution.
struct PreviewShot {
  QImage image;             // RGB888
  std::int64_t timeUs = 0;  // when the MP4 shows it, on the whole MP4's time line
  std::int64_t durationUs = 0;
};

// One recording's pictures for the preview: the seam between the preview pane and the
// core's picture source, so that tests can feed pictures of their own. Used on one
// thread at a time (the preview's decoding thread).
class IPreviewSource {
 public:
  virtual ~IPreviewSource() = default;
  // End of the last picture shown.
  virtual std::int64_t DurationUs() const = 0;
  // Every picture shown, ascending; and those a decoder can start at.
  virtual const std::vector<std::int64_t>& PictureTimesUs() const = 0;
  virtual const std::vector<std::int64_t>& RandomAccessTimesUs() const = 0;
  // The picture shown at `timeUs` (clamped to the pictures there are); nullopt when
  // none can be decoded or `cancel` was set.
  virtual std::optional<PreviewShot> PictureAt(std::int64_t timeUs,
                                               const std::atomic<bool>* cancel) = 0;
};

// Opens a recording for the preview (reads it whole: called on the decoding thread);
// null when it cannot be read or `cancel` was set.
using PreviewOpener = std::function<std::unique_ptr<IPreviewSource>(
    const std::string& recording, const std::atomic<bool>* cancel)>;

namespace mirovex::core {
class IndexStore;
}

// The core's picture source, over the index `indexes` holds of the recording (read and
// kept there when it holds none); null: an index of its own.
PreviewOpener DefaultPreviewOpener(mirovex::core::IndexStore* indexes = nullptr);
