#include "core/audio/alaw.h"

#include <array>

namespace {

constexpr int ExpandAlaw(std::uint8_t alaw) {
  const int v = alaw ^ 0x55;
  const int segment = (v & 0x7F) >> 4;
  int magnitude = ((v & 0x0F) << 4) + 8;
  if (segment != 0) magnitude = (magnitude + 0x100) << (segment - 1);
  return (v & 0x80) ? magnitude : -magnitude;
}

// Decoding runs over every byte of an hour of audio; a table keeps it a single load.
constexpr std::array<std::int16_t, 256> kAlawTable = [] {
  std::array<std::int16_t, 256> table{};
  for (int code = 0; code < 256; ++code)
    table[code] = static_cast<std::int16_t>(ExpandAlaw(static_cast<std::uint8_t>(code)));
  return table;
}();

}  // namespace

int AlawToLinear(std::uint8_t alaw) {
  return ExpandAlaw(alaw);
}

int AlawBufferToPcm16(std::int16_t* pcm, const std::uint8_t* alaw, int count) {
  if (count <= 0) return 0;
  for (int i = 0; i < count; ++i) pcm[i] = kAlawTable[alaw[i]];
  return count * 2;
}
