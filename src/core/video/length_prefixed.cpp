#include "core/video/length_prefixed.h"

#include <cstring>

namespace mirovex::core {
namespace {

// The first 00 00 01 at or after `from` that ends before the last byte, else size.
std::size_t FindStartCode(std::span<const std::uint8_t> data, std::size_t from) {
  const std::size_t size = data.size();
  if (size < 4) return size;
  const std::size_t lastOne = size - 2;  // a 0x01 past this ends too late
  for (std::size_t search = from + 2; search <= lastOne;) {
    const void* hit = std::memchr(data.data() + search, 0x01, lastOne + 1 - search);
    if (hit == nullptr) break;
    const auto one = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
    if (data[one - 1] == 0 && data[one - 2] == 0) return one - 2;
    search = one + 1;
  }
  return size;
}

// FindStartCode over start codes found before: each call asks from further on.
class KnownStartCodes {
 public:
  explicit KnownStartCodes(std::span<const std::uint32_t> at) : at_(at) {}
  std::size_t Find(std::span<const std::uint8_t> data, std::size_t from) {
    const std::size_t size = data.size();
    if (size < 4) return size;
    while (next_ < at_.size() && at_[next_] < from) ++next_;
    return next_ < at_.size() && at_[next_] + 2 <= size - 2 ? at_[next_] : size;
  }

 private:
  std::span<const std::uint32_t> at_;
  std::size_t next_ = 0;
};

// Each unit behind its length; `find(data, from)` is FindStartCode.
template <typename Find>
void AppendUnits(std::span<const std::uint8_t> annexB, std::vector<std::uint8_t>& out,
                 Find&& find) {
  const std::size_t size = annexB.size();
  // A start code's end, taking in one zero before it (a four-byte start code).
  auto unitEnd = [&](std::size_t from) {
    std::size_t at = find(annexB, from);
    if (from < at && at < size && annexB[at - 1] == 0) --at;
    return at;
  };
  std::size_t at = unitEnd(0);
  for (;;) {
    // Past the start code's zeros and its 0x01.
    while (at < size && annexB[at++] == 0) {
    }
    if (at == size) return;
    const std::size_t end = unitEnd(at);
    const auto length = static_cast<std::uint32_t>(end - at);
    const std::uint8_t prefix[4] = {
        static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), std::begin(prefix), std::end(prefix));
    out.insert(out.end(), annexB.begin() + static_cast<std::ptrdiff_t>(at),
               annexB.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
}

}  // namespace

void AppendLengthPrefixed(std::span<const std::uint8_t> annexB, std::vector<std::uint8_t>& out) {
  AppendUnits(annexB, out, FindStartCode);
}

void AppendLengthPrefixed(std::span<const std::uint8_t> annexB,
                          std::span<const std::uint32_t> startCodes,
                          std::vector<std::uint8_t>& out) {
  KnownStartCodes known(startCodes);
  AppendUnits(annexB, out, [&](std::span<const std::uint8_t> data, std::size_t from) {
    return known.Find(data, from);
  });
}

}  // namespace mirovex::core
