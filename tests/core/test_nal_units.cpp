/*
 * Tests splitting Annex B data into NAL units, both whole and cut short once the caller has enough
 * bytes. Two Units overloads collect what ForEachNalUnit hands out, one with a callback giving the
 * bytes needed and one without. Fixed cases show where a cut may fall, and random data then
 * compares cut units with the whole ones.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/video/access_units.h"

namespace mirovex::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Asks for the same number of bytes from every unit, whatever its start looks like.
std::vector<Bytes> Units(const Bytes& data, std::size_t need) {
  std::vector<Bytes> units;
  ForEachNalUnit(
      data,
      [&](std::span<const std::uint8_t> nal) {
        units.emplace_back(nal.begin(), nal.end());
        return true;
      },
      [&](std::span<const std::uint8_t>) { return need; });
  return units;
}

std::vector<Bytes> Units(const Bytes& data) {
  std::vector<Bytes> units;
  ForEachNalUnit(data, [&](std::span<const std::uint8_t> nal) {
    units.emplace_back(nal.begin(), nal.end());
    return true;
  });
  return units;
}

// A unit read only in part: what is handed is the unit whole, or its first bytes (at
// least as many as asked for) when it is longer; never bytes the unit does not hold.
TEST(ForEachNalUnit, HandsLongUnitsCutButNeverOtherBytes) {
  struct Case {
    const char* what;
    Bytes in;
    std::size_t need;
    std::vector<Bytes> out;
  };
  // A cut cannot end on a zero, which may belong to the next start code. With 3 bytes asked for,
  // 65 01 00 waits: if only zeros and a start code follow, the unit is 65 01, but a 07 proves the
  // zero is data and 65 01 00 07 is handed out.
  const Case cases[] = {
      {"short units whole", {0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1, 0x41}, 4, {{0x65, 0xAA}, {0x41}}},
      {"a long unit cut",
       {0, 0, 1, 0x65, 1, 2, 3, 4, 5, 6, 0, 0, 1, 0x41},
       3,
       {{0x65, 1, 2}, {0x41}}},
      {"a cut on a zero waits for the end",
       {0, 0, 1, 0x65, 1, 0, 0, 0, 0, 0, 1, 0x41},
       3,
       {{0x65, 1}, {0x41}}},
      {"a cut on a zero with data after it",
       {0, 0, 1, 0x65, 1, 0, 7, 0, 0, 1, 0x41},
       3,
       {{0x65, 1, 0, 7}, {0x41}}},
      {"the last unit cut", {0, 0, 1, 0x65, 1, 2, 3, 4, 5, 6}, 2, {{0x65, 1}}},
      {"a start code on the cut", {0, 0, 1, 0x65, 1, 0, 0, 1, 0x41}, 2, {{0x65, 1}, {0x41}}},
      {"nothing after the last start code", {0xAA, 0, 0, 1}, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Units(c.in, c.need), c.out) << c.what;
}

TEST(ForEachNalUnit, CutUnitsArePrefixesOfTheWholeOnes) {
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; ++round) {
    Bytes in;
    const int size = static_cast<int>(rng() % 80);
    // Half the bytes are zeros and a sixth are ones, so start codes are frequent even in inputs
    // below 80 bytes.
    for (int i = 0; i < size; ++i)
      in.push_back(rng() % 2 ? 0 : static_cast<std::uint8_t>(rng() % 3 == 0 ? 1 : rng()));
    const std::size_t need = 1 + rng() % 12;
    const std::vector<Bytes> whole = Units(in);
    const std::vector<Bytes> cut = Units(in, need);
    // The counts must agree before the units are compared by index.
    ASSERT_EQ(cut.size(), whole.size()) << round;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // A unit may come whole even when it is longer than asked for; only one that differs has to
      // be a proper prefix of at least `need` bytes.
      if (cut[i] == whole[i]) continue;
      ASSERT_GE(cut[i].size(), need) << round;
      ASSERT_LT(cut[i].size(), whole[i].size()) << round;
      ASSERT_TRUE(std::equal(cut[i].begin(), cut[i].end(), whole[i].begin())) << round;
    }
  }
}

}  // namespace
}  // namespace mirovex::core
