#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A time zone of the system's database (/usr/share/zoneinfo), read from its file: the
// offsets from UTC it had and when they changed.

namespace mirovex::batch {

class TimeZone;
// Reads a TZif file's contents (versions 1 to 4; the 64-bit part when there is one).
std::optional<TimeZone> ParseTzif(std::string_view bytes, std::string name);

class TimeZone {
 public:
  static TimeZone Utc();
  // "Europe/Moscow", "UTC", "Etc/GMT-3"; nullopt when the database has no such zone or
  // its file cannot be read. Names that climb out of the database ("../x") are refused.
  static std::optional<TimeZone> Load(std::string_view name);
  // This machine's: $TZ when it names a zone of the database, else /etc/localtime,
  // else UTC.
  static TimeZone Machine();
  // A zone of fixed offset; for tests and for zones given as an offset.
  static TimeZone Fixed(std::int32_t offsetS, std::string name);

  const std::string& name() const { return name_; }
  // local - UTC, in seconds, at the instant `utcS`.
  std::int32_t OffsetAt(std::int64_t utcS) const;
  // The instant a local time names, in seconds since the epoch. A local time met twice
  // (clocks put back) is the first; one skipped (clocks put forward) is read with the
  // offset before the change.
  std::int64_t UtcOf(std::int64_t localS) const;

 private:
  friend std::optional<TimeZone> ParseTzif(std::string_view bytes, std::string name);
  std::string name_;
  std::vector<std::int64_t> changes_;  // UTC seconds, ascending
  std::vector<std::int32_t> after_;    // the offset from each change on
  std::int32_t before_ = 0;            // the offset before the first change
};

}  // namespace mirovex::batch
