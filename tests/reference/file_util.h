#pragma once

#include <string>

#include "core/files/file_util.h"

// How the file-based chain opens its files: the conversion itself writes no
// intermediate file and reserves its names in its own way.

namespace mirovex {

enum class OutputOpen { kOk, kRemoveFailed, kOpenFailed };

// Opens an intermediate output: created when missing, an empty file reused, a
// non-empty one removed and created afresh. Writes append. A symbolic link at the
// final component is refused (kOpenFailed): these names may live in a shared folder.
OutputOpen OpenFreshOutput(const std::string& path, UniqueFd& out);

enum class Reservation { kCreated, kTaken, kFailed };

// Creates an empty file at `path` only if nothing is there yet (O_EXCL), so two
// processes can never both take one name and an existing file is never replaced.
Reservation ReserveNewFile(const std::string& path);

// Opens an existing file for reading only; never creates anything.
// Fails for folders as well as for missing or unreadable files.
UniqueFd OpenInputFile(const std::string& path);

}  // namespace mirovex
