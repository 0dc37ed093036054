#pragma once

#include <string>

#include "core/error.h"

namespace mirovex::testing {

// A failed run in one line for a test's output: stage, cause, path, detail and code.
std::string DescribeForTest(const core::ConvertError& error);

}  // namespace mirovex::testing
