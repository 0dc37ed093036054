/*
 * Puts the core's decoder behind the interface the preview uses. DefaultPreviewOpener returns a
 * function that opens a recording and wraps what it gets in an adapter, which hands times through
 * unchanged and turns a decoded frame into a PreviewShot.
 */
#include "shell/preview_source.h"

#include "core/preview/picture_source.h"

namespace {

// The core's picture source behind the preview's seam.
class CCorePictureSource : public IPreviewSource {
 public:
  explicit CCorePictureSource(mirovex::core::PictureSource source) : m_source(std::move(source)) {}

  std::int64_t DurationUs() const override { return m_source.durationUs(); }
  const std::vector<std::int64_t>& PictureTimesUs() const override {
    return m_source.pictureTimesUs();
  }
  const std::vector<std::int64_t>& RandomAccessTimesUs() const override {
    return m_source.randomAccessTimesUs();
  }
  std::optional<PreviewShot> PictureAt(std::int64_t timeUs,
                                       const std::atomic<bool>* cancel) override {
    auto frame = m_source.PictureAt(timeUs, cancel);
    // A frame without an area counts as no picture. The stride of width * 3 says the rows are
    // packed: QImage would otherwise expect 32-bit alignment, 8 bytes instead of 6 for a width of
    // 2.
    if (!frame || frame->width <= 0 || frame->height <= 0) return std::nullopt;
    // copy(): the frame's bytes go when it does.
    const QImage image(frame->rgb.data(), frame->width, frame->height, frame->width * 3,
                       QImage::Format_RGB888);
    return PreviewShot{image.copy(), frame->timeUs, frame->durationUs};
  }

 private:
  mirovex::core::PictureSource m_source;
};

}  // namespace

// The opener keeps `indexes` as a bare pointer, so a store given here has to outlive the opener's
// last call.
PreviewOpener DefaultPreviewOpener(mirovex::core::IndexStore* indexes) {
  return [indexes](const std::string& recording,
                   const std::atomic<bool>* cancel) -> std::unique_ptr<IPreviewSource> {
    auto source = mirovex::core::PictureSource::Open(recording, indexes, cancel);
    if (!source) return nullptr;
    return std::make_unique<CCorePictureSource>(std::move(*source));
  };
}
