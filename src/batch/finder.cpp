/*
 * Sorts a mixed list of files and folders into recordings and things left out, each of the latter
 * with its reason. A named file is taken as it is or put to the content test, depending on
 * `named`. A folder is walked first and its files are sorted before they are judged, so the result
 * does not hang on the order in which the file system lists them.
 */
#include "batch/finder.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace mirovex::batch {

FoundRecordings FindRecordings(const std::vector<std::string>& inputs,
                               const RecordingTest& isRecording, NamedFiles named) {
  FoundRecordings found;
  const auto judge = [&](const std::string& file) {
    if (isRecording(file))
      found.recordings.push_back(file);
    else
      found.leftOut.push_back({file, LeftOutReason::kNotRecording});
  };
  for (const std::string& input : inputs) {
    std::error_code error;
    // A missing path lands here too: is_directory then gives false and sets `error` instead of
    // throwing.
    if (!fs::is_directory(input, error)) {
      if (named == NamedFiles::kAsNamed)
        found.recordings.push_back(input);
      else
        judge(input);
      continue;
    }
    std::vector<std::string> files, odd;
    for (fs::recursive_directory_iterator
             it(input, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
      // The type from stat itself: the cached one of the folder listing may call a pipe
      // a regular file. Links are followed, to files only.
      std::error_code ignored;
      const fs::file_type type = fs::status(it->path(), ignored).type();
      // A dangling link comes back as not_found and is dropped without a report.
      if (type == fs::file_type::regular)
        files.push_back(it->path().string());
      else if (type != fs::file_type::directory && type != fs::file_type::not_found)
        odd.push_back(it->path().string());
    }
    std::ranges::sort(files);
    std::ranges::sort(odd);
    // Compared after judging: an unchanged size means this folder added nothing, even when earlier
    // inputs did.
    const std::size_t before = found.recordings.size();
    for (const std::string& file : files) judge(file);
    for (const std::string& file : odd)
      found.leftOut.push_back({file, LeftOutReason::kNotRegularFile});
    if (found.recordings.size() == before)
      found.leftOut.push_back({input, LeftOutReason::kNoRecordingInFolder});
  }
  return found;
}

}  // namespace mirovex::batch
