#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/files/file_util.h"

// Files written under a hidden name beside where they belong, and put in place by a
// rename only once complete, so no reader ever sees half a file and a failed run
// leaves nothing.

namespace mirovex::core {

// The cause for an errno met while making or writing a file in an output folder.
ErrorCause OutputCause(int error);
// Putting a finished file at `target` failed with `error`: the error names the folder
// where the folder is at fault, the file where the file is.
ConvertError PlaceError(int error, const std::string& target);
// Writing the file at `path` failed: `errnoValue` the system's error when a write
// failed (a full disk is told apart), else 0 and `code` libav's (the muxer refused).
ConvertError WriteError(int errnoValue, int code, const std::string& path);

class HiddenFile {
 public:
  // Creates the partial file of `folder`/`name` (see PartialName), exclusively.
  static std::expected<HiddenFile, ConvertError> Create(const std::string& folder,
                                                        const std::string& name);
  HiddenFile(HiddenFile&& other) noexcept;
  HiddenFile& operator=(HiddenFile&&) = delete;
  ~HiddenFile();

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Closes the descriptor; a failed close is a failure to write what `named` names.
  Status Close(const std::string& named);
  // Renames the file to `target`, which is replaced only when `replace` is set; a
  // taken name fails with kOutputExists.
  Status Place(const std::string& target, bool replace);
  // The file has been placed and is no longer removed on destruction; Unplace removes
  // it from `target` again (a later file of the same set failed).
  bool placed() const { return placed_; }

 private:
  HiddenFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::string path_;
  bool placed_ = false;
};

// Gathers small writes into large ones; `path` names the file in its errors.
class FdWriter {
 public:
  FdWriter(int fd, std::size_t capacity, std::string path);
  Status Append(const void* data, std::size_t size);
  Status Flush();

 private:
  Status Failed();

  int fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  std::string path_;
};

// The folder part of `path` ("." when it has none) and the name part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

}  // namespace mirovex::core
