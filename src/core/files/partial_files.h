#pragma once

#include <cstddef>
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
// not tell it.
std::string BootTag();

// True when `name` (a file name, no folder) has the form of a partial file.
bool IsPartialName(std::string_view name);

// Removes the partial files of `folder` (not its subfolders) whose writer is gone:
// made in an earlier boot, or by a process id that no longer exists in this boot.
// Only regular files are removed. Returns how many were removed.
int RemoveStalePartials(const std::string& folder);

}  // namespace mirovex::core
