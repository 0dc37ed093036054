#pragma once

#include <ctime>
#include <string>

#include "core/media_time.h"

// The muxer's decisions that need no library: the output file's name, and (from
// media_time.h) the times and rates it works in.

namespace mirovex {

// "<folder>/<YYYY-MM-DD-HH-MM-SS><suffix>.mp4" for the local time `startTime`, with
// "-<attempt>" as suffix from the second attempt on (attempt 0 has none). Exactly one
// separator is added whatever the folder ends with. The time part is empty when the
// local time cannot be formed.
std::string Mp4OutputPath(const std::string& outFolder, std::time_t startTime, int attempt);

}  // namespace mirovex
