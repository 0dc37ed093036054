#include "batch/naming.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>

#include "batch/paths.h"
#include "core/clip_time.h"

namespace mirovex::batch {
namespace {

// U+2013, the dash between the ends of a range.
constexpr const char* kRangeDash = "\xE2\x80\x93";
constexpr const char* kMarkAttribute = "user.mirovex.made-of";

bool OnDisk(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// FNV-1a, 64 bits: a short, stable digest of what the MP4 was made of. It only tells
// a conversion from an unrelated file of the same name; it guards against no forger.
std::uint64_t Digest(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// What the mark holds: the recordings as they are now and the range, digested; the
// MP4's size. Empty when a recording cannot be looked at.
std::string MarkFor(const std::string& mp4, const std::vector<std::string>& recordings,
                    const core::TimeRange& range) {
  std::string made;
  for (const std::string& recording : recordings) {
    struct stat info {};
    if (stat(recording.c_str(), &info) != 0) return {};
    made += FileNameOf(recording) + '\n' + std::to_string(info.st_size) + ' ' +
            std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + '\n';
  }
  made += (range.fromUs ? std::to_string(*range.fromUs) : "-") + ' ' +
          (range.toUs ? std::to_string(*range.toUs) : "-");
  struct stat info {};
  if (stat(mp4.c_str(), &info) != 0) return {};
  char text[64];
  std::snprintf(text, sizeof text, "1 %016llx %lld", static_cast<unsigned long long>(Digest(made)),
                static_cast<long long>(info.st_size));
  return text;
}

}  // namespace

std::string TimeInName(std::int64_t us) {
  std::string time = core::FormatClipTime(us);
  std::ranges::replace(time, ':', '-');
  return time;
}

std::string Mp4StemFor(const std::vector<std::string>& recordings, const core::TimeRange& range) {
  if (recordings.empty()) return {};
  std::string stem = StemOf(FileNameOf(recordings.front()));
  if (recordings.size() > 1) stem += kRangeDash + StemOf(FileNameOf(recordings.back()));
  if (!range.whole())
    stem += " " + TimeInName(range.fromUs.value_or(0)) + kRangeDash +
            (range.toUs ? TimeInName(*range.toUs) : std::string());
  return stem;
}

std::string Mp4NameFor(const std::vector<std::string>& recordings, const core::TimeRange& range) {
  return Mp4StemFor(recordings, range) + ".mp4";
}

std::string FreeMp4Path(const std::string& folder, const std::string& stem,
                        const std::set<std::string>& taken) {
  const std::string base = JoinPath(folder, stem);
  for (int attempt = 0;; ++attempt) {
    std::string path = base + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".mp4";
    if (!taken.contains(path) && !OnDisk(path)) return path;
  }
}

void MarkOutputOf(const std::string& mp4, const std::vector<std::string>& recordings,
                  const core::TimeRange& range) {
  const std::string mark = MarkFor(mp4, recordings, range);
  if (!mark.empty()) setxattr(mp4.c_str(), kMarkAttribute, mark.data(), mark.size(), 0);
}

bool IsOutputOf(const std::string& mp4, const std::vector<std::string>& recordings,
                const core::TimeRange& range) {
  char stored[128];
  const ssize_t size = getxattr(mp4.c_str(), kMarkAttribute, stored, sizeof stored);
  if (size <= 0) return false;
  const std::string mark = MarkFor(mp4, recordings, range);
  return !mark.empty() && mark == std::string(stored, static_cast<std::size_t>(size));
}

}  // namespace mirovex::batch
