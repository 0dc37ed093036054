/*
 * Cuts and joins path strings by their last slash and last dot, as text alone; only
 * Mp4PathAfterRecording, through FreeMp4Path, looks at the disk. StemOf and ExtensionOf share
 * ExtensionDot, so they agree on where a name is cut. Both expect a bare file name, since a dot in
 * a folder's name would count too; a caller holding a path passes it through FileNameOf first.
 */
#include "batch/paths.h"

#include "batch/naming.h"

#include <sys/stat.h>

#include "core/clip_time.h"

namespace mirovex::batch {
namespace {

// A leading '.' starts a hidden name, not an extension.
std::size_t ExtensionDot(const std::string& name) {
  // Only the last dot counts: "cam.01.h264" has the stem "cam.01" and the extension "h264".
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // The text before a slash at 0 is empty, which JoinPath would take for no folder at all.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string SiblingPath(const std::string& path, const std::string& name) {
  const auto slash = path.find_last_of('/');
  // The slash is kept with the folder, so "/a.h264" needs no case of its own.
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

std::string StemOf(const std::string& name) {
  const auto dot = ExtensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& name) {
  const auto dot = ExtensionDot(name);
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string Mp4NameFor(const std::string& recordingName) {
  return StemOf(recordingName) + ".mp4";
}

std::string StillNameFor(const std::string& recording, std::int64_t us) {
  std::string time = core::FormatClipTime(us);
  for (char& c : time)
    if (c == ':') c = '-';
  return StemOf(FileNameOf(recording)) + " " + time + ".png";
}

std::string FillPath(std::string_view pattern, std::string_view path) {
  std::string text(pattern);
  // One replacement only, so a "%s" inside the path itself stays as it is.
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  return text;
}

std::string Mp4PathAfterRecording(const std::string& folder, const std::string& recording,
                                  const std::set<std::string>& taken) {
  return FreeMp4Path(folder, StemOf(FileNameOf(recording)), taken);
}

}  // namespace mirovex::batch
