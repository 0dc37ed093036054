#pragma once

#include <QStringList>
#include <cstdio>
#include <optional>

// The window's command line: --help and --version are answered before any display is
// needed; the other arguments (what Qt leaves of them) name recordings.

// Prints the help or the version to `out` when the arguments ask for either and returns
// the exit status; nothing otherwise. Looks only before a "--".
std::optional<int> AnswerInfoOptions(int argc, const char* const* argv, std::FILE* out);

// The recording paths among the arguments Qt left (the program name first): everything
// after a "--", and before it every argument not starting with '-'. A file: URL turns
// into its local path; a relative path is taken from the working folder.
QStringList RecordingArguments(const QStringList& arguments);

// The arguments before a "--" that start with '-' and that no one has taken.
QStringList UnknownOptions(const QStringList& arguments);
