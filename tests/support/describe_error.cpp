/*
 * Turns a conversion error into one line, with enums as numbers and the optional parts added only
 * when set.
 */
#include "support/describe_error.h"

namespace mirovex::testing {

std::string DescribeForTest(const core::ConvertError& error) {
  std::string line = "stage " + std::to_string(static_cast<int>(error.stage)) + ", cause " +
                     std::to_string(static_cast<int>(error.cause)) + ": " + error.path;
  if (error.detail != core::ErrorDetail::kNone)
    line += " (detail " + std::to_string(static_cast<int>(error.detail)) + ")";
  // Tests for presence, not value, so an offset of 0 is still printed.
  if (error.atByte) line += " at byte " + std::to_string(*error.atByte);
  if (error.code)
    line += " [" + std::string(error.code.category().name()) + " " +
            std::to_string(error.code.value()) + ": " + error.code.message() + "]";
  return line;
}

}  // namespace mirovex::testing
