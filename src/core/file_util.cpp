/*
 * Helpers over POSIX descriptors: opening an output that starts empty, reserving a new name,
 * opening an input, and reading or writing whole buffers. Interrupted opens, reads and writes are
 * repeated, and an opened descriptor is held in a UniqueFd so that early returns close it.
 */
#include "core/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mirovex {

// The new descriptor is taken over even when closing the old one fails; the result speaks only of
// that close.
bool UniqueFd::reset(int fd) {
  bool ok = true;
  if (fd_ >= 0) ok = ::close(fd_) == 0;
  fd_ = fd;
  return ok;
}

namespace {
// Without O_TRUNC, opening leaves existing content alone until OpenFreshOutput has looked at it.
// O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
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
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return OutputOpen::kOpenFailed;
  // A file with content is unlinked and created anew instead of truncated, so a process that still
  // has the old one open keeps its data. An empty file is used as it is.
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
  // Opening a folder read-only succeeds, so it has to be turned away here.
  if (::fstat(owned.get(), &st) != 0 || S_ISDIR(st.st_mode)) return UniqueFd();
  return owned;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::ptrdiff_t ReadFull(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::int64_t FileSizeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

}  // namespace mirovex
