#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mirovex::core {

// The RBSP of a NAL unit: its payload with the emulation prevention bytes (the 03 of
// 00 00 03) taken out. Only the first `limit` payload bytes are kept: timing needs the
// start of a slice header, never the slice data.
std::vector<std::uint8_t> UnescapeRbsp(std::span<const std::uint8_t> payload,
                                       std::size_t limit = SIZE_MAX);

// Reads an RBSP bit by bit for the parameter set and slice header parsers. The bytes
// come from the recording, so nothing is trusted: a read past the end, an Exp-Golomb
// code longer than 32 bits or a value over a caller's bound puts the reader into a
// failed state, in which every further read returns 0. Callers check ok() once at
// the end of what they parse.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> rbsp) : data_(rbsp) {}

  // n bits, most significant first; 0 <= n <= 32.
  std::uint32_t U(int n);
  bool Flag() { return U(1) != 0; }
  // ue(v), up to 2^32 - 2.
  std::uint32_t Ue();
  // ue(v) that fails the reader when over `max`.
  std::uint32_t Ue(std::uint32_t max);
  // se(v), -(2^31 - 1) .. 2^31 - 1.
  std::int32_t Se();
  // se(v) that fails the reader outside min..max.
  std::int32_t Se(std::int32_t min, std::int32_t max);
  void Skip(std::size_t bits);

  // Marks the reader failed, for a value the syntax forbids.
  void Fail() { failed_ = true; }
  bool ok() const { return !failed_; }
  std::size_t BitsLeft() const { return failed_ ? 0 : data_.size() * 8 - pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace mirovex::core
