/*
 * Strips emulation bytes from a NAL payload, then reads fixed-width and Exp-Golomb values from the
 * result. Every read goes through U() or Skip(), which check the bits left before moving pos_, so
 * pos_ stays within the data. The signed and bounded readers build on Ue(), and all of them share
 * the sticky failed_ flag.
 */
#include "core/video/bit_reader.h"

#include <algorithm>
#include <cstring>

namespace mirovex::core {

std::vector<std::uint8_t> UnescapeRbsp(std::span<const std::uint8_t> payload, std::size_t limit) {
  std::vector<std::uint8_t> out;
  out.reserve(std::min(payload.size(), limit));
  const std::uint8_t* data = payload.data();
  const std::size_t size = payload.size();
  std::size_t zeros = 0;  // at the end of out
  // Runs between 0x03 bytes are copied whole: an emulation byte is rare.
  for (std::size_t i = 0; i < size && out.size() < limit;) {
    const void* three = std::memchr(data + i, 0x03, size - i);
    const std::size_t runEnd =
        three ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(three) - data) : size;
    // The limit counts bytes written to out, so dropped 03 bytes do not use it up.
    const std::size_t take = std::min(runEnd - i, limit - out.size());
    if (take > 0) {
      out.insert(out.end(), data + i, data + i + take);
      std::size_t trailing = 0;
      while (trailing < take && data[i + take - 1 - trailing] == 0) ++trailing;
      zeros = trailing == take ? zeros + take : trailing;
      i += take;
    }
    if (i != runEnd || i == size || out.size() >= limit) break;
    // Here data[i] is 03 and out has room. 00 00 03 01 becomes 00 00 01, while 00 03 keeps its 03.
    if (zeros < 2) out.push_back(0x03);
    // Zeros before a dropped 03 must not count again: in 00 00 03 00 03 the second 03 is data and
    // stays.
    zeros = 0;
    ++i;
  }
  return out;
}

std::uint32_t BitReader::U(int n) {
  if (n < 0 || n > 32) failed_ = true;
  if (failed_) return 0;
  if (static_cast<std::size_t>(n) > data_.size() * 8 - pos_) {
    failed_ = true;
    return 0;
  }
  std::uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t byte = data_[pos_ >> 3];
    // Position 10 is byte 1, shifted right by 5.
    value = (value << 1) | ((byte >> (7 - (pos_ & 7))) & 1u);
    ++pos_;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t BitReader::Ue() {
  int zeros = 0;
  while (!failed_ && U(1) == 0) {
    if (++zeros > 31) failed_ = true;
  }
  if (failed_) return 0;
  // The loop has consumed the 1 that ends the prefix. For 00101, zeros is 2 and the value is 4 - 1
  // + 1 = 4.
  const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + U(zeros);
  if (failed_ || value > 0xFFFFFFFEu) {
    failed_ = true;
    return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t BitReader::Ue(std::uint32_t max) {
  const std::uint32_t value = Ue();
  if (value > max) {
    failed_ = true;
    return 0;
  }
  return value;
}

std::int32_t BitReader::Se() {
  const std::uint32_t code = Ue();
  if (failed_) return 0;
  // 1, 2, 3, 4 ... -> 1, -1, 2, -2 ...; 2^32 - 2 would be -(2^31 - 1).
  const std::int64_t magnitude = (static_cast<std::int64_t>(code) + 1) / 2;
  return static_cast<std::int32_t>((code & 1) ? magnitude : -magnitude);
}

std::int32_t BitReader::Se(std::int32_t min, std::int32_t max) {
  const std::int32_t value = Se();
  if (value < min || value > max) {
    failed_ = true;
    return 0;
  }
  return value;
}

void BitReader::Skip(std::size_t bits) {
  if (failed_) return;
  if (bits > data_.size() * 8 - pos_) {
    failed_ = true;
    return;
  }
  pos_ += bits;
}

}  // namespace mirovex::core
