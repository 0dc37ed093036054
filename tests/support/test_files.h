#pragma once

#include <set>
#include <string>

namespace mirovex::testing {

// `relative` under the committed fixtures (tests/fixtures).
std::string FixturePath(const std::string& relative);

// Every name in `folder`, hidden ones included; throws when it cannot be listed.
std::set<std::string> FilesIn(const std::string& folder);

// The whole file as bytes in a string; "" when it cannot be read.
std::string ReadText(const std::string& path);
// Replaces the file's contents; throws when it cannot be written.
void WriteText(const std::string& path, const std::string& text);

}  // namespace mirovex::testing
