#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirovex::core {

// A time as people type it: seconds with decimals ("95.5"), or [h:]mm:ss[.mmm]
// ("1:35.5", "0:01:35.500"). Microseconds; nullopt when the text is not a time.
std::optional<std::int64_t> ParseClipTime(std::string_view text);

// The same time as [h:]mm:ss.mmm, for messages and fields.
std::string FormatClipTime(std::int64_t us);

}  // namespace mirovex::core
