/*
 * Fills an output file under a hidden name and gives it its final name once it is complete. The
 * order is Create, writes to fd() (FdWriter batches small ones, then Flush), Close, and last
 * Place. A HiddenFile destroyed before Place succeeds unlinks what it made, so an early return
 * needs no cleanup. Failures travel as ConvertError values built from errno by the helpers at the
 * top, so errno is read right after the call that set it.
 */
#include "core/files/output_file.h"

#include "core/files/partial_files.h"
#include "core/files/preflight.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace mirovex::core {

ErrorCause OutputCause(int error) {
  switch (error) {
    case ENOENT:
      return ErrorCause::kFolderMissing;
    case ENOTDIR:
      return ErrorCause::kNotFolder;
    case EACCES:
    case EROFS:
    case EPERM:
      return ErrorCause::kFolderNotWritable;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCause::kDiskFull;
    case EEXIST:
      return ErrorCause::kOutputExists;
    default:
      return ErrorCause::kWriteFailed;
  }
}

// For /v/a.mp4, EACCES names /v, because the folder refuses the entry, while EEXIST or ENOSPC
// names /v/a.mp4 itself.
ConvertError PlaceError(int error, const std::string& target) {
  const ErrorCause cause = OutputCause(error);
  const bool folderAtFault = cause == ErrorCause::kFolderMissing ||
                             cause == ErrorCause::kNotFolder ||
                             cause == ErrorCause::kFolderNotWritable;
  return {
      ErrorStage::kMp4, cause, SystemError(error), folderAtFault ? FolderOf(target) : target, {}};
}

// A nonzero errno wins over the libav code. Unlike OutputCause this blames no folder: EACCES here
// is a plain kWriteFailed.
ConvertError WriteError(int errnoValue, int code, const std::string& path) {
  if (errnoValue != 0) {
    const bool full = errnoValue == ENOSPC || errnoValue == EDQUOT || errnoValue == EFBIG;
    return {ErrorStage::kMp4,
            full ? ErrorCause::kDiskFull : ErrorCause::kWriteFailed,
            SystemError(errnoValue),
            path,
            {}};
  }
  return {ErrorStage::kMp4, ErrorCause::kMuxFailed, LibavError(code), path, {}};
}

static ConvertError FolderError(int error, const std::string& folder) {
  return {ErrorStage::kMp4, OutputCause(error), SystemError(error), folder, {}};
}

std::expected<HiddenFile, ConvertError> HiddenFile::Create(const std::string& folder,
                                                           const std::string& name) {
  if (auto ok = CheckOutputFolder(folder); !ok) return std::unexpected(ok.error());
  // Not mkostemp: it makes the file 0600, and correcting that through umask() would
  // race with the other conversions of this process. A plain exclusive create gets the
  // mode any new file gets.
  const std::string pattern = PartialName(folder + "/" + name);
  // PartialName ends in a six-character placeholder, overwritten below. The replacements must stay
  // letters or digits, or ParsePartialName would not recognise a leftover.
  const std::size_t tail = pattern.size() - 6;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand random(std::random_device{}());
  // Starting from EEXIST lets the loop run. Only a taken name draws new letters; another errno
  // ends it at once, and 100 tries bound it.
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::string path = pattern;
    for (std::size_t i = tail; i < path.size(); ++i) path[i] = kLetters[random() % 36];
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return HiddenFile(UniqueFd(fd), std::move(path));
    error = errno;
  }
  return std::unexpected(FolderError(error, folder));
}

HiddenFile::HiddenFile(HiddenFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), placed_(other.placed_) {
  other.placed_ = true;  // the moved-from object removes nothing
}

HiddenFile::~HiddenFile() {
  fd_.reset();
  if (!placed_ && !path_.empty()) ::unlink(path_.c_str());
}

// With no descriptor held there is nothing to lose, so the result is success. errno is cleared
// first so that an older value is not reported; a failure that sets none becomes EIO.
Status HiddenFile::Close(const std::string& named) {
  if (!fd_) return {};
  errno = 0;
  if (fd_.reset()) return {};
  const int error = errno != 0 ? errno : EIO;
  return std::unexpected(WriteError(error, 0, named));
}

// Call Close first: a close error found after the rename would leave a damaged file under the
// target name. On failure placed_ stays false, so the destructor still removes the hidden file.
Status HiddenFile::Place(const std::string& target, bool replace) {
  const auto failed = [&target](int error) { return std::unexpected(PlaceError(error, target)); };
  if (replace) {
    // Both names must lie on one file system; across two, rename fails with EXDEV, reported as
    // kWriteFailed.
    if (::rename(path_.c_str(), target.c_str()) != 0) return failed(errno);
  } else if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
             0) {
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return failed(error);
    // A file system without the exclusive rename: a hard link fails just as well
    // when the name is taken.
    if (::link(path_.c_str(), target.c_str()) != 0) return failed(errno);
    ::unlink(path_.c_str());
  }
  placed_ = true;
  return {};
}

// Borrows the descriptor, which must stay open while this writes. Destruction does not flush, so
// the owner calls Flush after the last Append.
FdWriter::FdWriter(int fd, std::size_t capacity, std::string path)
    : fd_(fd),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      capacity_(capacity),
      path_(std::move(path)) {}

// With capacity 8 and 5 bytes held, appending 4 flushes the 5 and then buffers the 4. Appending 8
// flushes and writes straight through, so the bytes keep their order.
Status FdWriter::Append(const void* data, std::size_t size) {
  if (size_ + size > capacity_)
    if (auto flushed = Flush(); !flushed) return flushed;
  if (size >= capacity_) {
    errno = 0;
    return WriteAll(fd_, data, size) ? Status{} : Failed();
  }
  std::memcpy(buffer_.get() + size_, data, size);
  size_ += size;
  return {};
}

Status FdWriter::Flush() {
  errno = 0;
  const bool ok = WriteAll(fd_, buffer_.get(), size_);
  // Reset on failure too: the held bytes are dropped, and a later Flush does not write them twice.
  size_ = 0;
  return ok ? Status{} : Failed();
}

Status FdWriter::Failed() {
  return std::unexpected(WriteError(errno != 0 ? errno : EIO, 0, path_));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a.mp4" the part before the slash is empty, yet the folder is the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace mirovex::core
