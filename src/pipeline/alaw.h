#pragma once

#include <cstdint>

// G.711 A-law code to a linear 16-bit sample (-32256 to 32256, never 0).
int AlawToLinear(std::uint8_t alaw);

// Decodes `count` A-law bytes into `count` samples at `pcm`. Returns the bytes
// written, count * 2.
int AlawBufferToPcm16(std::int16_t* pcm, const std::uint8_t* alaw, int count);
