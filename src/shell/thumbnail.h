#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The room a row keeps for its first picture.
inline constexpr QSize kThumbnailSize{64, 36};

namespace mirovex::core {
class IndexStore;
}

// The recording's first random-access picture, scaled into kThumbnailSize, found through
// its index in `indexes` (read and kept there unless it is already); a null image when
// none decodes. Called on the fact prober's thread.
QImage RecordingThumbnail(const QString& path, mirovex::core::IndexStore* indexes);
