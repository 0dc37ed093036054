#include "shell/preview_source.h"

#include "core/probe.h"

namespace {

// Until the core's picture source is there: the recording's first random-access
// picture, shown for its whole length.
class CFirstPictureSource : public IPreviewSource {
 public:
  explicit CFirstPictureSource(QImage picture) : m_picture(std::move(picture)) {}

  std::int64_t DurationUs() const override { return kShownUs; }
  const std::vector<std::int64_t>& PictureTimesUs() const override { return m_times; }
  const std::vector<std::int64_t>& RandomAccessTimesUs() const override { return m_times; }
  std::optional<PreviewShot> PictureAt(std::int64_t /*timeUs*/,
                                       const std::atomic<bool>* /*cancel*/) override {
    return PreviewShot{m_picture, 0, kShownUs};
  }

 private:
  static constexpr std::int64_t kShownUs = 40'000;
  QImage m_picture;
  std::vector<std::int64_t> m_times{0};
};

}  // namespace

PreviewOpener DefaultPreviewOpener() {
  return [](const std::string& recording,
            const std::atomic<bool>* cancel) -> std::unique_ptr<IPreviewSource> {
    const auto picture = mirovex::core::PreviewRecording(recording, cancel);
    if (!picture || picture->width <= 0 || picture->height <= 0) return nullptr;
    const QImage gray(picture->gray.data(), picture->width, picture->height, picture->width,
                      QImage::Format_Grayscale8);
    return std::make_unique<CFirstPictureSource>(gray.convertToFormat(QImage::Format_RGB888));
  };
}
