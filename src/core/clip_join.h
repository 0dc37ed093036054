#pragma once

#include "core/convert.h"

// Clips and joins: the conversion's steps over a part of the time line and over several
// recordings in turn (PartsFeed).

namespace mirovex::core {

// ConvertRecording with a range.
ConvertResult ConvertPart(const ConvertRequest& request, ConvertObserver* observer);

}  // namespace mirovex::core
