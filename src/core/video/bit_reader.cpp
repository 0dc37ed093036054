#include "core/video/bit_reader.h"

#include <algorithm>

namespace mirovex::core {

std::vector<std::uint8_t> UnescapeRbsp(std::span<const std::uint8_t> payload, std::size_t limit) {
  std::vector<std::uint8_t> out;
  out.reserve(std::min(payload.size(), limit));
  int zeros = 0;
  for (std::uint8_t byte : payload) {
    if (out.size() >= limit) break;
    if (zeros >= 2 && byte == 0x03) {
      zeros = 0;
      continue;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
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
