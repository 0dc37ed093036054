/*
 * Backs tests with a temporary folder and a scoped change of working directory; setup failures
 * throw, while cleanup failures are dropped.
 */
#include "lang/scratch_dir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mirovex-lang-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs pattern's writable buffer, which
  // then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports a failed removal here instead of throwing out of the
  // destructor, which would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::filesystem::path& relative, const std::string& contents) const {
  const std::filesystem::path target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + target.string());
}

WorkingDirectoryGuard::WorkingDirectoryGuard(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingDirectoryGuard::~WorkingDirectoryGuard() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}
