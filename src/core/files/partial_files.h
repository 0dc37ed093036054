#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirovex::core {

// Partial files are the hidden files a writer fills before renaming them into place.
// Their names carry the writing process's id and the boot it ran in, so that a later
// run can tell the leftovers of a killed process (SIGKILL, power loss) from files
// another running conversion is still writing:
//
//   "<folder>/.mirovex.part-<boot id, 8 hex digits>-<pid>-XXXXXX"
//
// The final name is not part of it: a name as long as the file system allows must
// still leave room for the hidden one. Files of the older form
// ".<final name>.part-..." are recognised too, so their leftovers are still swept.
//
// The writer creates the file with mkostemp(template.data(), O_CLOEXEC), which
// replaces the "XXXXXX" and opens it exclusively.

// The mkostemp template of a partial file for `finalPath`, in the same folder; at most
// kPartialNameMax characters after the folder, whatever the final name's length.
inline constexpr std::size_t kPartialNameMax = 40;
std::string PartialName(const std::string& finalPath);

// The first eight hex digits of this boot's id, or "00000000" when the system does
// not tell it. $MIROVEX_BOOT_ID, when set, stands for the boot's id: so two runs on one
// machine can act as two machines sharing a folder.
std::string BootTag();

// True when `name` (a file name, no folder) has the form of a partial file.
bool IsPartialName(std::string_view name);

// What a sweep of one folder did and left.
struct PartialSweep {
  int removed = 0;     // of this boot, their writer's process gone
  int oldForeign = 0;  // of another boot (another machine, or before a restart), old
  std::int64_t oldestForeignAgeSeconds = 0;
};

// Partial files of another boot older than this are named by the sweep.
inline constexpr std::int64_t kForeignPartialOldSeconds = 24 * 60 * 60;

// Removes the partial files of `folder` (not its subfolders) whose writer is provably
// gone: made in this boot by a process id that no longer exists. Those of another boot
// may belong to another machine writing into a shared folder and are left; the ones
// older than `oldAfterSeconds` are counted. Only regular files are removed.
PartialSweep SweepPartials(const std::string& folder,
                           std::int64_t oldAfterSeconds = kForeignPartialOldSeconds);
// SweepPartials(folder).removed.
int RemoveStalePartials(const std::string& folder);

}  // namespace mirovex::core
