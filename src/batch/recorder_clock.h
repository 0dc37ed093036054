#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/time_zone.h"

// The recorder's clock: a date and time as the recorder's burned-in clock shows it, kept
// apart from media time (microseconds from a recording's first picture). A recording's
// clock comes from what the user gave, else from a strict reading of its file name, else
// there is none; the file's modification time is only ever offered as a guess.

namespace mirovex::batch {

// A date and time on a calendar without a zone, as a clock's display shows it:
// microseconds since 1970-01-01 00:00:00 on that calendar.
struct RecorderTime {
  std::int64_t us = 0;
  auto operator<=>(const RecorderTime&) const = default;
};

inline RecorderTime operator+(RecorderTime at, std::int64_t us) {
  return {at.us + us};
}
inline std::int64_t operator-(RecorderTime a, RecorderTime b) {
  return a.us - b.us;
}

// The civil fields of a time.
struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int microsecond = 0;
};
CivilTime CivilOf(RecorderTime at);
// nullopt when a field is out of its range (a 31 April, hour 24, second 60).
std::optional<RecorderTime> RecorderTimeOf(const CivilTime& civil);

// "2024-03-12 08:12:30" or "2024-03-12T08:12:30", with ".5", ".040" or up to six
// decimals. nullopt for anything else, a text without its date among it.
std::optional<RecorderTime> ParseRecorderTime(std::string_view text);
// True when `text` starts with a date (YYYY-MM-DD): a time the user means on the
// recorder's clock rather than on the media's.
bool HasDate(std::string_view text);

// "2024-03-12 08:12:30.040": milliseconds, rounded down, so the text parses back to the
// same millisecond; `decimals` 0 leaves them out.
std::string FormatRecorderTime(RecorderTime at, int decimals = 3);
// "2024-03-12 08-12-30", for file names (no colons).
std::string FileNameTime(RecorderTime at);

// What a file name says of the recording's clock: where it starts and, for names that
// give both, where it ends; `camera` is the name without its times and extension
// ("ch01_20240312_080000.h264" -> "ch01"), empty when nothing else is left.
struct NameClock {
  RecorderTime start;
  std::optional<RecorderTime> end;
  std::string camera;
};

// Reads a date and time from a recording's file name: year, month, day, hour, minute
// and second, as 14 digits in a row, as 8 and 6 digits with one separator between them,
// or as six fields with separators ("2024-03-12_08-00-00"). A second such time is the
// end. Strict: every field in its range and no digit next to the fields, so a serial
// number, a name with a date but no time, or a time without seconds has no clock.
std::optional<NameClock> ClockFromName(std::string_view fileName);

// How the recorder's clock is put right: it ran `offsetUs` behind the true time (a
// negative offset: ahead), in `zone`.
struct ClockCorrection {
  std::int64_t offsetUs = 0;
  TimeZone zone = TimeZone::Utc();
  bool zoneGiven = false;  // chosen by the user rather than this machine's
  bool any() const { return offsetUs != 0 || zoneGiven; }
};

// "+2:35", "-0:10", "+1:00:00", "95" (seconds) or "-1.5": the offset in microseconds.
std::optional<std::int64_t> ParseClockOffset(std::string_view text);

// The same moment on the true clock: the recorder's time plus the offset, in the zone.
struct CorrectedTime {
  RecorderTime local;           // the true local time in the zone
  std::int64_t utcUs = 0;       // microseconds since 1970-01-01 00:00:00 UTC
  std::int32_t utcOffsetS = 0;  // local - UTC, in seconds
};
CorrectedTime Correct(RecorderTime at, const ClockCorrection& correction);
// "2024-03-12T08:15:05.000+03:00"
std::string FormatIsoWithOffset(const CorrectedTime& at);
// "2024-03-12T05:15:05.000Z"
std::string FormatUtc(std::int64_t utcUs);

enum class ClockSource {
  kNone,      // no clock; `guess` may hold the file's modification time
  kGiven,     // a time the user gave
  kFileName,  // read from the file name
};

// A recording's place on the recorder's clock.
struct RecordingClock {
  ClockSource source = ClockSource::kNone;
  RecorderTime start;  // of its first picture; only with a source
  RecorderTime end;    // start plus its length
  // The end its name gave, when it disagrees with the length by more than
  // kNameEndToleranceUs: told, never used.
  std::optional<RecorderTime> nameEnd;
  // No clock: the file's modification time, on this machine's clock and zone, as the
  // recorder's end is usually near it; a guess, never used as a clock.
  std::optional<RecorderTime> guessedEnd;
  std::string camera;  // see NameClock
  bool known() const { return source != ClockSource::kNone; }
};

inline constexpr std::int64_t kNameEndToleranceUs = 5'000'000;

// The clock of the recording `path` whose pictures last `lengthUs`: from `given`, else
// from its file name, else none with the file's modification time as a guess
// (`modifiedUtcUs`, in `machineZone`).
RecordingClock ClockOfRecording(std::string_view path, std::int64_t lengthUs,
                                std::optional<RecorderTime> given,
                                std::optional<std::int64_t> modifiedUtcUs,
                                const TimeZone& machineZone);

}  // namespace mirovex::batch
