#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirovex::core {

// A time as people type it: seconds with decimals ("95.5"), or [h:]mm:ss[.mmm]
// ("1:35.5", "0:01:35.500"). Microseconds; nullopt when the text is not a time.
std::optional<std::int64_t> ParseClipTime(std::string_view text);

// Which way a time is taken to the millisecond it is written with, so that the text
// parses back inside the picture it names.
enum class TimeRounding {
  // A picture's start (From, the picture shown, a still, a damaged spot): up, to the
  // first millisecond inside the picture shown from it.
  kUp,
  // An end (To: where the last picture kept stops being shown): down, to the last
  // millisecond before the next picture.
  kDown,
};

// The same time as [h:]mm:ss.mmm, for messages and fields. Every text it writes
// ParseClipTime reads back, within the millisecond, on the side `rounding` says.
std::string FormatClipTime(std::int64_t us, TimeRounding rounding = TimeRounding::kUp);

}  // namespace mirovex::core
