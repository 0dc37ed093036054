#pragma once

// Paths taken apart and put together as strings, as the command line names them.

#include <string>

namespace mirovex::cli {

// "a/b/cam01.h264" -> "a/b"; "cam01.h264" -> ""; "/cam01.h264" -> "/"
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
// "cam01.h264" -> "cam01" and "h264"; ".hidden" has no extension.
std::string StemOf(const std::string& name);
std::string ExtensionOf(const std::string& name);

}  // namespace mirovex::cli
