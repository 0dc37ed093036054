/*
 * Reads time zones from TZif files and converts between UTC and local time, both in seconds. A
 * zone is the offset before its first change plus two parallel lists: the instants of change in
 * rising order and the offset after each. Load and Machine read a file of limited size and pass it
 * to ParseTzif, which fills the lists; OffsetAt searches them, and UtcOf inverts that search by
 * trying candidates.
 */
#include "batch/time_zone.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mirovex::batch {
namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr std::string_view kZoneFolder = "/usr/share/zoneinfo/";
// A zone file is a few kilobytes; anything far larger is no zone file.
constexpr std::streamsize kMaxZoneFileBytes = 1 << 20;

std::int64_t BigEndian(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i)
    v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  // Narrowing to 32 bits first restores the sign: FF FF F1 F0 becomes -3600 rather than
  // 4294963696. Callers check the bounds beforehand.
  if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  // One byte more than the limit is asked for, so a file that is too large shows itself by filling
  // it.
  bytes.resize(static_cast<std::size_t>(kMaxZoneFileBytes) + 1);
  in.read(bytes.data(), kMaxZoneFileBytes + 1);
  const std::streamsize got = in.gcount();
  if (got <= 0 || got > kMaxZoneFileBytes) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

bool SafeZoneName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.size() > 255) return false;
  // The name is appended to the zone folder, so a ".." component could lead out of it. Only whole
  // components are refused; "a..b" passes.
  if (name == ".." || name.starts_with("../") || name.ends_with("/..") ||
      name.find("/../") != std::string_view::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '_' || c == '-' || c == '+' || c == '.';
  });
}

}  // namespace

TimeZone TimeZone::Utc() {
  return Fixed(0, "UTC");
}

TimeZone TimeZone::Fixed(std::int32_t offsetS, std::string name) {
  TimeZone zone;
  zone.name_ = std::move(name);
  // With no changes listed, OffsetAt returns this offset for every time.
  zone.before_ = offsetS;
  return zone;
}

std::optional<TimeZone> ParseTzif(std::string_view bytes, std::string name) {
  if (bytes.size() < kHeaderBytes || bytes.substr(0, 4) != "TZif") return std::nullopt;
  std::size_t at = 0;
  int timeBytes = 4;
  // Version 2 and later repeat the data with 64-bit times after the 32-bit part.
  for (int pass = 0; pass < 2; ++pass) {
    if (bytes.size() < at + kHeaderBytes || bytes.substr(at, 4) != "TZif") return std::nullopt;
    const char version = bytes[at + 4];
    const auto count = [&](int i) {
      return static_cast<std::size_t>(static_cast<std::uint32_t>(
          BigEndian(bytes, at + 20 + 4 * static_cast<std::size_t>(i), 4)));
    };
    const std::size_t isUt = count(0), isStd = count(1), leaps = count(2), times = count(3),
                      types = count(4), chars = count(5);
    const std::size_t data = at + kHeaderBytes;
    const std::size_t size = times * static_cast<std::size_t>(timeBytes) + times + types * 6 +
                             chars + leaps * static_cast<std::size_t>(timeBytes + 4) + isStd + isUt;
    // The whole block must be present before its tables are read, and type 0 must exist for the
    // offset before the first change.
    if (types == 0 || bytes.size() < data + size) return std::nullopt;
    if (pass == 0 && version >= '2') {
      at = data + size;
      timeBytes = 8;
      continue;
    }
    TimeZone zone;
    zone.name_ = std::move(name);
    const std::size_t indexAt = data + times * static_cast<std::size_t>(timeBytes);
    const std::size_t typeAt = indexAt + times;
    const auto offsetOf = [&](std::size_t type) {
      return static_cast<std::int32_t>(BigEndian(bytes, typeAt + type * 6, 4));
    };
    // Before the first change, the first type is in effect.
    zone.before_ = offsetOf(0);
    for (std::size_t i = 0; i < times; ++i) {
      const std::size_t type = static_cast<std::uint8_t>(bytes[indexAt + i]);
      if (type >= types) return std::nullopt;
      const std::int64_t when =
          BigEndian(bytes, data + i * static_cast<std::size_t>(timeBytes), timeBytes);
      // Instants must rise strictly, because OffsetAt uses a binary search.
      if (!zone.changes_.empty() && when <= zone.changes_.back()) return std::nullopt;
      zone.changes_.push_back(when);
      zone.after_.push_back(offsetOf(type));
    }
    return zone;
  }
  return std::nullopt;
}

std::optional<TimeZone> TimeZone::Load(std::string_view name) {
  if (name == "UTC" || name == "Etc/UTC") return Utc();
  if (!SafeZoneName(name)) return std::nullopt;
  const auto bytes = ReadSmallFile(std::string(kZoneFolder) + std::string(name));
  if (!bytes) return std::nullopt;
  return ParseTzif(*bytes, std::string(name));
}

TimeZone TimeZone::Machine() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name = tz;
    if (name.front() == ':') name.remove_prefix(1);
    // A TZ value that does not load is passed over, and the machine's local time file is tried
    // next.
    if (auto zone = Load(name)) return *zone;
  }
  if (const auto bytes = ReadSmallFile("/etc/localtime")) {
    std::string name = "localtime";
    // This only supplies a label: if no word can be read, the name stays "localtime", and the
    // offsets come from the bytes either way.
    if (std::ifstream("/etc/timezone") >> name) {
    }
    if (auto zone = ParseTzif(*bytes, name)) return *zone;
  }
  return Utc();
}

std::int32_t TimeZone::OffsetAt(std::int64_t utcS) const {
  // A change applies from its own second on. With changes at 100 and 200, time 99 gets before_,
  // 100 gets the first offset and 200 the second.
  const auto after = std::upper_bound(changes_.begin(), changes_.end(), utcS);
  if (after == changes_.begin()) return before_;
  return after_[static_cast<std::size_t>(after - changes_.begin() - 1)];
}

std::int64_t TimeZone::UtcOf(std::int64_t localS) const {
  // Every offset in effect within a day of the local time; the earliest instant that
  // shows it is the one meant, so a repeated hour is its first.
  std::optional<std::int64_t> first;
  for (int k = -4; k <= 4; ++k) {
    const std::int32_t offset = OffsetAt(localS + k * 21'600);
    const std::int64_t candidate = localS - offset;
    // A candidate counts only if its own offset leads back to the local time. If +7200 becomes
    // +3600 at 1000000, local 1005400 fits both 998200 and 1001800, and 998200 is kept.
    if (OffsetAt(candidate) == offset && (!first || candidate < *first)) first = candidate;
  }
  // In a gap no candidate fits. If +3600 becomes +7200 at 1000000, local 1004500 falls through and
  // gives 1000900 by the earlier offset, which the new offset shows an hour later.
  if (first) return *first;
  // Skipped when the clocks were put forward: read with the offset before.
  return localS - OffsetAt(localS - 86'400);
}

}  // namespace mirovex::batch
