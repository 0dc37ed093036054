/*
 * Turns the arguments into a ConvertOptions, or into one message that says what is wrong with
 * them, and supplies the help, version and time range texts. ParseConvertArgs copies the
 * arguments, lets getopt_long walk through them and stores each option as it comes. Checks that
 * involve two options wait until the walk is over, since options may come in any order. The value
 * parsers return an empty string for success and otherwise the usage error, which ends the parse.
 * No file is looked at: a path is judged by its spelling alone.
 */
#include "cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/clip_time.h"

#ifndef MIROVEX_VERSION
#define MIROVEX_VERSION "0"
#endif

namespace mirovex::cli {
namespace {

// Options without a short letter get codes from 1000 up, beyond the range of a char, so none can
// equal a letter such as 'o' that getopt_long returns for the others. Each code needs its row in
// kLongOptions and its case in ParseConvertArgs.
constexpr int kExtractOption = 1000;
constexpr int kVersionOption = 1001;
constexpr int kFaststartOption = 1002;
constexpr int kFromOption = 1003;
constexpr int kToOption = 1004;
constexpr int kJoinOption = 1005;
constexpr int kJsonOption = 1006;
constexpr int kStillOption = 1007;

// With a null flag field getopt_long returns the row's last field, so --output and -o arrive at
// the same case. The short letters are listed again in the option string in ParseConvertArgs, and
// the two must agree on which take a value. The row of nulls ends the table; without it the search
// would run past the array.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"overwrite", no_argument, nullptr, 'y'},
    {"jobs", required_argument, nullptr, 'j'},
    {"extract", required_argument, nullptr, kExtractOption},
    {"faststart", no_argument, nullptr, kFaststartOption},
    {"from", required_argument, nullptr, kFromOption},
    {"to", required_argument, nullptr, kToOption},
    {"join", no_argument, nullptr, kJoinOption},
    {"json", no_argument, nullptr, kJsonOption},
    {"still", required_argument, nullptr, kStillOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// More conversions at once than this cannot help on any machine, and each one
// holds buffers and threads.
constexpr long kMaxJobs = 1024;

// The -j value, or a usage error.
std::string ParseJobs(const std::string& text, int& jobs) {
  long value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts no leading space or plus sign and stops at the first character that is no
  // digit, so "4x" leaves ptr short of the end and is refused.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A number too large for a long still has ptr at the end, so it passes here and gets the message
  // about the upper limit below. The test for '-' is for negative numbers that overflow: "-5"
  // already fails as less than 1, but a minus with thirty digits only sets ec. text.empty() must
  // be tested before text.front(), which needs a character.
  if (ptr != end || text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
      (ec == std::errc() && value < 1) || text.front() == '-')
    return "-j needs a whole number of at least 1, not '" + text + "'";
  if (ec == std::errc::result_out_of_range || value > kMaxJobs)
    return "-j takes at most " + std::to_string(kMaxJobs) + ", not '" + text + "'";
  jobs = static_cast<int>(value);
  return {};
}

// A --from or --to value, or a usage error.
std::string ParseTime(const char* option, const std::string& text,
                      std::optional<std::int64_t>& us) {
  // A time already held means the option was given before, so callers that want this check must
  // pass the same optional each time.
  if (us) return std::string(option) + " given more than once";
  us = core::ParseClipTime(text);
  if (!us)
    return std::string(option) +
           " needs a time: seconds (95.5) or [h:]mm:ss[.mmm] (1:35.5), not '" + text + "'";
  return {};
}

bool IsLongForm(const char* argvText) {
  return argvText && argvText[0] == '-' && argvText[1] == '-';
}

// The option as the user wrote it, for messages about it.
std::string OptionName(int code, const char* argvText) {
  // A long option's code may be one of those from 1000 up, which no char can show, so its name is
  // taken from the argument and cut before the value: "--from=5x" gives "--from".
  if (IsLongForm(argvText)) {
    std::string text = argvText;
    return text.substr(0, text.find('='));
  }
  return std::string("-") + static_cast<char>(code);
}

}  // namespace

// The length test comes first because size() - 4 would wrap round to a huge number for a shorter
// path. The lambda takes an unsigned char because std::tolower is undefined for negative values,
// which bytes above 0x7F can be as plain char.
bool NamesMp4File(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".mp4";
}

// A missing bound is worded as the start or the end. The upper bound is rounded down, so the text
// does not name a moment past the cut.
std::string RangeText(const core::TimeRange& range) {
  if (range.whole()) return {};
  return "from " + (range.fromUs ? core::FormatClipTime(*range.fromUs) : "the start") + " to " +
         (range.toUs ? core::FormatClipTime(*range.toUs, core::TimeRounding::kDown) : "the end");
}

// An empty path gives false, which ParseConvertArgs relies on when --still is repeated without -o.
bool NamesPngFile(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".png";
}

std::string VersionText() {
  return std::string("mirovex-convert ") + MIROVEX_VERSION;
}

// Nothing here is derived from the code: the 1024 has to follow kMaxJobs, the option list
// kLongOptions, and the exit statuses what RunConvert returns.
std::string UsageText() {
  return "Usage: mirovex-convert [options] RECORDING|FOLDER...\n"
         "Converts recorder recordings (.h264, .h265) to MP4: video copied, audio as AAC.\n"
         "A FOLDER stands for every recording in it and its subfolders, known by its\n"
         "content (a .dat or a name without extension counts); the other files are named\n"
         "as left out.\n"
         "\n"
         "  -o, --output PATH   folder for the MP4 files (default: beside each recording);\n"
         "                      with a single recording, a PATH ending in .mp4 names the file\n"
         "  -y, --overwrite     replace an existing MP4 (default: refuse it and go on with the "
         "others)\n"
         "  -j, --jobs N        recordings converted at once, 1 to 1024 (default: number of "
         "cores)\n"
         "      --extract DIR   write the intermediate files instead of an MP4: <name>.<ext> "
         "(the video\n"
         "                      elementary stream), <name>.alaw and <name>.aac, for inspection\n"
         "      --faststart     put the MP4's index before its media data, so players can\n"
         "                      start before the whole file is fetched; costs a second pass\n"
         "                      over each MP4 when it is complete\n"
         "      --from T        convert only from time T on, counted from the recording's\n"
         "                      first picture: seconds (95.5) or [h:]mm:ss[.mmm] (1:35.5)\n"
         "      --to T          convert only up to time T; with several recordings the\n"
         "                      part applies to each (--from 1:30 --to 1:40)\n"
         "      --join          write one MP4 from all the recordings, in the order given (a\n"
         "                      FOLDER's in path order); needs -o: the .mp4 file, or a folder\n"
         "                      where it is named after the first recording; --from and --to\n"
         "                      then cut the joined recording\n"
         "      --json          also a report for scripts on standard output: a JSON object\n"
         "                      with one entry per recording, its outcome and facts\n"
         "      --still T       save the picture shown at time T as a PNG instead of an MP4\n"
         "                      (any number of times), of each recording or each found in\n"
         "                      a FOLDER; -o names the file (one --still, one recording)\n"
         "                      or the folder; else beside the recording, as\n"
         "                      '<recording> m-ss.mmm.png'\n"
         "  -q, --quiet         only errors (no converted, skipped or left-out lines)\n"
         "  -v, --verbose       also the damaged spots left out and other diagnostic lines\n"
         "  -h, --help          show this text\n"
         "      --version       show the version\n"
         "\n"
         "Examples: mirovex-convert -o ~/clips --from 1:30 --to 1:40 cam01.h264\n"
         "          mirovex-convert --join -o ~/clips/evening.mp4 /media/recorder/2019-03-04\n"
         "\n"
         "Exit status: 0 nothing failed (skipped ones, such as an MP4 already there or a\n"
         "file of a folder that is no recording, fail nothing), 1 at least one failed,\n"
         "2 wrong usage, 130 interrupted.\n";
}

// Stops at the first fault, which leaves the options half filled, so a caller has to look at
// usageError before it uses them.
ParsedArgs ParseConvertArgs(const std::vector<std::string>& args) {
  // getopt keeps its state in globals.
  static std::mutex getoptMutex;
  std::lock_guard lock(getoptMutex);

  // getopt_long wants a writable, null-terminated argv, with the program name in the first
  // element, which it skips. The pointers are taken once storage is full; it must not grow
  // afterwards, or they could dangle.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("mirovex-convert");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  ParsedArgs parsed;
  ConvertOptions& options = parsed.options;
  bool quiet = false;
  bool verbose = false;
  bool outputGiven = false;
  bool extractGiven = false;
  bool jobsGiven = false;
  auto fail = [&](std::string message) {
    parsed.usageError = std::move(message);
    return parsed;
  };

  optind = 0;  // full re-initialisation, also of GNU's permutation state
  opterr = 0;
  for (;;) {
    int longIndex = -1;
    // The leading colon makes a missing value come back as ':' instead of '?', so that fault gets
    // its own message. An unambiguous beginning of a long name is accepted too, such as --over for
    // --overwrite.
    const int code = getopt_long(argc, argv.data(), ":o:yj:qvh", kLongOptions, &longIndex);
    if (code == -1) break;
    switch (code) {
      case 'o':
        if (outputGiven) return fail("-o given more than once");
        outputGiven = true;
        options.output = optarg;
        // An empty output stands for "beside each recording" later on, so -o "" would otherwise be
        // taken as no -o at all.
        if (options.output.empty()) return fail("-o needs a path");
        break;
      case 'y':
        options.overwrite = true;
        break;
      case kFaststartOption:
        options.faststart = true;
        break;
      case 'j':
        // Kept apart from options.jobs because --join refuses -j whatever its value. A repeated -j
        // is no error: the last one counts.
        jobsGiven = true;
        if (auto error = ParseJobs(optarg, options.jobs); !error.empty())
          return fail(std::move(error));
        break;
      case kFromOption:
        if (auto error = ParseTime("--from", optarg, options.range.fromUs); !error.empty())
          return fail(std::move(error));
        break;
      case kToOption:
        if (auto error = ParseTime("--to", optarg, options.range.toUs); !error.empty())
          return fail(std::move(error));
        break;
      case kJoinOption:
        options.join = true;
        break;
      case kJsonOption:
        options.json = true;
        break;
      case kStillOption: {
        // Declared anew for each --still, so the repeated-option test in ParseTime does not fire
        // and the times collect in the order given, duplicates included.
        std::optional<std::int64_t> at;
        if (auto error = ParseTime("--still", optarg, at); !error.empty())
          return fail(std::move(error));
        options.stills.push_back(*at);
        break;
      }
      case kExtractOption:
        if (extractGiven) return fail("--extract given more than once");
        extractGiven = true;
        options.extractFolder = optarg;
        if (options.extractFolder.empty()) return fail("--extract needs a folder");
        break;
      case 'q':
        quiet = true;
        break;
      case 'v':
        verbose = true;
        break;
      case 'h':
        options.showHelp = true;
        break;
      case kVersionOption:
        options.showVersion = true;
        break;
      case ':': {
        const char* text = argv[optind - 1];
        return fail("option " + OptionName(optopt, text) + " needs a value");
      }
      default: {
        const char* text = argv[optind - 1];
        if (!IsLongForm(text))
          return fail(std::string("unknown option -") + static_cast<char>(optopt));
        // Also reached for "--verbose=1" and for ambiguous abbreviations.
        const std::string name = OptionName(optopt, text);
        // getopt_long sets optopt to the option's code when it knows the name but refuses the
        // value, and to 0 when the name is unknown or ambiguous. So "--verbose=1" ends here and
        // "--nonsense=1" at the message below.
        if (optopt != 0 && std::string(text).find('=') != std::string::npos)
          return fail("option " + name + " takes no value");
        return fail("unknown or ambiguous option " + name);
      }
    }
  }
  // By default GNU getopt_long moves the arguments that are no options to the end, so "a.h264 -y
  // b.h264" leaves a.h264 and b.h264 from optind on, in that order.
  for (int i = optind; i < argc; ++i) options.inputs.push_back(argv[i]);

  // Help and version come before the checks below, so "-q -v -h" shows the help and needs no
  // input. Faults found inside the loop have already returned: "-j x -h" is still a usage error.
  if (options.showHelp || options.showVersion) return parsed;
  if (quiet && verbose) return fail("-q and -v cannot be used together");
  options.verbosity = quiet     ? Verbosity::kQuiet
                      : verbose ? Verbosity::kVerbose
                                : Verbosity::kNormal;
  if (outputGiven && extractGiven) return fail("-o and --extract cannot be used together");
  if (extractGiven && !options.range.whole())
    return fail("--from and --to cannot be used with --extract, which writes whole streams");
  // Without --from the part begins at 0, so --to 0 is refused as well. Equal times, such as --from
  // 90 --to 90, fail because the part would be empty.
  if (options.range.toUs && *options.range.toUs <= options.range.fromUs.value_or(0))
    return fail("--to (" + core::FormatClipTime(*options.range.toUs, core::TimeRounding::kDown) +
                ") must be after " +
                (options.range.fromUs
                     ? "--from (" + core::FormatClipTime(*options.range.fromUs) + ")"
                     : std::string("the start")));
  if (!options.stills.empty()) {
    if (options.join || extractGiven || !options.range.whole())
      return fail("--still cannot be used with --join, --extract, --from or --to");
    if (options.stills.size() > 1 && NamesPngFile(options.output))
      return fail("-o names one file, but --still is given more than once: give a folder");
  }
  if (options.join) {
    if (extractGiven) return fail("--join and --extract cannot be used together");
    if (jobsGiven) return fail("-j has no meaning with --join, which writes one MP4");
    if (!outputGiven)
      return fail("--join needs -o: the MP4 file to write, or the folder to write it in");
  }
  if (options.inputs.empty()) return fail("no recording or folder given");
  for (const auto& input : options.inputs)
    if (input.empty()) return fail("an empty recording name was given");
  return parsed;
}

}  // namespace mirovex::cli
