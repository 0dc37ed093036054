#pragma once

#include <string>
#include <vector>

namespace mirovex::cli {

enum class Verbosity { kQuiet, kNormal, kVerbose };

struct ConvertOptions {
  std::vector<std::string> inputs;  // recordings and folders, in the order given
  std::string output;               // -o: a folder, or with one recording an .mp4 file
  std::string extractFolder;        // --extract: write the intermediate files there instead
  bool overwrite = false;
  bool faststart = false;  // --faststart: the index before the media data
  int jobs = 0;            // 0: one per core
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

// "mirovex-convert 1.0.0"
std::string VersionText();

// True when `path` ends in ".mp4", any letter case.
bool NamesMp4File(const std::string& path);

}  // namespace mirovex::cli
