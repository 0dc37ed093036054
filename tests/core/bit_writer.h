/*
 * Packs fields bit by bit, most significant first, into a byte vector; U, Ue and Se chain through
 * Bit, and one final Nal call closes the payload and returns it behind the given header.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace mirovex::testing {

// Writes RBSP bits for crafted parameter sets and slice headers.
class BitWriter {
 public:
  BitWriter& U(int n, std::uint32_t value) {
    for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
    return *this;
  }
  BitWriter& Ue(std::uint32_t value) {
    // 64 bits keep 0xFFFFFFFF + 1 from wrapping. Value 3 gives code 4 and bits 2, written as
    // 00100.
    const std::uint64_t code = std::uint64_t{value} + 1;
    int bits = 0;
    while ((code >> bits) > 1) ++bits;
    for (int i = 0; i < bits; ++i) Bit(0);
    for (int i = bits; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  BitWriter& Se(std::int32_t value) {
    // Maps 0, 1, -1, 2, -2 to 0, 1, 2, 3, 4.
    return Ue(value > 0 ? 2 * static_cast<std::uint32_t>(value) - 1
                        : 2 * static_cast<std::uint32_t>(-static_cast<std::int64_t>(value)));
  }
  // rbsp_trailing_bits, then the NAL unit: header bytes and emulation prevention.
  std::vector<std::uint8_t> Nal(std::vector<std::uint8_t> header) {
    Bit(1);
    while (bits_ % 8 != 0) Bit(0);
    int zeros = 0;
    for (std::uint8_t byte : bytes_) {
      // Payload 00 00 01 goes out as 00 00 03 01.
      if (zeros >= 2 && byte <= 3) {
        header.push_back(3);
        zeros = 0;
      }
      header.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return header;
  }

 private:
  void Bit(unsigned bit) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
};

}  // namespace mirovex::testing
