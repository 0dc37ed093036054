#include "shell/thumbnail.h"

#include <QImage>

#include "core/probe.h"

QImage RecordingThumbnail(const QString& path) {
  const auto picture = mirovex::core::PreviewRecording(path.toStdString());
  if (!picture || picture->width <= 0 || picture->height <= 0) return {};
  const QImage gray(picture->gray.data(), picture->width, picture->height, picture->width,
                    QImage::Format_Grayscale8);
  // scaled() makes its own copy, so the picture's bytes may go.
  return gray.scaled(kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
