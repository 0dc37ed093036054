/*
 * Splits and joins paths as plain text at the last '/' or '.', without asking the file system.
 */
#include "cli/file_names.h"

namespace mirovex::cli {
namespace {

// A leading '.' starts a hidden name, not an extension.
std::size_t ExtensionDot(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // An empty result would mean "no folder named" and turn an absolute path into a relative one.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Expects a name without folders, as FileNameOf gives it: in "a.b/cam" the last dot belongs to the
// folder, and the stem would be "a".
std::string StemOf(const std::string& name) {
  const auto dot = ExtensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& name) {
  const auto dot = ExtensionDot(name);
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace mirovex::cli
