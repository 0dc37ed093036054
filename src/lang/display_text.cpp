#include "lang/display_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

namespace {

// Length of the UTF-8 sequence at the start of `text`: positive when complete and
// valid, 0 when `text` ends inside a sequence that is valid so far, -1 when invalid.
int Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  int length = 0;
  std::uint8_t low = 0x80;   // bounds of the second byte rule out overlong forms,
  std::uint8_t high = 0xBF;  // surrogates and code points above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= text.size()) return 0;
    const std::uint8_t lowBound = i == 1 ? low : 0x80;
    const std::uint8_t highBound = i == 1 ? high : 0xBF;
    if (byte(i) < lowBound || byte(i) > highBound) return -1;
  }
  return length;
}

// The valid UTF-8 text, without a character cut off at its end, or nothing.
std::optional<std::string_view> AsUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const int length = Utf8SequenceLength(text.substr(pos));
    if (length < 0) return std::nullopt;
    if (length == 0) return text.substr(0, pos);
    pos += static_cast<std::size_t>(length);
  }
  return text;
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// `text` decoded from `charset` to UTF-8 without a character cut off at its end, or
// nothing when a byte sequence is not valid in `charset`.
std::optional<std::string> Decode(const char* charset, std::string_view text) {
  const iconv_t opened = iconv_open("UTF-8", charset);
  if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const IconvHandle converter(opened);

  std::string decoded(4 * text.size() + 4, '\0');  // no source character needs more
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* out = decoded.data();
  std::size_t outLeft = decoded.size();
  if (iconv(converter.get(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) &&
      errno != EINVAL) {
    return std::nullopt;
  }
  decoded.resize(decoded.size() - outLeft);
  return decoded;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string shown;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const int length = Utf8SequenceLength(text.substr(pos));
    if (length > 0) {
      shown.append(text.substr(pos, static_cast<std::size_t>(length)));
      pos += static_cast<std::size_t>(length);
    } else {
      shown.append("\xEF\xBF\xBD");
      ++pos;
    }
  }
  return shown;
}

}  // namespace

std::string ToDisplayUtf8(const std::string& bytes) {
  if (const auto utf8 = AsUtf8(bytes)) return std::string(*utf8);
  if (auto decoded = Decode("GB18030", bytes)) return *std::move(decoded);
  if (auto decoded = Decode("CP1251", bytes)) return *std::move(decoded);
  return ReplaceInvalidUtf8(bytes);
}
