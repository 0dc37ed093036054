/*
 * Sorts the given files, and the regular files found below the given folders, into recordings and
 * others by asking the caller's isRecording.
 */
#include "shell/job/recording_finder.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

FoundFiles FindRecordings(const std::vector<std::string>& paths,
                          const std::function<bool(const std::string&)>& isRecording) {
  FoundFiles found;
  const auto judge = [&](const std::string& file) {
    (isRecording(file) ? found.recordings : found.others).push_back(file);
  };
  for (const std::string& path : paths) {
    std::error_code error;
    // A path that does not exist is no directory either, so it is judged like a file.
    if (!fs::is_directory(path, error)) {
      judge(path);
      continue;
    }
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator
             it(path, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
      std::error_code ignored;
      if (it->is_regular_file(ignored)) files.push_back(it->path().string());
    }
    // Directory iteration has no fixed order; sorting makes the result repeatable within each
    // folder given.
    std::ranges::sort(files);
    for (const std::string& file : files) judge(file);
  }
  return found;
}
