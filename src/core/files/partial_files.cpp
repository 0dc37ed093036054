/*
 * Names the hidden files of unfinished output and clears away those whose writer has died.
 * PartialName puts the boot tag and process id into a name, and ParsePartialName takes them out
 * again, so the two must change together. SweepPartials compares the parsed tag with BootTag and
 * asks the kernel about the process id only when they match, since an id means nothing in another
 * boot.
 */
#include "core/files/partial_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace mirovex::core {
namespace {

constexpr std::string_view kStem = ".mirovex";
constexpr std::string_view kMarker = ".part-";
constexpr std::size_t kBootTagSize = 8;
constexpr std::size_t kUniqueSize = 6;  // mkostemp's "XXXXXX"

struct PartialTags {
  std::string_view boot;
  long pid = 0;
};

// False for empty text, so a missing process id is refused. The cast matters because the ctype
// functions are undefined for negative char values.
bool AllOf(std::string_view text, int (*test)(int)) {
  for (const char c : text)
    if (!test(static_cast<unsigned char>(c))) return false;
  return !text.empty();
}

// "<anything>.part-<8 hex>-<pid>-<6 letters or digits>" after a leading dot.
std::optional<PartialTags> ParsePartialName(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  // The last marker counts, as a final name in the older form may itself contain ".part-".
  const auto marker = name.rfind(kMarker);
  if (marker == std::string_view::npos || marker == 0) return std::nullopt;
  std::string_view rest = name.substr(marker + kMarker.size());
  // At least 17 characters: 8 of boot tag, a dash, one digit, a dash and 6 unique ones. This keeps
  // the subtractions below from wrapping.
  if (rest.size() < kBootTagSize + 1 + 1 + 1 + kUniqueSize) return std::nullopt;
  const std::string_view boot = rest.substr(0, kBootTagSize);
  if (!AllOf(boot, [](int c) { return std::isxdigit(c); }) || rest[kBootTagSize] != '-')
    return std::nullopt;
  rest.remove_prefix(kBootTagSize + 1);
  const std::string_view unique = rest.substr(rest.size() - kUniqueSize);
  if (!AllOf(unique, [](int c) { return std::isalnum(c); }) ||
      rest[rest.size() - kUniqueSize - 1] != '-')
    return std::nullopt;
  // From "0a1b2c3d-42-abc123" the boot tag and its dash are gone, leaving "42-abc123"; cutting 6 +
  // 1 from its 9 characters leaves "42".
  const std::string_view pidText = rest.substr(0, rest.size() - kUniqueSize - 1);
  if (!AllOf(pidText, [](int c) { return std::isdigit(c); })) return std::nullopt;
  long pid = 0;
  const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  // Too many digits for a long is an error here, not a wrapped id. Zero is refused because kill(0,
  // ...) addresses the caller's whole process group.
  if (error != std::errc() || end != pidText.data() + pidText.size() || pid <= 0)
    return std::nullopt;
  return PartialTags{boot, pid};
}

// Signal 0 only tests and delivers nothing. An id reused by an unrelated process counts as
// existing, which errs towards keeping the file.
bool ProcessExists(long pid) {
  // EPERM: it exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// Worked out once per process, so a later change of the environment has no effect. Non-hex
// characters are skipped and letters lowered, because the sweep compares tags exactly; fewer than
// eight hex digits give the fallback.
std::string BootTag() {
  static const std::string tag = [] {
    std::string id;
    if (const char* given = std::getenv("MIROVEX_BOOT_ID"); given != nullptr && *given != '\0') {
      id = given;
    } else {
      std::ifstream in("/proc/sys/kernel/random/boot_id");
      std::getline(in, id);
    }
    std::string hex;
    for (const char c : id) {
      if (std::isxdigit(static_cast<unsigned char>(c)))
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (hex.size() == kBootTagSize) return hex;
    }
    return std::string(kBootTagSize, '0');
  }();
  return tag;
}

std::string PartialName(const std::string& finalPath) {
  const auto slash = finalPath.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
  // 8 + 6 + 8 + 1 characters, a process id of up to 10 digits and 7 more make the 40 of
  // kPartialNameMax.
  return folder + std::string(kStem) + std::string(kMarker) + BootTag() + "-" +
         std::to_string(::getpid()) + "-XXXXXX";
}

bool IsPartialName(std::string_view name) {
  return ParsePartialName(name).has_value();
}

// A folder that cannot be opened gives an all-zero result, the same as one with nothing to sweep.
PartialSweep SweepPartials(const std::string& folder, std::int64_t oldAfterSeconds) {
  PartialSweep sweep;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return sweep;
  const int fd = ::dirfd(dir.get());
  const std::string boot = BootTag();
  const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
  // Holds copies, since the views point into an entry that the next readdir may overwrite. Removal
  // waits until the listing is done, so the folder does not change under it.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    const auto tags = ParsePartialName(name);
    if (!tags) continue;
    struct stat info {};
    // A symbolic link is judged as itself, hence skipped, whatever it points to.
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    if (tags->boot != boot) {
      // Another machine sharing the folder, or this one before a restart: no process
      // id says which, so the file is left, and named once it is old.
      const std::int64_t age = now - static_cast<std::int64_t>(info.st_mtime);
      if (age >= oldAfterSeconds) {
        ++sweep.oldForeign;
        sweep.oldestForeignAgeSeconds = std::max(sweep.oldestForeignAgeSeconds, age);
      }
      continue;
    }
    // This process exists too, so its own unfinished files are left alone.
    if (ProcessExists(tags->pid)) continue;
    stale.emplace_back(name);
  }
  // fd belongs to dir, which must still be open here. A file that is already gone is not counted.
  for (const auto& name : stale)
    if (::unlinkat(fd, name.c_str(), 0) == 0) ++sweep.removed;
  return sweep;
}

int RemoveStalePartials(const std::string& folder) {
  return SweepPartials(folder).removed;
}

}  // namespace mirovex::core
