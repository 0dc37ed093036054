/*
 * Runs tables of inputs through the clip-time parser and the clip-time formatter. The parser turns
 * text into microseconds, or into no value when the text is not a time, and the formatter turns
 * microseconds into text with three decimals. A last test chains the two, so the formatter's
 * output has to stay inside the grammar the parser accepts. The tables share one unit constant,
 * which keeps expected values readable as seconds.
 */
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
  const char* text;
};

// Prints the input and not the expected text, which a failed comparison shows anyway.
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.us;
}

class FormatClipTimeTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatClipTimeTest, GivesMinutesSecondsAndMilliseconds) {
  EXPECT_EQ(FormatClipTime(GetParam().us), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatClipTimeTest,
    ::testing::Values(FormatCase{0, "0:00.000"}, FormatCase{95 * kSecond + 500'000, "1:35.500"},
                      FormatCase{3600 * kSecond, "1:00:00.000"},
                      FormatCase{3723 * kSecond + 4000, "1:02:03.004"},
                      // To the nearest millisecond, carried up.
                      FormatCase{999'499, "0:00.999"}, FormatCase{999'500, "0:01.000"},
                      FormatCase{59'999'600, "1:00.000"}, FormatCase{3'599'999'500, "1:00:00.000"},
                      FormatCase{-5, "0:00.000"}));

TEST(ClipTimeTest, WhatIsShownReadsBackAsTheSameTime) {
  // The values are whole milliseconds because the formatter rounds to that step, so a finer time
  // could not come back unchanged. For example, 95'500 ms becomes "1:35.500" and reads back as
  // 95'500'000 microseconds. The last value is 100 hours and one millisecond, which needs three
  // digits in the hour field.
  for (const std::int64_t ms : {0LL, 1LL, 999LL, 59'999LL, 95'500LL, 3'599'999LL, 3'600'000LL,
                                86'399'999LL, 360'000'001LL}) {
    const std::string text = FormatClipTime(ms * 1000);
    EXPECT_EQ(ParseClipTime(text), ms * 1000) << text;
  }
}

}  // namespace
}  // namespace mirovex::core
