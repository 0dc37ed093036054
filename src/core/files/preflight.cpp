/*
 * Checks input and output paths with stat and access before work starts, and expands a leading
 * tilde. Each check stops at the first failure and turns errno into a cause for the user.
 * HiddenFile::Create runs CheckOutputFolder too, but a passed check can go out of date, so later
 * calls must still handle their own errors.
 */
#include "core/files/preflight.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace mirovex::core {
namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 for no fixed limit; 16384 bytes then serve.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 with found null when the user has no entry. pw_dir points into buffer, so
  // it is copied into the returned string.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

std::unexpected<ConvertError> Error(ErrorStage stage, ErrorCause cause, int errorNumber,
                                    const std::string& path) {
  return std::unexpected(ConvertError{stage, cause, SystemError(errorNumber), path});
}

}  // namespace

Status CheckRecording(const std::string& path) {
  constexpr auto kStage = ErrorStage::kRecording;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes and a dangling one counts as
  // missing.
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
      return Error(kStage, ErrorCause::kRecordingMissing, error, path);
    if (error == EACCES) return Error(kStage, ErrorCause::kRecordingUnreadable, error, path);
    return Error(kStage, ErrorCause::kRecordingReadFailed, error, path);
  }
  if (!S_ISREG(st.st_mode)) return Error(kStage, ErrorCause::kRecordingNotFile, 0, path);
  if (::access(path.c_str(), R_OK) != 0)
    return Error(kStage, ErrorCause::kRecordingUnreadable, errno, path);
  return {};
}

Status CheckOutputFolder(const std::string& path) {
  constexpr auto kStage = ErrorStage::kMp4;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return Error(kStage, ErrorCause::kFolderMissing, error, path);
    if (error == ENOTDIR) return Error(kStage, ErrorCause::kNotFolder, error, path);
    return Error(kStage, ErrorCause::kFolderNotWritable, error, path);
  }
  if (!S_ISDIR(st.st_mode)) return Error(kStage, ErrorCause::kNotFolder, ENOTDIR, path);
  // Creating an entry in a folder takes both write and search permission; listing it is not
  // needed.
  if (::access(path.c_str(), W_OK | X_OK) != 0)
    return Error(kStage, ErrorCause::kFolderNotWritable, errno, path);
  return {};
}

std::string ExpandHome(std::string_view path) {
  // "~/a" becomes the home folder plus "/a", while "~bob/a" stays as it is. With no home folder
  // known, the tilde stays too.
  if (path == "~" || path.starts_with("~/")) {
    std::string home = HomeFolder();
    if (!home.empty()) return home + std::string(path.substr(1));
  }
  return std::string(path);
}

}  // namespace mirovex::core
