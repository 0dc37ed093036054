#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

struct CodeCase {
  const char* name;
  int averror;
  bool system;  // the system's error rather than libav's own
};

class LibavCodes : public ::testing::TestWithParam<CodeCase> {};

// A libav return becomes a code that compares as the system's errno where it is one,
// speaks libav's words where it is not, and goes back to the number libav gave.
TEST_P(LibavCodes, KeepTheirKindTextAndNumber) {
  const CodeCase& c = GetParam();
  const std::error_code code = LibavError(c.averror);
  ASSERT_TRUE(code);
  char libavText[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(c.averror, libavText, sizeof libavText);
  EXPECT_EQ(code.message(), libavText);
  EXPECT_EQ(LibavForm(code), c.averror);
  if (c.system) {
    EXPECT_EQ(code.category(), std::generic_category());
    EXPECT_EQ(code, std::error_code(-c.averror, std::generic_category()));
  } else {
    EXPECT_EQ(code.category(), LibavCategory());
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, LibavCodes,
                         ::testing::Values(CodeCase{"NoSpace", AVERROR(ENOSPC), true},
                                           CodeCase{"Io", AVERROR(EIO), true},
                                           CodeCase{"Invalid", AVERROR(EINVAL), true},
                                           CodeCase{"InvalidData", AVERROR_INVALIDDATA, false},
                                           CodeCase{"NoDecoder", AVERROR_DECODER_NOT_FOUND, false},
                                           CodeCase{"EndOfFile", AVERROR_EOF, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorCodes, NothingWentWrongIsNoCode) {
  EXPECT_FALSE(LibavError(0));
  EXPECT_FALSE(LibavError(5));  // a byte count, not an error
  EXPECT_FALSE(SystemError(0));
  EXPECT_EQ(LibavForm({}), 0);
  EXPECT_EQ(SystemError(ENOENT), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace mirovex::core
