#pragma once

#include <filesystem>
#include <string>

namespace mirovex::testing {

// A fresh folder under the system's temporary folder, removed with all it holds.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with `name`.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // path() joined with `name`, after making the folder `name` (and its parents).
  std::string MakeFolder(const std::string& name) const;
  // Writes `contents` to `relative` inside the folder, making folders on the way.
  // Returns the file's path.
  std::string Write(const std::string& relative, const std::string& contents) const;

 private:
  std::string path_;
};

// Makes `folder` the working directory until destroyed, then restores the previous one.
class WorkingDirectoryGuard {
 public:
  explicit WorkingDirectoryGuard(const std::filesystem::path& folder);
  ~WorkingDirectoryGuard();
  WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
  WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

 private:
  std::filesystem::path previous_;
};

// Makes an existing folder unwritable until destroyed: mode 0555, and for root, whom
// modes do not stop, the file system's immutable flag. ok() is false when the folder
// could not be made unwritable (root on a file system without that flag).
class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::string folder);
  ~UnwritableFolder();
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string folder_;
  bool immutable_ = false;
  bool ok_ = false;
};

}  // namespace mirovex::testing
