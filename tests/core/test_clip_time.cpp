#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/clip_time.h"

namespace mirovex::core {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

struct ParseCase {
  const char* text;
  std::optional<std::int64_t> us;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a failing parameter.
// The quotes make blank inputs visible, so the empty text and three spaces can be told apart.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseClipTimeTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseClipTimeTest, GivesMicrosecondsOrNothing) {
  EXPECT_EQ(ParseClipTime(GetParam().text), GetParam().us);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseClipTimeTest,
    ::testing::Values(
        // Seconds, with or without decimals.
        ParseCase{"95.5", 95 * kSecond + 500'000}, ParseCase{"95", 95 * kSecond}, ParseCase{"0", 0},
        ParseCase{"0.000001", 1},
        // Digits past the microsecond are cut, not rounded.
        ParseCase{"0.0000019", 1},
        // [h:]mm:ss[.mmm]
        ParseCase{"1:35.5", 95 * kSecond + 500'000},
        ParseCase{"0:01:35.500", 95 * kSecond + 500'000}, ParseCase{"1:00:00", 3600 * kSecond},
        ParseCase{"2:03:04.005", (2 * 3600 + 3 * 60 + 4) * kSecond + 5000},
        // The first field is not limited to 59: 90 minutes.
        ParseCase{"90:00", 5400 * kSecond}, ParseCase{"00:00", 0},
        // Blanks around it, as pasted.
        ParseCase{" 12.25\t", 12 * kSecond + 250'000},
        // As many seconds as the parser takes, and one more.
        ParseCase{"4294967296", std::int64_t{4294967296} * kSecond},
        ParseCase{"4294967297", std::nullopt}, ParseCase{"99999999999", std::nullopt},
        // Not times.
        ParseCase{"", std::nullopt}, ParseCase{"   ", std::nullopt}, ParseCase{"12.", std::nullopt},
        ParseCase{".5", std::nullopt}, ParseCase{"-1", std::nullopt}, ParseCase{"+5", std::nullopt},
        ParseCase{"1e3", std::nullopt}, ParseCase{"1,5", std::nullopt},
        ParseCase{"abc", std::nullopt}, ParseCase{"1:60", std::nullopt},
        ParseCase{"1:5", std::nullopt}, ParseCase{"1:2:03", std::nullopt},
        ParseCase{"1:00:00:00", std::nullopt}, ParseCase{"1:", std::nullopt},
        ParseCase{":30", std::nullopt}, ParseCase{"1:35.5.1", std::nullopt},
        ParseCase{"1: 35", std::nullopt}, ParseCase{"0.0000000001", std::nullopt}));

struct FormatCase {
  std::int64_t us;
  TimeRounding rounding;
  const char* text;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.us << (c.rounding == TimeRounding::kUp ? " up" : " down");
}

class FormatClipTimeTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatClipTimeTest, GivesMinutesSecondsAndMilliseconds) {
  EXPECT_EQ(FormatClipTime(GetParam().us, GetParam().rounding), GetParam().text);
}

constexpr TimeRounding kUp = TimeRounding::kUp;
constexpr TimeRounding kDown = TimeRounding::kDown;

INSTANTIATE_TEST_SUITE_P(
    Table, FormatClipTimeTest,
    ::testing::Values(FormatCase{0, kUp, "0:00.000"},
                      FormatCase{95 * kSecond + 500'000, kUp, "1:35.500"},
                      FormatCase{3600 * kSecond, kDown, "1:00:00.000"},
                      FormatCase{3723 * kSecond + 4000, kUp, "1:02:03.004"},
                      // A start goes up to the next millisecond, carried through the fields;
                      // an end goes down.
                      FormatCase{133'333, kUp, "0:00.134"}, FormatCase{266'667, kDown, "0:00.266"},
                      FormatCase{999'001, kUp, "0:01.000"}, FormatCase{999'999, kDown, "0:00.999"},
                      FormatCase{59'999'001, kUp, "1:00.000"},
                      FormatCase{3'599'999'001, kUp, "1:00:00.000"},
                      FormatCase{-5, kUp, "0:00.000"}, FormatCase{-5, kDown, "0:00.000"}));

TEST(ClipTimeTest, AWholeMillisecondReadsBackAsTheSameTime) {
  for (const std::int64_t ms :
       {0LL, 1LL, 999LL, 59'999LL, 95'500LL, 3'599'999LL, 3'600'000LL, 86'399'999LL, 360'000'001LL})
    for (const TimeRounding rounding : {kUp, kDown}) {
      const std::string text = FormatClipTime(ms * 1000, rounding);
      EXPECT_EQ(ParseClipTime(text), ms * 1000) << text;
    }
}

// Pictures at rates whose times are no whole milliseconds: the start of every picture,
// written up, and its end, written down, read back inside that picture, so a From, a
// To, a time to go to and a still's name all name the picture they were made of.
struct RateCase {
  const char* name;
  std::int64_t num, den;  // seconds per picture: num / den
};

class PictureTimesTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(PictureTimesTest, ReadBackInsideTheirPicture) {
  const auto [name, num, den] = GetParam();
  // The picture shown from `n` on, in microseconds rounded down, as the index gives it.
  const auto start = [&](std::int64_t n) { return n * num * kSecond / den; };
  for (std::int64_t n = 0; n < 3 * 3600 * den / num; n += n < 2000 ? 1 : 997) {
    const std::int64_t begin = start(n), end = start(n + 1);
    const auto from = ParseClipTime(FormatClipTime(begin, kUp));
    const auto to = ParseClipTime(FormatClipTime(end, kDown));
    ASSERT_TRUE(from && to);
    ASSERT_GE(*from, begin) << "picture " << n;
    ASSERT_LT(*from, end) << "picture " << n;
    ASSERT_GT(*to, begin) << "picture " << n;
    ASSERT_LE(*to, end) << "picture " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, PictureTimesTest,
                         ::testing::Values(RateCase{"fps25", 1, 25}, RateCase{"fps30", 1, 30},
                                           RateCase{"ntsc", 1001, 30000}, RateCase{"fps12", 1, 12},
                                           RateCase{"fps7", 1, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirovex::core
