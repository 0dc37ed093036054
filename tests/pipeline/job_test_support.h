#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "support/scratch_dir.h"

namespace mirovex::testing {

// A fresh temporary folder that is the working directory for the object's life.
class ScopedWorkDir {
 public:
  ScopedWorkDir() : inScratch_(scratch_.path()) {}

  const std::string& root() const { return scratch_.path(); }

 private:
  ScratchDir scratch_;
  WorkingDirectoryGuard inScratch_;
};

// Sets (or, with nullopt, removes) an environment variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
    ::tzset();
  }
  std::string name_;
  std::optional<std::string> previous_;
};

inline void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Regular files under `root`, as paths relative to it, leaving out `skip` folders.
inline std::set<std::string> FilesUnder(const std::filesystem::path& root,
                                        const std::set<std::string>& skip = {}) {
  std::set<std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string relative = std::filesystem::relative(it->path(), root).string();
    if (it->is_directory() && skip.count(relative)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.insert(relative);
  }
  return files;
}

}  // namespace mirovex::testing
