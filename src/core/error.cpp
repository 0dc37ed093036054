/*
 * Turns errno values and libav return codes into std::error_code and back again. A code from -4095
 * to -1 counts as a negated errno and goes to the generic category; a more negative one keeps its
 * value in a category that takes its text from av_strerror.
 */
#include "core/error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

// Beyond any errno: libav's own codes are four-character tags, far larger.
constexpr int kLargestErrno = 4095;

class LibavErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "libav"; }
  std::string message(int code) const override {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) != 0) return "libav error " + std::to_string(code);
    return text;
  }
};

}  // namespace

const std::error_category& LibavCategory() {
  static const LibavErrorCategory category;
  return category;
}

std::error_code LibavError(int averror) {
  if (averror >= 0) return {};
  // AVERROR(EIO) is -5 and becomes errno 5; libav's end-of-file tag lies far below -4095 and
  // passes on.
  if (averror >= -kLargestErrno) return SystemError(-averror);
  return {averror, LibavCategory()};
}

std::error_code SystemError(int errnoValue) {
  if (errnoValue == 0) return {};
  return {errnoValue, std::generic_category()};
}

int LibavForm(std::error_code code) {
  if (!code) return 0;
  if (code.category() == LibavCategory()) return code.value();
  return AVERROR(code.value());
}

}  // namespace mirovex::core
