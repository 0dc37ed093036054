/*
 * Tests the two layers that read NAL payloads: UnescapeRbsp, which takes out emulation prevention
 * bytes, and BitReader, which reads fixed-width and Exp-Golomb values from the result. Each is
 * checked against a counterpart, a plain byte loop for the first and BitWriter for the second, and
 * then on hand-made edge cases. The random inputs have fixed seeds, so a failing round or index
 * comes back on the next run.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

#include "core/bit_writer.h"
#include "core/video/bit_reader.h"

namespace mirovex::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(UnescapeRbsp, RemovesOnlyEmulationPreventionBytes) {
  struct Case {
    Bytes in, out;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
      {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x00}},
      {{0x00, 0x03, 0x01}, {0x00, 0x03, 0x01}},        // one zero is not enough
      {{0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},  // the second 03 is data
      {{0x00, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x02}},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeRbsp(c.in), c.out);
  // The limit counts bytes put out, not bytes read.
  EXPECT_EQ(UnescapeRbsp(Bytes{1, 2, 3, 4}, 2), (Bytes{1, 2}));
}

// The rule byte by byte: a 0x03 after two zeros is left out, and the zeros start over.
Bytes UnescapeByteByByte(const Bytes& in, std::size_t limit) {
  Bytes out;
  int zeros = 0;
  for (std::uint8_t byte : in) {
    if (out.size() >= limit) break;
    // Starting over matters in 00 00 03 00 00 03: the second 03 goes only because two new zeros
    // came before it, while in 00 00 03 03 it stays.
    if (zeros >= 2 && byte == 0x03) {
      zeros = 0;
      continue;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

TEST(UnescapeRbsp, AgreesWithTheRuleOnStreamsFullOfZerosAndThrees) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    Bytes in(rng() % 60);
    // Half the bytes are zeros and a quarter are 03, so the pattern to be removed turns up often;
    // 7 stands for ordinary data.
    for (auto& byte : in) byte = std::array<std::uint8_t, 4>{0, 0, 3, 7}[rng() % 4];
    const std::size_t limit = rng() % 2 ? SIZE_MAX : rng() % 50;
    ASSERT_EQ(UnescapeRbsp(in, limit), UnescapeByteByByte(in, limit)) << round;
  }
}

TEST(BitReader, ReadsWhatTheWriterWrote) {
  std::mt19937 rng(7);
  testing::BitWriter w;
  std::vector<std::uint32_t> ue;
  std::vector<std::int32_t> se;
  std::vector<std::uint32_t> u;
  for (int i = 0; i < 200; ++i) {
    // 0xFFFFFFFE is the largest value whose code, the value plus one, still fits in 32 bits. The
    // random shift gives codes of many lengths.
    ue.push_back(i < 3 ? std::vector<std::uint32_t>{0, 0xFFFFFFFEu, 1}[i] : rng() >> (rng() % 32));
    se.push_back(i < 2 ? std::vector<std::int32_t>{2147483647, -2147483647}[i]
                       : static_cast<std::int32_t>(rng()) >> (rng() % 31));
    u.push_back(rng());
    // The three extra bits keep moving the following values off byte boundaries.
    w.Ue(ue.back()).Se(se.back()).U(32, u.back()).U(3, i % 8);
  }
  Bytes nal = w.Nal({0x67});
  // The header byte is not part of the payload.
  Bytes rbsp = UnescapeRbsp(std::span(nal).subspan(1));
  BitReader r(rbsp);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(r.Ue(), ue[i]) << i;
    ASSERT_EQ(r.Se(), se[i]) << i;
    ASSERT_EQ(r.U(32), u[i]) << i;
    ASSERT_EQ(r.U(3), static_cast<std::uint32_t>(i % 8)) << i;
  }
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.U(1), 1u);  // the stop bit
}

TEST(BitReader, FailsInsteadOfReadingTooFar) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<void(BitReader&)> read;
  };
  // Some cases have bits to spare, so that only the rule itself can fail them: the 33-bit width
  // has 40 bits to read, and the last 33-bit ue has its 32 zeros, its one and 39 bits after it.
  // "ue cut short" has nine zeros and a one but only six of the nine bits that must follow.
  const Case cases[] = {
      {"past the end", {0xFF}, [](BitReader& r) { r.U(9); }},
      {"skip past the end", {0xFF}, [](BitReader& r) { r.Skip(9); }},
      {"bad width", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, [](BitReader& r) { r.U(33); }},
      {"ue without its one", {0x00, 0x00}, [](BitReader& r) { r.Ue(); }},
      {"ue cut short", {0x00, 0x7F}, [](BitReader& r) { r.Ue(); }},
      {"ue of 33 bits", {0, 0, 0, 0, 0x80, 0, 0, 0, 0}, [](BitReader& r) { r.Ue(); }},
      {"ue over its bound", {0x10}, [](BitReader& r) { r.Ue(6); }},       // 7
      {"se under its bound", {0x10}, [](BitReader& r) { r.Se(-3, 3); }},  // -4
  };
  for (const Case& c : cases) {
    BitReader r(c.bytes);
    c.read(r);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.U(1), 0u) << c.name;  // stays failed
    EXPECT_EQ(r.BitsLeft(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace mirovex::core
