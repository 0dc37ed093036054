#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/convert.h"

namespace mirovex::cli {

enum class Verbosity { kQuiet, kNormal, kVerbose };

struct ConvertOptions {
  std::vector<std::string> inputs;  // recordings and folders, in the order given
  std::string output;               // -o: a folder, or with one recording an .mp4 file
  std::string extractFolder;        // --extract: write the intermediate files there instead
  bool overwrite = false;
  bool faststart = false;  // --faststart: the index before the media data
  int jobs = 0;            // 0: one per core
  // --from, --to: only this part of each recording, or of the joined time line.
  core::TimeRange range;
  // --join: one MP4 (-o) from every recording, in the order given.
  bool join = false;
  // --json: a report of every recording on standard output, for scripts.
  bool json = false;
  // --still T (any number of times): the picture shown at each time as PNG, no MP4.
  std::vector<std::int64_t> stills;
  Verbosity verbosity = Verbosity::kNormal;
  bool showHelp = false;
  bool showVersion = false;
};

struct ParsedArgs {
  ConvertOptions options;
  std::string usageError;  // not empty: the command line is wrong, exit status 2
};

// Parses the arguments after the program name. Looks at nothing but the text.
ParsedArgs ParseConvertArgs(const std::vector<std::string>& args);

// The text -h prints.
std::string UsageText();

// "from 1:30.000 to 1:40.000", "from 1:30.000 to the end", "from the start to
// 0:10.000"; "" for the whole recording.
std::string RangeText(const core::TimeRange& range);

// "mirovex-convert 1.0.0"
std::string VersionText();

// True when `path` ends in ".png", any letter case.
bool NamesPngFile(const std::string& path);

// True when `path` ends in ".mp4", any letter case.
bool NamesMp4File(const std::string& path);

}  // namespace mirovex::cli
