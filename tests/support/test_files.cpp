/*
 * Finds fixtures and lists, reads or writes files for tests, in binary mode so bytes pass through
 * unchanged.
 */
#include "support/test_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mirovex::testing {

std::string FixturePath(const std::string& relative) {
  return std::string(MIROVEX_FIXTURE_DIR) + "/" + relative;
}

std::set<std::string> FilesIn(const std::string& folder) {
  // Directory iteration order is unspecified; the set sorts the names, so results compare
  // reliably.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // After a failed open this inserts nothing and sets failbit on `text`, without throwing.
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace mirovex::testing
