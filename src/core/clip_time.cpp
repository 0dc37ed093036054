/*
 * Turns typed clip times into microseconds and back. Parsing trims the blanks, takes the fraction
 * off at the first dot, then folds the colon-separated fields into seconds; a malformed piece
 * makes the whole text nullopt. Formatting settles the milliseconds first and derives the larger
 * units from them.
 */
#include "core/clip_time.h"

#include <cstdio>
#include <limits>

namespace mirovex::core {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
// Far beyond any recording; keeps every sum below in range.
constexpr std::int64_t kMaxSeconds = std::int64_t{1} << 32;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits only, at most `maxDigits` of them.
std::optional<std::int64_t> Number(std::string_view text, std::size_t maxDigits) {
  // An empty field, as in ".5" or "1::05", is refused here; the length limit keeps the sum below
  // from overflowing.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> ParseClipTime(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  // The fraction: up to microseconds, more digits are cut off.
  std::int64_t fractionUs = 0;
  // A colon after the dot, as in "1.5:30", lands in the fraction and is refused as a non-digit.
  if (const auto dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    // "5" gives 500000; from the seventh digit on the scale is 0, so digits are checked but add
    // nothing.
    std::int64_t scale = kUsPerSecond / 10;
    for (const char c : fraction) {
      if (!IsDigit(c)) return std::nullopt;
      fractionUs += (c - '0') * scale;
      scale /= 10;
    }
    text = text.substr(0, dot);
  }

  // Whole seconds, or up to three fields split by ':' where the later ones are 0..59.
  std::int64_t seconds = 0;
  int fields = 0;
  while (true) {
    const auto colon = text.find(':');
    const std::string_view field = text.substr(0, colon);
    const bool last = colon == std::string_view::npos;
    const bool first = fields == 0;
    const auto value = Number(field, first ? 10 : 2);
    if (!value) return std::nullopt;
    if (!first && (*value > 59 || field.size() != 2)) return std::nullopt;
    // "1:01:35" goes 1, 61, 3695.
    seconds = seconds * 60 + *value;
    // Checked at each field, so the next multiplication by 60 starts from a bounded value.
    if (++fields > 3 || seconds > kMaxSeconds) return std::nullopt;
    if (last) break;
    text = text.substr(colon + 1);
  }
  return seconds * kUsPerSecond + fractionUs;
}

std::string FormatClipTime(std::int64_t us, TimeRounding rounding) {
  if (us < 0) us = 0;
  // Rounding before the split lets a carry reach the minutes: 59999001 us gives "1:00.000" up and
  // "0:59.999" down.
  const std::int64_t ms = rounding == TimeRounding::kUp ? (us + 999) / 1000 : us / 1000;
  const std::int64_t totalSeconds = ms / 1000;
  const std::int64_t hours = totalSeconds / 3600;
  char text[48];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                  static_cast<long long>(totalSeconds / 60 % 60),
                  static_cast<long long>(totalSeconds % 60), static_cast<long long>(ms % 1000));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld",
                  static_cast<long long>(totalSeconds / 60),
                  static_cast<long long>(totalSeconds % 60), static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace mirovex::core
