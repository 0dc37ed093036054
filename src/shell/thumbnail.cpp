#include "shell/thumbnail.h"

#include <QImage>
#include <QPainter>

#include "core/probe.h"

QImage RecordingThumbnail(const QString& path) {
  const auto picture = mirovex::core::PreviewRecording(path.toStdString());
  if (!picture || picture->width <= 0 || picture->height <= 0) return {};
  const QImage gray(picture->gray.data(), picture->width, picture->height, picture->width,
                    QImage::Format_Grayscale8);
  // scaled() makes its own copy, so the picture's bytes may go. Centred on a clear
  // ground of the row's room, so that no view stretches it to that room's shape.
  const QImage scaled = gray.scaled(kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage framed(kThumbnailSize, QImage::Format_ARGB32_Premultiplied);
  framed.fill(Qt::transparent);
  QPainter painter(&framed);
  painter.drawImage((kThumbnailSize.width() - scaled.width()) / 2,
                    (kThumbnailSize.height() - scaled.height()) / 2, scaled);
  return framed;
}
