#pragma once

#include "batch/finder.h"
#include "cli/cli_options.h"

namespace mirovex::cli {

// --still: the pictures at the times asked for, as PNG files, of each recording given
// or found in a folder given. The exit status.
int RunStills(const ConvertOptions& options, const batch::RecordingTest& isRecording);

}  // namespace mirovex::cli
