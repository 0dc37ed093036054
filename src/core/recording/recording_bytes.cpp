/*
 * Serves reads over one open descriptor or over byte ranges of several, laid end to end as one
 * stream. A non-negative fd_ selects the first way in each method, and the position is then the
 * descriptor's own offset. With pieces, position_ holds it and pread leaves their descriptors'
 * offsets alone.
 */
#include "core/recording/recording_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files/file_util.h"

namespace mirovex::core {
namespace {

// Loops because pread may return less than asked; a count below `size` means the file ended. An
// error gives -1 even after some bytes arrived.
std::ptrdiff_t PreadFull(int fd, std::uint64_t at, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(at + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace

RecordingBytes::RecordingBytes(int fd) : fd_(fd) {}

RecordingBytes::RecordingBytes(std::vector<BytesPiece> pieces) : pieces_(std::move(pieces)) {}

std::int64_t RecordingBytes::Size() const {
  if (fd_ >= 0) return FileSizeOf(fd_);
  std::uint64_t size = 0;
  for (const BytesPiece& piece : pieces_) size += piece.size;
  return static_cast<std::int64_t>(size);
}

std::uint64_t RecordingBytes::Position() const {
  if (fd_ < 0) return position_;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

bool RecordingBytes::Seek(std::uint64_t at) {
  if (fd_ >= 0) return ::lseek(fd_, static_cast<off_t>(at), SEEK_SET) >= 0;
  position_ = at;
  return true;
}

std::ptrdiff_t RecordingBytes::Read(void* data, std::size_t size) {
  if (fd_ >= 0) return ReadFull(fd_, data, size);
  const std::ptrdiff_t got = ReadAt(position_, data, size);
  // At the end or on an error the position stays, so a repeated Read starts at the same byte.
  if (got > 0) position_ += static_cast<std::uint64_t>(got);
  return got;
}

std::ptrdiff_t RecordingBytes::ReadAt(std::uint64_t at, void* data, std::size_t size) const {
  if (fd_ >= 0) return PreadFull(fd_, at, data, size);
  char* p = static_cast<char*>(data);
  std::size_t got = 0;
  std::uint64_t base = 0;
  for (const BytesPiece& piece : pieces_) {
    const std::uint64_t end = base + piece.size;
    // With pieces of 100 and 50 bytes, 20 bytes from 90 take 10 at offset 90 of the first; at +
    // got is then 100, the second's base, and 10 more come from its start.
    if (got < size && at + got < end && at + got >= base) {
      const std::uint64_t inside = at + got - base;
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(size - got, end - (at + got)));
      const std::ptrdiff_t n = PreadFull(piece.fd, piece.from + inside, p + got, want);
      if (n < 0) return -1;
      got += static_cast<std::size_t>(n);
      // A piece that holds fewer bytes than it did: what follows is not where it was.
      if (static_cast<std::size_t>(n) < want) break;
    }
    base = end;
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace mirovex::core
