/*
 * Opens files with POSIX calls for the file-based chain, repeating an open that a signal
 * interrupted. Failures come back as enum values or an empty UniqueFd, and descriptors held in
 * UniqueFd are closed on early returns.
 */
#include "reference/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mirovex {

namespace {
constexpr int kOutputFlags = O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;

UniqueFd OpenOutput(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), kOutputFlags, 0666);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}
}  // namespace

OutputOpen OpenFreshOutput(const std::string& path, UniqueFd& out) {
  out.reset();
  UniqueFd fd = OpenOutput(path);
  if (!fd) return OutputOpen::kOpenFailed;
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the answer concerns this very file;
  // devices and pipes are refused.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return OutputOpen::kOpenFailed;
  if (st.st_size > 0) {
    fd.reset();
    if (::unlink(path.c_str()) != 0) return OutputOpen::kRemoveFailed;
    fd = OpenOutput(path);
    if (!fd) return OutputOpen::kOpenFailed;
  }
  out = std::move(fd);
  return OutputOpen::kOk;
}

Reservation ReserveNewFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::close(fd);
    return Reservation::kCreated;
  }
  // errno still belongs to the failed open here, because close() runs only on the success path.
  return errno == EEXIST ? Reservation::kTaken : Reservation::kFailed;
}

UniqueFd OpenInputFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  UniqueFd owned(fd);
  if (!owned) return owned;
  struct stat st {};
  // A read-only open() succeeds on a folder, so folders must be turned away here.
  if (::fstat(owned.get(), &st) != 0 || S_ISDIR(st.st_mode)) return UniqueFd();
  return owned;
}

}  // namespace mirovex
