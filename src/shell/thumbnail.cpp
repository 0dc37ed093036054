#include "shell/thumbnail.h"

QImage RecordingThumbnail(const QString& /*path*/) {
  return {};
}
