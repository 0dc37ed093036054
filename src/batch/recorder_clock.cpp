/*
 * Reads, writes and corrects the times of a recorder's clock, held as microseconds since 1970 by
 * the clock's own reading, without a zone. CivilOf and RecorderTimeOf convert between that count
 * and calendar fields, and the parsers and formatters go through them. ClockFromName picks times
 * out of a file name by its runs of digits; ClockOfRecording weighs them against a given start and
 * the file's modification time. A zone enters only in Correct, which yields UTC, and in the end
 * guessed from the modification time.
 */
#include "batch/recorder_clock.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "batch/paths.h"
#include "core/clip_time.h"

namespace mirovex::batch {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Rounds down where C++ division rounds toward zero, which matters before 1970: for -1 and
// 1,000,000 the quotient is 0 with a remainder, the signs differ, and the result is -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Does not check its input: the caller has made sure that the characters are there and are digits.
// No more than four are read at a time here, so the int cannot overflow.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int v = 0;
  for (std::size_t i = 0; i < count; ++i) v = v * 10 + (text[at + i] - '0');
  return v;
}

// A maximal run of digits in a name.
struct Run {
  std::size_t at = 0;
  std::size_t size = 0;
  std::size_t end() const { return at + size; }
};

// The runs come in order with at least one other character between them. Being maximal, a run of
// 15 digits is never mistaken for a 14-digit time with a digit to spare.
std::vector<Run> DigitRuns(std::string_view text) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    Run run{i, 0};
    while (i < text.size() && IsDigit(text[i])) ++i;
    run.size = i - run.at;
    runs.push_back(run);
  }
  return runs;
}

// The one character between two runs, when there is exactly one and it is among `allowed`.
std::optional<char> Gap(std::string_view text, const Run& a, const Run& b,
                        std::string_view allowed) {
  // The second run must start exactly one character after the first one ends, so "2024--03" has no
  // gap in this sense.
  if (b.at != a.end() + 1) return std::nullopt;
  const char c = text[a.end()];
  if (allowed.find(c) == std::string_view::npos) return std::nullopt;
  return c;
}

struct Found {
  RecorderTime time;
  std::size_t at = 0, end = 0;  // the span of the name it was read from
  std::size_t runs = 0;         // digit runs it took
};

// Tries to read a time that starts at run `i`, choosing the form by that run's length: 14 digits
// in one, 8 and 6, or six separate fields. Digits of the right form but with impossible values,
// such as month 13, give nothing, and the caller then tries the next run.
std::optional<Found> TimeAt(std::string_view text, const std::vector<Run>& runs, std::size_t i) {
  const Run& r = runs[i];
  CivilTime c;
  // Holds `c` by reference, so it sees the fields that each branch fills in just before calling
  // it.
  auto make = [&](std::size_t taken, std::size_t end) -> std::optional<Found> {
    const auto time = RecorderTimeOf(c);
    if (!time) return std::nullopt;
    return Found{*time, r.at, end, taken};
  };
  if (r.size == 14) {
    c = {Digits(text, r.at, 4),     Digits(text, r.at + 4, 2),  Digits(text, r.at + 6, 2),
         Digits(text, r.at + 8, 2), Digits(text, r.at + 10, 2), Digits(text, r.at + 12, 2)};
    return make(1, r.end());
  }
  // In "ch02_20240313_084914" run 0 ("02") fits no form; run 1 has 8 digits and run 2 has 6, with
  // '_' between. The result spans 5 to 20 and took 2 runs.
  if (r.size == 8 && i + 1 < runs.size() && runs[i + 1].size == 6 &&
      Gap(text, r, runs[i + 1], "_-T ")) {
    const Run& t = runs[i + 1];
    c = {Digits(text, r.at, 4), Digits(text, r.at + 4, 2), Digits(text, r.at + 6, 2),
         Digits(text, t.at, 2), Digits(text, t.at + 2, 2), Digits(text, t.at + 4, 2)};
    return make(2, t.end());
  }
  if (r.size == 4 && i + 5 < runs.size()) {
    static constexpr std::size_t kSizes[] = {4, 2, 2, 2, 2, 2};
    for (std::size_t k = 0; k < 6; ++k)
      if (runs[i + k].size != kSizes[k]) return std::nullopt;
    const auto d1 = Gap(text, runs[i], runs[i + 1], "-_.");
    const auto d2 = Gap(text, runs[i + 1], runs[i + 2], "-_.");
    const auto mid = Gap(text, runs[i + 2], runs[i + 3], "_- T");
    const auto t1 = Gap(text, runs[i + 3], runs[i + 4], "-:_.");
    const auto t2 = Gap(text, runs[i + 4], runs[i + 5], "-:_.");
    // Both separators of the date must be alike, and both of the time, though the two pairs may
    // differ: "2024-03-13 08.49.14" is read, "2024-03_13 08.49.14" is not.
    if (!d1 || !d2 || !mid || !t1 || !t2 || *d1 != *d2 || *t1 != *t2) return std::nullopt;
    auto field = [&](std::size_t k) { return Digits(text, runs[i + k].at, runs[i + k].size); };
    c = {field(0), field(1), field(2), field(3), field(4), field(5)};
    return make(6, runs[i + 5].end());
  }
  return std::nullopt;
}

bool IsSeparator(char c) {
  return c == '_' || c == '-' || c == ' ' || c == '.';
}

// Two digits, zero-padded.
void Put2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// The caller chooses the time separator: ':' for text, '-' for file names.
std::string DateAndTime(const CivilTime& c, char timeSeparator) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%c%02d%c%02d", c.year, c.month, c.day,
                c.hour, timeSeparator, c.minute, timeSeparator, c.second);
  return text;
}

}  // namespace

// Rounding down at each step keeps the time of day and the fraction from going negative. For us =
// -1, seconds and days are both -1, inDay is 86,399 and the microseconds are 999,999: 1969-12-31
// 23:59:59.999999.
CivilTime CivilOf(RecorderTime at) {
  const std::int64_t seconds = FloorDiv(at.us, kUsPerSecond);
  const std::int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const std::int64_t inDay = seconds - days * kSecondsPerDay;
  const std::chrono::year_month_day date{
      std::chrono::sys_days{std::chrono::days{static_cast<int>(days)}}};
  CivilTime c;
  c.year = static_cast<int>(date.year());
  c.month = static_cast<int>(static_cast<unsigned>(date.month()));
  c.day = static_cast<int>(static_cast<unsigned>(date.day()));
  c.hour = static_cast<int>(inDay / 3600);
  c.minute = static_cast<int>(inDay / 60 % 60);
  c.second = static_cast<int>(inDay % 60);
  c.microsecond = static_cast<int>(at.us - seconds * kUsPerSecond);
  return c;
}

std::optional<RecorderTime> RecorderTimeOf(const CivilTime& c) {
  // Years a recorder's clock can show; also keeps the sums far inside 64 bits.
  if (c.year < 1970 || c.year > 2199) return std::nullopt;
  if (c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59 ||
      c.microsecond < 0 || c.microsecond >= kUsPerSecond)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{c.year},
                                         std::chrono::month{static_cast<unsigned>(c.month)},
                                         std::chrono::day{static_cast<unsigned>(c.day)}};
  // ok() rejects days such as 30 February. The comparisons of the plain ints are needed as well,
  // because chrono's month and day need not preserve values beyond 255, and an altered one might
  // look valid.
  if (c.month < 1 || c.month > 12 || c.day < 1 || !date.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  const std::int64_t seconds = days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second;
  return RecorderTime{seconds * kUsPerSecond + c.microsecond};
}

// Looks at the form only: "2024-99-99" passes, and RecorderTimeOf is what turns it down. Text
// after the tenth character is ignored.
bool HasDate(std::string_view text) {
  return text.size() >= 10 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) &&
         IsDigit(text[3]) && text[4] == '-' && IsDigit(text[5]) && IsDigit(text[6]) &&
         text[7] == '-' && IsDigit(text[8]) && IsDigit(text[9]);
}

// Checks the separators and digits by position before Digits reads them, and leaves the ranges to
// RecorderTimeOf. The whole text must fit, so trailing characters other than a fraction are
// refused.
std::optional<RecorderTime> ParseRecorderTime(std::string_view text) {
  // YYYY-MM-DD hh:mm:ss, 19 characters, then an optional fraction.
  if (text.size() < 19 || !HasDate(text) || (text[10] != ' ' && text[10] != 'T') ||
      text[13] != ':' || text[16] != ':')
    return std::nullopt;
  for (std::size_t at : {11u, 12u, 14u, 15u, 17u, 18u})
    if (!IsDigit(text[at])) return std::nullopt;
  CivilTime c{Digits(text, 0, 4),  Digits(text, 5, 2),  Digits(text, 8, 2),
              Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2)};
  if (text.size() > 19) {
    const std::string_view fraction = text.substr(20);
    if (text[19] != '.' || fraction.empty() || fraction.size() > 6) return std::nullopt;
    int us = 0;
    // Always runs six places, filling missing ones with zeros, so ".5" becomes 500,000 and ".25"
    // becomes 250,000 microseconds. A bare dot or a seventh digit was refused above.
    for (std::size_t i = 0; i < 6; ++i) {
      if (i < fraction.size() && !IsDigit(fraction[i])) return std::nullopt;
      us = us * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    c.microsecond = us;
  }
  return RecorderTimeOf(c);
}

// Cuts the fraction instead of rounding it: 999,999 microseconds at 3 decimals give ".999", so
// nothing carries into the seconds. More than 6 decimals count as 6, and 0 or fewer leave out the
// dot too.
std::string FormatRecorderTime(RecorderTime at, int decimals) {
  const CivilTime c = CivilOf(at);
  std::string text = DateAndTime(c, ':');
  if (decimals > 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%06d", c.microsecond);
    text.append(fraction, static_cast<std::size_t>(1 + std::min(decimals, 6)));
  }
  return text;
}

// This form, as in "2024-03-13 08-49-14", is one that TimeAt reads back, to the second.
std::string FileNameTime(RecorderTime at) {
  return DateAndTime(CivilOf(at), '-');
}

// "ch02_20240313_084914.h264" gives one time, and the camera "ch02" from what is left. With two
// times, the first in the name is the start and the second the end; their order in time is not
// checked.
std::optional<NameClock> ClockFromName(std::string_view fileName) {
  // `text` and the spans found refer to this string, so it must live as long as they are used.
  // Taking the stem keeps "h264" out of the camera's name.
  const std::string stem = StemOf(std::string(fileName));
  const std::string_view text = stem;
  const std::vector<Run> runs = DigitRuns(text);
  std::vector<Found> found;
  for (std::size_t i = 0; i < runs.size();) {
    if (auto time = TimeAt(text, runs, i)) {
      found.push_back(*time);
      // Skips every run the time was read from, so its later fields are not tried as the start of
      // another time.
      i += time->runs;
    } else {
      ++i;
    }
  }
  // More than a start and an end: no telling which is which.
  if (found.empty() || found.size() > 2) return std::nullopt;
  NameClock clock;
  clock.start = found.front().time;
  if (found.size() == 2) clock.end = found.back().time;
  std::string rest;
  std::size_t from = 0;
  for (const Found& f : found) {
    rest.append(text.substr(from, f.at - from));
    // The space stands in for the time, so that the text on either side does not grow together:
    // "a20240313084914b" leaves "a b".
    rest += ' ';
    from = f.end;
  }
  rest.append(text.substr(from));
  // What separated the camera from the times goes with them.
  std::string camera;
  // Each stretch of separators becomes one space and leading ones vanish, so "ch_01_" ends as "ch
  // 01" once the trailing space is removed. A name made of times alone leaves the camera empty.
  for (char c : rest) {
    if (IsSeparator(c)) {
      if (!camera.empty() && camera.back() != ' ') camera += ' ';
    } else {
      camera += c;
    }
  }
  while (!camera.empty() && camera.back() == ' ') camera.pop_back();
  clock.camera = camera;
  return clock;
}

// Takes off at most one sign and leaves the rest to ParseClipTime; no sign means a positive
// offset.
std::optional<std::int64_t> ParseClockOffset(std::string_view text) {
  int sign = 1;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  const auto magnitude = core::ParseClipTime(text);
  if (!magnitude) return std::nullopt;
  return sign * *magnitude;
}

// The clock's error is removed first, since the zone's rules apply to the true local time. The
// zone works in whole seconds, so the fraction is split off, rounding down, and added back to the
// UTC result. OffsetAt is asked about the UTC second, hence after UtcOf.
CorrectedTime Correct(RecorderTime at, const ClockCorrection& correction) {
  CorrectedTime corrected;
  corrected.local = at + correction.offsetUs;
  const std::int64_t seconds = FloorDiv(corrected.local.us, kUsPerSecond);
  const std::int64_t fraction = corrected.local.us - seconds * kUsPerSecond;
  const std::int64_t utcS = correction.zone.UtcOf(seconds);
  corrected.utcUs = utcS * kUsPerSecond + fraction;
  corrected.utcOffsetS = correction.zone.OffsetAt(utcS);
  return corrected;
}

std::string FormatIsoWithOffset(const CorrectedTime& at) {
  std::string text = FormatRecorderTime(at.local, 3);
  // Index 10 is the space after the ten characters of YYYY-MM-DD.
  text[10] = 'T';
  // The sign is written separately because Put2 needs values from 0 to 99. An offset of -12,600
  // seconds has the magnitude 12,600, giving 3 hours and 30 minutes: "-03:30".
  const std::int32_t offset = at.utcOffsetS;
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  text += offset < 0 ? '-' : '+';
  Put2(text, magnitude / 3600);
  text += ':';
  Put2(text, magnitude / 60 % 60);
  return text;
}

// RecorderTime serves here as a plain count since 1970, so the UTC time is formatted without any
// shift.
std::string FormatUtc(std::int64_t utcUs) {
  std::string text = FormatRecorderTime(RecorderTime{utcUs}, 3);
  text[10] = 'T';
  return text + 'Z';
}

// A given start outranks one in the file name. With neither, the start stays unset and only an end
// is guessed. The camera's name is taken from the file name even when the start was given.
RecordingClock ClockOfRecording(std::string_view path, std::int64_t lengthUs,
                                std::optional<RecorderTime> given,
                                std::optional<std::int64_t> modifiedUtcUs,
                                const TimeZone& machineZone) {
  RecordingClock clock;
  const std::optional<NameClock> named = ClockFromName(FileNameOf(std::string(path)));
  if (named) clock.camera = named->camera;
  if (given) {
    clock.source = ClockSource::kGiven;
    clock.start = *given;
  } else if (named) {
    clock.source = ClockSource::kFileName;
    clock.start = named->start;
  } else {
    if (modifiedUtcUs) {
      const std::int64_t utcS = FloorDiv(*modifiedUtcUs, kUsPerSecond);
      // The modification time is in UTC; adding the machine's offset at that moment turns it into
      // a local reading, comparable with a recorder's clock.
      clock.guessedEnd = RecorderTime{*modifiedUtcUs + machineZone.OffsetAt(utcS) * kUsPerSecond};
    }
    // With no time in the name to cut out, the whole stem serves as the camera. Returning here
    // keeps an end from being computed from a start that is not known.
    clock.camera = StemOf(FileNameOf(std::string(path)));
    return clock;
  }
  clock.end = clock.start + lengthUs;
  // The name's end is compared only when the start came from the name as well. It is kept as
  // `nameEnd` only if it differs from start plus length by more than the tolerance, in either
  // direction; `end` itself always follows the length.
  if (clock.source == ClockSource::kFileName && named->end) {
    const std::int64_t off = *named->end - clock.end;
    if (off > kNameEndToleranceUs || off < -kNameEndToleranceUs) clock.nameEnd = named->end;
  }
  return clock;
}

}  // namespace mirovex::batch
