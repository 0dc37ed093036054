/*
 * Turns a conversion error into one line for test output; stage and cause appear as their enum
 * numbers, and detail and code only when they are set.
 */
#include "support/describe_error.h"

namespace mirovex::testing {

std::string DescribeForTest(const core::ConvertError& error) {
  std::string line = "stage " + std::to_string(static_cast<int>(error.stage)) + ", cause " +
                     std::to_string(static_cast<int>(error.cause)) + ": " + error.path;
  if (!error.detail.empty()) line += " (" + error.detail + ")";
  if (error.code)
    line += " [" + std::string(error.code.category().name()) + " " +
            std::to_string(error.code.value()) + ": " + error.code.message() + "]";
  return line;
}

}  // namespace mirovex::testing
