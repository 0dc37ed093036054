// The recorder's clock: times read from file names (and the names refused), times typed
// with their date, the correction by offset and time zone, and a recording's clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "batch/recorder_clock.h"
#include "batch/time_zone.h"

namespace mirovex::batch {
namespace {

// A text that does not parse marks the test as failed but lets it go on with a default time, so
// one bad literal can make later expectations fail as well. ASSERT_TRUE cannot stand here, because
// it returns without a value.
RecorderTime At(const char* text) {
  const auto time = ParseRecorderTime(text);
  EXPECT_TRUE(time) << text;
  return time.value_or(RecorderTime{});
}

// One file name and what must be read from it. A null `start` means the name is refused, and the
// test then returns before it looks at `end` or `camera`; a null `end` beside a start means the
// name holds one time only.
struct NameCase {
  const char* name;
  const char* start;  // nullptr: no clock
  const char* end;
  const char* camera;
};

class NameClockTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameClockTest, ReadsOrRefuses) {
  const NameCase& c = GetParam();
  const std::optional<NameClock> clock = ClockFromName(c.name);
  if (!c.start) {
    // The message is built only when the expectation fails, which is just when `clock` holds a
    // value, so `clock->start` is not read from an empty optional.
    EXPECT_FALSE(clock) << c.name << " read as " << FormatRecorderTime(clock->start);
    return;
  }
  ASSERT_TRUE(clock) << c.name;
  // The 0 asks for no fraction digits; without it three are written, as in 08:12:30.000.
  EXPECT_EQ(FormatRecorderTime(clock->start, 0), c.start) << c.name;
  if (c.end) {
    ASSERT_TRUE(clock->end) << c.name;
    EXPECT_EQ(FormatRecorderTime(*clock->end, 0), c.end) << c.name;
  } else {
    EXPECT_FALSE(clock->end) << c.name;
  }
  EXPECT_EQ(clock->camera, c.camera) << c.name;
}

// In the accepted rows the camera may stand before or after the time, keeps its upper or lower
// case, and is empty when there is nothing but digits. Digits in the ending, as in .264, do not
// disturb the reading. A name with three times is refused rather than read by its first two.
INSTANTIATE_TEST_SUITE_P(
    Names, NameClockTest,
    ::testing::Values(
        NameCase{"ch01_20240312_080000.h264", "2024-03-12 08:00:00", nullptr, "ch01"},
        NameCase{"CH02-20240312080000-20240312081000.h264", "2024-03-12 08:00:00",
                 "2024-03-12 08:10:00", "CH02"},
        NameCase{"2024-03-12_08-00-00_ch3.dat", "2024-03-12 08:00:00", nullptr, "ch3"},
        NameCase{"D1_20240312T080000.264", "2024-03-12 08:00:00", nullptr, "D1"},
        NameCase{"cam 2024-03-12 23:59:59.h265", "2024-03-12 23:59:59", nullptr, "cam"},
        NameCase{"20240229235959", "2024-02-29 23:59:59", nullptr, ""},
        // Digits in ranges no clock shows, or too few of them for a date and a time.
        NameCase{"ch01_99999999_999999.h264", nullptr, nullptr, nullptr},
        NameCase{"cam_202403120800.h264", nullptr, nullptr, nullptr},  // 12 digits
        NameCase{"SN123456789012.h264", nullptr, nullptr, nullptr},
        NameCase{"ch01_20240312.h264", nullptr, nullptr, nullptr},  // a date alone
        NameCase{"ch01_20240312_0800.h264", nullptr, nullptr, nullptr},
        NameCase{"ch01_20230229_080000.h264", nullptr, nullptr, nullptr},  // no 29 Feb
        NameCase{"ch01_20240312_240000.h264", nullptr, nullptr, nullptr},
        NameCase{"x_202403120800001.h264", nullptr, nullptr, nullptr},    // 15 digits
        NameCase{"2024-03-12_08:00-00.h264", nullptr, nullptr, nullptr},  // mixed separators
        NameCase{"a20240312080000b20240312081000c20240312082000", nullptr, nullptr, nullptr},
        NameCase{"cam01.h264", nullptr, nullptr, nullptr}));

TEST(RecorderTimeText, TypedTimesParseAndFormatBack) {
  EXPECT_EQ(FormatRecorderTime(At("2024-03-12 08:12:30")), "2024-03-12 08:12:30.000");
  // Fraction digits are decimal places, so .04 is 40 milliseconds and equals .040. A T may stand
  // where the blank does.
  EXPECT_EQ(At("2024-03-12T08:12:30.04"), At("2024-03-12 08:12:30.040"));
  // Differences between times count microseconds: the sixth decimal place is worth 1.
  EXPECT_EQ(At("2024-03-12 08:12:30.000001") - At("2024-03-12 08:12:30"), 1);
  EXPECT_EQ(At("2024-03-13 00:00:00") - At("2024-03-12 23:59:59"), 1'000'000);
  // What is refused, in order: no time, a one-digit hour, 30 February, a dot without digits, seven
  // fraction digits, a zone letter, no date, minute 60.
  for (const char* bad :
       {"2024-03-12", "2024-03-12 8:12:30", "2024-02-30 08:00:00", "2024-03-12 08:12:30.",
        "2024-03-12 08:12:30.1234567", "2024-03-12 08:12:30Z", "12:30", "2024-03-12 08:60:00"})
    EXPECT_FALSE(ParseRecorderTime(bad)) << bad;
  // Milliseconds round down, so the text names a time inside the same millisecond.
  const RecorderTime odd = At("2024-03-12 08:12:30.123999");
  EXPECT_EQ(FormatRecorderTime(odd), "2024-03-12 08:12:30.123");
  // The 999 microseconds are lost in the text, so parsing it back gives .123 exactly and not `odd`
  // itself.
  EXPECT_EQ(*ParseRecorderTime(FormatRecorderTime(odd)), At("2024-03-12 08:12:30.123"));
  // The file name form has dashes for the colons and drops the fraction.
  EXPECT_EQ(FileNameTime(odd), "2024-03-12 08-12-30");
  EXPECT_TRUE(HasDate("2024-03-12 08:12:30"));
  EXPECT_FALSE(HasDate("1:35.5"));
}

TEST(ClockCorrection, OffsetAndZoneGiveTheTrueInstant) {
  // Minutes and seconds: 2 * 60 + 35 = 155 seconds, in microseconds.
  EXPECT_EQ(ParseClockOffset("+2:35"), 155'000'000);
  // The sign counts for the whole text, so it must survive minutes of zero.
  EXPECT_EQ(ParseClockOffset("-0:10"), -10'000'000);
  EXPECT_EQ(ParseClockOffset("1.5"), 1'500'000);
  EXPECT_FALSE(ParseClockOffset("+"));
  EXPECT_FALSE(ParseClockOffset("2m"));

  const auto moscow = TimeZone::Load("Europe/Moscow");
  ASSERT_TRUE(moscow);
  const ClockCorrection correction{155'000'000, *moscow, true};
  // The offset is added first, then the zone applied: 08:12:30 plus 2:35 is 08:15:05 in Moscow,
  // and three hours less is 05:15:05 UTC.
  const CorrectedTime t = Correct(At("2024-03-12 08:12:30"), correction);
  EXPECT_EQ(FormatIsoWithOffset(t), "2024-03-12T08:15:05.000+03:00");
  EXPECT_EQ(FormatUtc(t.utcUs), "2024-03-12T05:15:05.000Z");
  // Moscow kept summer time in 2010: the offset of the date, not today's.
  EXPECT_EQ(FormatUtc(Correct(At("2010-07-01 12:00:00"), {0, *moscow, true}).utcUs),
            "2010-07-01T08:00:00.000Z");
}

TEST(ClockCorrection, ClocksPutForwardAndBack) {
  const auto berlin = TimeZone::Load("Europe/Berlin");
  ASSERT_TRUE(berlin);
  const ClockCorrection c{0, *berlin, true};
  // Noon is 11:00 UTC at the winter offset of one hour, and 10:00 UTC in July at two.
  EXPECT_EQ(FormatUtc(Correct(At("2024-01-15 12:00:00"), c).utcUs), "2024-01-15T11:00:00.000Z");
  EXPECT_EQ(FormatUtc(Correct(At("2024-07-15 12:00:00"), c).utcUs), "2024-07-15T10:00:00.000Z");
  // 02:30 was met twice on 27 October 2024: the first time, still in summer time.
  EXPECT_EQ(FormatUtc(Correct(At("2024-10-27 02:30:00"), c).utcUs), "2024-10-27T00:30:00.000Z");
  // 02:30 on 31 March 2024 never was: read with the winter offset.
  EXPECT_EQ(FormatUtc(Correct(At("2024-03-31 02:30:00"), c).utcUs), "2024-03-31T01:30:00.000Z");
}

TEST(TimeZoneFile, RefusesNamesOutsideTheDatabaseAndBrokenFiles) {
  EXPECT_FALSE(TimeZone::Load("Europe/Nowhere"));
  // Names that climb out of the zone folder or begin at the root are refused for their form, even
  // where the file, as /etc/localtime may be, is a proper zone file.
  EXPECT_FALSE(TimeZone::Load("../../etc/passwd"));
  EXPECT_FALSE(TimeZone::Load("/etc/localtime"));
  // The right first bytes but far too short for a header; the next text is long enough but begins
  // wrongly.
  EXPECT_FALSE(ParseTzif("TZif2", "x"));
  EXPECT_FALSE(ParseTzif(std::string(200, 'x'), "x"));
  ASSERT_TRUE(TimeZone::Load("UTC"));
  // Etc names carry the reversed POSIX sign: GMT-3 lies three hours east of Greenwich, so its
  // offset is positive.
  EXPECT_EQ(TimeZone::Load("Etc/GMT-3")->OffsetAt(0), 3 * 3600);
}

TEST(RecordingClockOf, GivenThenNameThenAGuessSaidAsSuch) {
  const TimeZone utc = TimeZone::Utc();
  const std::int64_t tenMinutes = 600'000'000;
  // The end is the start plus the length: 08:00:00 plus ten minutes less 40 milliseconds gives
  // 08:09:59.960. That is near enough to the name's 08:10:00 for `nameEnd` to stay empty.
  const RecordingClock named =
      ClockOfRecording("usb/CH02-20240312080000-20240312081000.h264", tenMinutes - 40'000,
                       std::nullopt, std::nullopt, utc);
  EXPECT_EQ(named.source, ClockSource::kFileName);
  EXPECT_EQ(FormatRecorderTime(named.end), "2024-03-12 08:09:59.960");
  EXPECT_FALSE(named.nameEnd);  // within the tolerance

  // A name whose end the length does not bear out: told, and the length wins.
  const RecordingClock off = ClockOfRecording("CH02-20240312080000-20240312081000.h264",
                                              tenMinutes / 2, std::nullopt, std::nullopt, utc);
  ASSERT_TRUE(off.nameEnd);
  EXPECT_EQ(FormatRecorderTime(*off.nameEnd, 0), "2024-03-12 08:10:00");
  EXPECT_EQ(FormatRecorderTime(off.end, 0), "2024-03-12 08:05:00");

  const RecordingClock given = ClockOfRecording("ch01_20240312_080000.h264", tenMinutes,
                                                At("2024-03-12 09:00:00"), std::nullopt, utc);
  EXPECT_EQ(given.source, ClockSource::kGiven);
  EXPECT_EQ(FormatRecorderTime(given.start, 0), "2024-03-12 09:00:00");

  // 1,710,230,400 seconds after 1970 is 08:00:00 UTC on 12 March 2024, hence 11:00:00 in a zone
  // three hours ahead. The guess is kept apart in `guessedEnd`, and known() stays false.
  const RecordingClock none = ClockOfRecording("cam01.h264", tenMinutes, std::nullopt,
                                               1'710'230'400'000'000, *TimeZone::Load("Etc/GMT-3"));
  EXPECT_FALSE(none.known());
  ASSERT_TRUE(none.guessedEnd);
  EXPECT_EQ(FormatRecorderTime(*none.guessedEnd, 0), "2024-03-12 11:00:00");
}

}  // namespace
}  // namespace mirovex::batch
