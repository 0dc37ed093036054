#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The room a row keeps for its first picture.
inline constexpr QSize kThumbnailSize{64, 36};

// The recording's first random-access picture, scaled into kThumbnailSize; a null image
// when none decodes within the recording's first bytes. Called on the fact prober's thread.
QImage RecordingThumbnail(const QString& path);
