#pragma once

#include <functional>
#include <string>

#include "cli/batch.h"

namespace mirovex::clitest {

// A stand-in for the conversion core that keeps its promises on disk: it writes
// under a partial-file name in the output's folder and renames into place, never
// replacing a file without `overwrite`; the "MP4" holds "mp4 of <recording's text>".
// The join writes "join of <each recording's text>", separated by blanks.
// The extraction writes "<kind> of <recording's text>" files, .alaw and .aac placed
// before the video file. A file whose text begins with "not" is no recording, nor is
// a file named .mp4.
cli::Converter FakeCore();

// Writes `text` under a partial-file name for `finalPath` and returns that name.
std::string WritePartial(const std::string& finalPath, const std::string& text);

// A core error as the core makes them; `code` in libav's form (a negative errno).
core::ConvertError CoreError(core::ErrorCause cause, const std::string& path, int code = 0,
                             core::ErrorDetail detail = core::ErrorDetail::kNone);

}  // namespace mirovex::clitest
