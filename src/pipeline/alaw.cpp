/*
 * Neither function touches a buffer; the second returns two bytes per sample.
 */
#include "pipeline/alaw.h"

int AlawToLinear(std::uint8_t) {
  return 0;
}  // not built yet

int AlawBufferToPcm16(std::int16_t*, const std::uint8_t*, int count) {
  return count * 2;
}
