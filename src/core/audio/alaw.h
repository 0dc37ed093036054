#pragma once

#include <cstdint>

// G.711 A-law code to a linear 16-bit sample (-32256 to 32256, never 0).
int AlawToLinear(std::uint8_t alaw);

// Decodes `count` A-law bytes into `count` native-endian samples at `pcm`, which must
// have room for them. Returns the bytes written, count * 2; a count of 0 (or less)
// writes nothing and returns 0.
int AlawBufferToPcm16(std::int16_t* pcm, const std::uint8_t* alaw, int count);
