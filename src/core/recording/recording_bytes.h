#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes a scan reads: one recording's file, or the files a recorder split one
// stream into, read one after the other as the one recording they were cut from (each
// file after the first from just after its video head, so the stream's bytes and its
// sound blocks follow on as they did before the cut).

namespace mirovex::core {

// Bytes [from, from + size) of the open file `fd`.
struct BytesPiece {
  int fd = -1;
  std::uint64_t from = 0;
  std::uint64_t size = 0;
};

class RecordingBytes {
 public:
  // The file from where `fd` stands now; its size is what the file holds when asked.
  explicit RecordingBytes(int fd);
  // The pieces one after the other, from offset 0 on; the size is theirs, fixed.
  explicit RecordingBytes(std::vector<BytesPiece> pieces);

  // In bytes from the start; -1 when the file cannot be asked.
  std::int64_t Size() const;
  std::uint64_t Position() const;
  bool Seek(std::uint64_t at);
  // Up to `size` bytes from the position on, fewer only at the end; -1 (errno set)
  // on a read error.
  std::ptrdiff_t Read(void* data, std::size_t size);
  // The same from `at`, the position left as it is.
  std::ptrdiff_t ReadAt(std::uint64_t at, void* data, std::size_t size) const;

 private:
  int fd_ = -1;  // one file
  std::vector<BytesPiece> pieces_;
  std::uint64_t position_ = 0;  // of the pieces
};

}  // namespace mirovex::core
