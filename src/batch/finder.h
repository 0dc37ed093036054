#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mirovex::batch {

// Whether a file is a recording; core::IsRecording looks for the video head.
using RecordingTest = std::function<bool(const std::string& path)>;

// How a file named by the user (not found in a folder) is taken.
enum class NamedFiles {
  kByContent,  // judged as the files of a folder are
  kAsNamed,    // taken as a recording: what is wrong with it is told when it is converted
};

enum class LeftOutReason {
  kNotRecording,         // a file of a folder, or a named file judged by content
  kNotRegularFile,       // a pipe, device or socket in a folder: never opened
  kLinkLoop,             // a symbolic link in a folder that leads round in a loop
  kNoRecordingInFolder,  // a folder, with its subfolders, holding no recording
};

struct LeftOut {
  std::string path;
  LeftOutReason reason;
};

struct FoundRecordings {
  // In the order given; a folder's in the order of their paths. A file named twice
  // is here twice: whoever needs each once decides how to tell.
  std::vector<std::string> recordings;
  // Beside each recording: the folders below the one given that lead to it
  // ("day1/CH01" for usb/day1/CH01/001.h264 found in "usb"); empty for a file named
  // itself or lying in the folder given.
  std::vector<std::string> subfolders;
  std::vector<LeftOut> leftOut;
};

// The recordings among `inputs`. Folders are searched with their subfolders and a
// file is known by its content, so `.dat` and names without an extension count.
// Symbolic links to folders are not followed, so a loop cannot hold the search;
// unreadable subfolders are passed over.
FoundRecordings FindRecordings(const std::vector<std::string>& inputs,
                               const RecordingTest& isRecording,
                               NamedFiles named = NamedFiles::kByContent);

}  // namespace mirovex::batch
