#pragma once

// Paths taken apart and put together as strings, as the user named them.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace mirovex::batch {

// "a/b/cam01.h264" -> "cam01.h264"
std::string FileNameOf(const std::string& path);
// "a/b/cam01.h264" -> "a/b"; "cam01.h264" -> "."; "/cam01.h264" -> "/"
std::string FolderOf(const std::string& path);
// `name` in `folder`; an empty folder leaves the name alone.
std::string JoinPath(const std::string& folder, const std::string& name);
// `path` with its file name replaced by `name`: "a/cam01.h264", "cam01.mp4" ->
// "a/cam01.mp4"; a bare name stays bare.
std::string SiblingPath(const std::string& path, const std::string& name);
// "cam01.h264" -> "cam01" and "h264"; ".hidden" has no extension.
std::string StemOf(const std::string& name);
std::string ExtensionOf(const std::string& name);
// "cam01.h264" -> "cam01.mp4"
std::string Mp4NameFor(const std::string& recordingName);

// "cam01 0-05.000.png": the still of `recording` shown at `us`, named after the
// recording and the time (written as a picture's start, so it reads back as the
// picture shown), with no ':' a file manager or another system would stumble on.
std::string StillNameFor(const std::string& recording, std::int64_t us);

// `pattern` with its first "%s" replaced by `path`: how both front ends put a file's
// name into their sentences.
std::string FillPath(std::string_view pattern, std::string_view path);

// The first of `folder`/<stem>.mp4, <stem>-1.mp4, ... that is neither on disk (a
// dangling link counts) nor in `taken`, the stem being the recording's file name
// without its extension.
std::string Mp4PathAfterRecording(const std::string& folder, const std::string& recording,
                                  const std::set<std::string>& taken = {});

}  // namespace mirovex::batch
