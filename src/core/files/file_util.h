#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace mirovex {

// Owns a POSIX file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; false when close() reported an error (data may be lost).
  bool reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes every byte, retrying interrupted and short writes. False on any failure.
bool WriteAll(int fd, const void* data, std::size_t size);

// Reads until `size` bytes or the end of the file. Returns the count, or -1 on error.
std::ptrdiff_t ReadFull(int fd, void* data, std::size_t size);

// Size of an open file, or -1.
std::int64_t FileSizeOf(int fd);

}  // namespace mirovex
