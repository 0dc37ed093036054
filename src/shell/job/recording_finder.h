#pragma once

#include <functional>
#include <string>
#include <vector>

struct FoundFiles {
  std::vector<std::string> recordings;  // in the order given; a folder's by name
  std::vector<std::string> others;      // files that are no recording
};

// The recordings among `paths`: files are judged by their content (a video head near
// the start, whatever their name), folders are searched with their subfolders, and
// every other file found is named in `others`. Symbolic links to folders are not
// followed, so a link loop cannot hold the search.
FoundFiles FindRecordings(const std::vector<std::string>& paths,
                          const std::function<bool(const std::string&)>& isRecording);
