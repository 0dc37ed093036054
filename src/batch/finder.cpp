/*
 * Expands a mix of file and folder paths into a flat list of recordings, and gives a reason for
 * most of what it leaves out. Inputs are handled in the order given, and a folder's files are
 * sorted by path, so the result does not depend on listing order. Nothing is merged: a file
 * reached through two inputs appears twice.
 */
#include "batch/finder.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace mirovex::batch {

FoundRecordings FindRecordings(const std::vector<std::string>& inputs,
                               const RecordingTest& isRecording, NamedFiles named) {
  FoundRecordings found;
  // The sole place that adds a recording, which keeps recordings and subfolders the same length
  // and matched by index.
  const auto take = [&](const std::string& file, std::string subfolder) {
    found.recordings.push_back(file);
    found.subfolders.push_back(std::move(subfolder));
  };
  const auto judge = [&](const std::string& file, std::string subfolder) {
    if (isRecording(file))
      take(file, std::move(subfolder));
    else
      found.leftOut.push_back({file, LeftOutReason::kNotRecording});
  };
  for (const std::string& input : inputs) {
    std::error_code error;
    // A path that does not exist also counts as no directory, so it is taken or judged like a
    // file.
    if (!fs::is_directory(input, error)) {
      if (named == NamedFiles::kAsNamed)
        take(input, {});
      else
        judge(input, {});
      continue;
    }
    std::vector<std::string> files, odd, loops;
    for (fs::recursive_directory_iterator
             it(input, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
      // The type from stat itself: the cached one of the folder listing may call a pipe
      // a regular file. Links are followed, to files only.
      std::error_code why;
      const fs::file_type type = fs::status(it->path(), why).type();
      if (type == fs::file_type::regular)
        files.push_back(it->path().string());
      else if (why == std::errc::too_many_symbolic_link_levels)
        loops.push_back(it->path().string());
      else if (type != fs::file_type::directory && type != fs::file_type::not_found)
        odd.push_back(it->path().string());
    }
    std::ranges::sort(files);
    std::ranges::sort(odd);
    std::ranges::sort(loops);
    const std::size_t before = found.recordings.size();
    for (const std::string& file : files) {
      // For input /rec, the file /rec/a/b/x.h264 gets the subfolder a/b, and /rec/x.h264 an empty
      // one.
      const std::string below = fs::path(file).lexically_relative(input).parent_path().string();
      judge(file, below == "." ? std::string() : below);
    }
    for (const std::string& file : odd)
      found.leftOut.push_back({file, LeftOutReason::kNotRegularFile});
    for (const std::string& file : loops) found.leftOut.push_back({file, LeftOutReason::kLinkLoop});
    // The count is compared with the one before this folder, since the list also holds earlier
    // inputs' recordings.
    if (found.recordings.size() == before)
      found.leftOut.push_back({input, LeftOutReason::kNoRecordingInFolder});
  }
  return found;
}

}  // namespace mirovex::batch
