/*
 * Answers each request by loading the whole file, scanning it line by line through views into that
 * text, and stripping the outer quotes last. Both public functions go through LookUp and add their
 * own default and conversion. An empty optional means that the file, section or entry was not
 * found, which stays distinct from an entry found with an empty value.
 */
#include "lang/profile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool IsProfileBlank(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\v':
    case '\f':
    case '\x1a':
      return true;
    default:
      return false;
  }
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsProfileBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsProfileBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Bytes outside A-Z pass unchanged whatever the locale, so names in other alphabets must match
// byte for byte.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::string contents;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) contents.append(chunk, got);
  if (std::ferror(file.get())) return std::nullopt;  // a folder, or a read error
  return contents;
}

// The raw value of the entry (blanks removed, quotes kept), or nothing.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view entry) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  section = TrimBlanks(section);
  entry = TrimBlanks(entry);
  if (entry.empty()) return std::nullopt;

  // Entries before the first header belong to a section without a name.
  bool inSection = section.empty();
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = TrimBlanks(text.substr(0, end));
    // CR LF is cut at the CR; the LF left behind yields an empty line, which is skipped.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;

    const std::size_t closing = line.rfind(']');
    // The front is '[', so a ']' found is at index 1 or later and closing - 1 cannot wrap: "[]"
    // gives an empty name. A '[' line without ']' is still tried as an entry.
    if (line.front() == '[' && closing != std::string_view::npos) {
      if (inSection) return std::nullopt;  // only the first section of the name counts
      // The header's name is not trimmed although the requested one is, so "[ String ]" does not
      // match "String".
      inSection = EqualsIgnoringCase(line.substr(1, closing - 1), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = TrimBlanks(line.substr(0, equals));
    if (!name.empty() && EqualsIgnoringCase(name, entry)) {
      // Copied because the views point into the text that LookUp frees on return.
      return std::string(TrimBlanks(line.substr(equals + 1)));
    }
  }
  return std::nullopt;
}

// Runs after trimming, so blanks inside the quotes survive. A lone quote is kept, since a pair
// needs two characters.
std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::optional<std::string> LookUp(const std::string& section, const std::string& entry,
                                  const std::string& file) {
  const std::optional<std::string> contents = ReadWholeFile(file);
  if (!contents) return std::nullopt;
  std::optional<std::string> value = FindValue(*contents, section, entry);
  if (!value) return std::nullopt;
  return std::string(StripQuotes(*value));
}

}  // namespace

int GetPrivateProfileInt(const std::string& section, const std::string& entry, int defaultValue,
                         const std::string& file) {
  const std::optional<std::string> value = LookUp(section, entry, file);
  if (!value || value->empty()) return defaultValue;

  // Quoted values can still begin with blanks. The unsigned cast keeps bytes from 0x80 up from
  // comparing as negative and being skipped as blanks.
  std::string_view digits = *value;
  while (!digits.empty() && static_cast<unsigned char>(digits.front()) <= ' ') {
    digits.remove_prefix(1);
  }
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" gives 1.
  std::uint32_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& entry,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::string& file) {
  if (size == 0) return {};
  std::optional<std::string> value = LookUp(section, entry, file);
  if (!value) {
    std::string_view fallback = defaultValue;
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    value = std::string(fallback);
  }
  // The zero check above keeps size - 1 from wrapping. The cut counts bytes, so it may split a
  // multibyte character; a size of 300 keeps at most 299 bytes.
  if (value->size() > size - 1) value->resize(size - 1);
  return *value;
}
