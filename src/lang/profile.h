#pragma once

#include <cstddef>
#include <string>

// INI profile reading with the semantics of the classic profile API: section and
// entry names match without regard to case, blanks around a value are removed, a
// missing file, section or entry gives the default.

// Integer value of `entry` in `section`, or `defaultValue`.
int GetPrivateProfileInt(const std::string& section, const std::string& entry, int defaultValue,
                         const std::string& file);

// Value of `entry` in `section`, or `defaultValue`, cut to `size` - 1 bytes.
std::string GetPrivateProfileString(const std::string& section, const std::string& entry,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::string& file);
