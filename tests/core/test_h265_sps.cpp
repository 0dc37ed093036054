// What the H.265 SPS reader takes. The MP4 writer reads the reference picture sets of
// the SPS it is given on its own, and one whose sets run past its end keeps it for
// minutes: such an SPS is refused, while a damaged VUI only costs the timing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/video/h265_syntax.h"
#include "stream_util.h"
#include "support/test_files.h"

namespace mirovex::testing {
namespace {

// The fixture's first SPS: 160x120 at 15 fps, no reference sets of its own.
Bytes FixtureSps() {
  const Bytes stream = ReadFileBytes(FixturePath("cam15/video.h265"));
  for (auto nal : SplitNals(stream))
    if (((nal[0] >> 1) & 0x3F) == core::h265::kSps) return Bytes(nal.begin(), nal.end());
  return {};
}

// A set of one picture before, used: DeltaPocS0 = {-1}. Sets after the first say
// first that they are not predicted.
void OneBefore(BitWriter& w, bool first) {
  if (!first) w.U(1, 0);
  w.Ue(1).Ue(0).Ue(0).U(1, 1);
}

struct SpsCase {
  const char* name;
  std::function<void(BitWriter&, int pocLsbBits)> references;
  bool cut = false;             // the unit ends after the references
  std::size_t bytesCutOff = 0;  // from the end of the whole unit
  bool parses = true;
  bool timing = true;
};

void PrintTo(const SpsCase& c, std::ostream* os) {
  *os << c.name;
}

const SpsCase kSpsCases[] = {
    {.name = "two_sets_the_second_predicted",
     .references =
         [](BitWriter& w, int) {
           w.Ue(2);
           OneBefore(w, true);
           // From the first, one further back: {-1, -2}.
           w.U(1, 1).U(1, 1).Ue(0).U(1, 1).U(1, 1);
           w.U(1, 0);
         }},
    {.name = "as_many_long_term_pictures_as_allowed",
     .references =
         [](BitWriter& w, int pocLsbBits) {
           w.Ue(0).U(1, 1).Ue(32);
           for (int i = 0; i < 32; ++i) w.U(pocLsbBits, static_cast<std::uint32_t>(i)).U(1, 0);
         }},
    // The writer reads the second set past the end, its counts as 2^32 - 1 each.
    {.name = "ends_after_the_first_of_three_sets",
     .references =
         [](BitWriter& w, int) {
           w.Ue(3);
           OneBefore(w, true);
         },
     .cut = true,
     .parses = false},
    {.name = "ends_inside_its_only_set",
     .references = [](BitWriter& w, int) { w.Ue(1).Ue(6).Ue(0).Ue(0).U(1, 1); },
     .cut = true,
     .parses = false},
    // The picture itself as a reference: the writer would count it, a decoder does
    // not, and the two read the next set from different bits.
    {.name = "a_predicted_set_naming_the_picture_itself",
     .references =
         [](BitWriter& w, int) {
           w.Ue(3);
           OneBefore(w, true);
           w.U(1, 1).U(1, 0).Ue(0).U(1, 1).U(1, 1);  // +1 from {-1}: {0, +1}
           OneBefore(w, false);
           w.U(1, 0);
         },
     .parses = false},
    {.name = "vui_cut_short",
     .references =
         [](BitWriter& w, int) {
           w.Ue(1);
           OneBefore(w, true);
           w.U(1, 0);
         },
     .bytesCutOff = 4,
     .timing = false},
};

class H265Sps : public ::testing::TestWithParam<SpsCase> {};

TEST_P(H265Sps, IsTakenOnlyWithItsReferenceSetsWhole) {
  const SpsCase& c = GetParam();
  const Bytes fixture = FixtureSps();
  ASSERT_FALSE(fixture.empty());
  Bytes sps = RewriteH265Sps(fixture, c.references, c.cut);
  sps.resize(sps.size() - c.bytesCutOff);
  const auto parsed = core::h265::ParseSps(sps);
  ASSERT_EQ(parsed.has_value(), c.parses);
  if (!parsed) return;
  EXPECT_EQ(parsed->width, 160);
  EXPECT_EQ(parsed->height, 120);
  if (c.timing) {
    EXPECT_EQ(parsed->timeScale, 15 * parsed->numUnitsInTick);
    EXPECT_GT(parsed->numUnitsInTick, 0u);
  } else {
    EXPECT_EQ(parsed->numUnitsInTick, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, H265Sps, ::testing::ValuesIn(kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirovex::testing
