/*
 * Checks A-law decoding one code at a time and over a whole buffer. The exhaustive tests compare
 * all 256 codes with a reference decoder, while a small table of known values pins results without
 * relying on that reference. The buffer tests also place a marker value in the output array, so
 * they check which samples are written as well as the byte count that is returned.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "core/audio/alaw.h"
#include "pipeline/aac_test_util.h"

namespace {

using mirovex::aactest::Bytes;
using mirovex::aactest::ReferenceAlawDecode;

Bytes AllCodes() {
  Bytes codes(256);
  std::iota(codes.begin(), codes.end(), 0);
  return codes;
}

TEST(AlawToLinear, EveryCodeMatchesTheReferenceDecoder) {
  const std::vector<std::int16_t> reference = ReferenceAlawDecode(AllCodes());
  ASSERT_EQ(reference.size(), 256u);
  for (int code = 0; code < 256; ++code) {
    const int linear = AlawToLinear(static_cast<std::uint8_t>(code));
    EXPECT_EQ(linear, reference[code]) << "code 0x" << std::hex << code;
    // A-law has no code for zero: the values nearest to it are 8 and -8, so a decoded 0 means a
    // broken decoder.
    EXPECT_NE(linear, 0) << "code 0x" << std::hex << code;
    EXPECT_LE(std::abs(linear), 32256) << "code 0x" << std::hex << code;
  }
}

struct TellingValue {
  std::uint8_t code;
  int linear;
};

class AlawTellingValues : public ::testing::TestWithParam<TellingValue> {};

TEST_P(AlawTellingValues, DecodeToTheG711Value) {
  EXPECT_EQ(AlawToLinear(GetParam().code), GetParam().linear);
}

// Smallest and largest magnitudes of both signs, and a segment boundary.
INSTANTIATE_TEST_SUITE_P(Codes, AlawTellingValues,
                         ::testing::Values(TellingValue{0xD5, 8}, TellingValue{0x55, -8},
                                           TellingValue{0x80, 5504}, TellingValue{0x00, -5504},
                                           TellingValue{0xAA, 32256}, TellingValue{0x2A, -32256},
                                           TellingValue{0xC5, 264}, TellingValue{0x45, -264}),
                         [](const auto& info) {
                           char name[8];
                           std::snprintf(name, sizeof name, "Code%02X", info.param.code);
                           return std::string(name);
                         });

TEST(AlawBufferToPcm16, DecodesInOrderAndReportsBytesWritten) {
  // Codes in a scrambled order so a decoder that ignores positions shows up.
  Bytes codes = AllCodes();
  // 37 is odd, so i * 37 + 11 modulo 256 hits each code once: i = 0 gives 11, and i = 7 gives 270,
  // which the cast wraps to 14.
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::vector<std::int16_t> reference = ReferenceAlawDecode(codes);

  // The extra last element keeps its marker only if the decoder stops after 256 samples, which are
  // 512 bytes.
  std::vector<std::int16_t> pcm(codes.size() + 1, 0x7777);
  EXPECT_EQ(AlawBufferToPcm16(pcm.data(), codes.data(), static_cast<int>(codes.size())), 512);
  EXPECT_EQ(std::vector<std::int16_t>(pcm.begin(), pcm.end() - 1), reference);
  EXPECT_EQ(pcm.back(), 0x7777) << "wrote past count";
}

TEST(AlawBufferToPcm16, ZeroCountWritesNothing) {
  std::int16_t pcm[1] = {0x7777};
  const std::uint8_t code = 0xD5;
  EXPECT_EQ(AlawBufferToPcm16(pcm, &code, 0), 0);
  EXPECT_EQ(pcm[0], 0x7777);
}

}  // namespace
