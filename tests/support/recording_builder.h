#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirovex::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace mirovex::testing
