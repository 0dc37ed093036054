#include "shell/thumbnail.h"

#include <QImage>
#include <QPainter>

#include "core/preview/picture_source.h"

QImage RecordingThumbnail(const QString& path, mirovex::core::IndexStore* indexes) {
  auto source = mirovex::core::PictureSource::Open(path.toStdString(), indexes);
  if (!source || source->randomAccessTimesUs().empty()) return {};
  const auto picture = source->PictureAt(source->randomAccessTimesUs().front());
  if (!picture || picture->width <= 0 || picture->height <= 0) return {};
  const QImage shown(picture->rgb.data(), picture->width, picture->height, picture->width * 3,
                     QImage::Format_RGB888);
  // scaled() makes its own copy, so the picture's bytes may go. Centred on a clear
  // ground of the row's room, so that no view stretches it to that room's shape.
  const QImage scaled = shown.scaled(kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage framed(kThumbnailSize, QImage::Format_ARGB32_Premultiplied);
  framed.fill(Qt::transparent);
  QPainter painter(&framed);
  painter.drawImage((kThumbnailSize.width() - scaled.width()) / 2,
                    (kThumbnailSize.height() - scaled.height()) / 2, scaled);
  return framed;
}
