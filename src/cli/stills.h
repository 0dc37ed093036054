#pragma once

#include "cli/cli_options.h"

namespace mirovex::cli {

// --still: the pictures at the times asked for, as PNG files. The exit status.
int RunStills(const ConvertOptions& options);

}  // namespace mirovex::cli
