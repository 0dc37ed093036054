#pragma once

#include <cstddef>
#include <string>

// INI profile reading with the semantics of the classic profile API.
//
// - Section and entry names match without regard to case (ASCII letters); the names
//   asked for and the entry names in the file are taken without surrounding blanks.
// - Blanks (space, tab, CR, LF, VT, FF and the old end-of-file mark ^Z) around a value
//   are removed, then one pair of matching surrounding quotes (" or ') is stripped.
// - Lines are ended by LF, CR or CR LF; a UTF-8 byte order mark at the start is skipped.
// - A line whose first non-blank character is ';' is a comment. Text after a value is
//   part of the value: there are no comments at the end of a line.
// - A section is "[name]" up to the last ']' of its line, the name taken as it stands.
//   Only the first section of a name is searched, and in it the first entry of a name.
// - A line without '=' or with nothing before it is not an entry.
// - A missing or unreadable file, section or entry gives the default.
// - The file is read at every call; nothing is cached.
// - The file name is opened as given. A relative name, with or without a separator,
//   is taken relative to the working directory: Linux has no system-wide folder of
//   profiles to look in for a bare name.

// Integer value of `entry` in `section`, or `defaultValue` when the entry is missing
// or empty. The value is read as a decimal number with optional sign, up to its first
// non-digit ("2abc" gives 2, "abc" and "0x10" give 0), wrapping at 32 bits.
int GetPrivateProfileInt(const std::string& section, const std::string& entry, int defaultValue,
                         const std::string& file);

// Value of `entry` in `section`, or `defaultValue` without its trailing spaces, cut to
// `size` - 1 bytes (a `size` of 0 gives an empty text). An entry with an empty value
// answers with the empty text, not with the default.
std::string GetPrivateProfileString(const std::string& section, const std::string& entry,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::string& file);
