#pragma once

#include <string>
#include <string_view>

#include "batch/paths.h"
#include "core/error.h"

// The command line's English for the core's errors.

namespace mirovex::cli {

// The sentence for a cause. It may hold one "%s", which stands for ConvertError::path;
// the sentences about the recording begin with it ("%s: not a recording: ..."), as a
// command-line tool names the file it speaks of.
std::string_view EnglishFor(core::ErrorCause cause);

// A short fixed name for a cause, for scripts ("recording-missing").
std::string_view CauseName(core::ErrorCause cause);

// What a detail adds to its cause's sentence ("no parameter sets"); empty for none.
std::string_view EnglishFor(core::ErrorDetail detail);
// A short fixed name for a detail, for scripts ("no-parameter-sets"); empty for none.
std::string_view DetailName(core::ErrorDetail detail);

using batch::FillPath;

// One line: the sentence with the path filled in, and in parentheses what the detail,
// the byte it happened at (or else the code's text) add to it.
std::string DescribeError(const core::ConvertError& error);

}  // namespace mirovex::cli
