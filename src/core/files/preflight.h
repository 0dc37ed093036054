#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace mirovex::core {

// Quick checks a front end makes before any work, so a wrong path is reported at
// once and in words. The conversion makes the same checks again; these only save
// the user a wait.

// The recording is an existing regular file this process may read: not a folder,
// FIFO, device or socket. Never opens it, so a FIFO cannot block.
Status CheckRecording(const std::string& path);

// The output folder exists, is a folder and may be written.
Status CheckOutputFolder(const std::string& path);

// A leading "~/" (or a lone "~") stands for the home folder ($HOME, else the user
// database). Anything else is returned unchanged.
std::string ExpandHome(std::string_view path);

}  // namespace mirovex::core
