#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "core/convert.h"

namespace mirovex::cli {

class Console;

enum class Outcome { kConverted, kFailed, kSkipped };

// One recording of a batch and the files it is to give.
struct PlannedRecording {
  std::string recording;             // path as named in messages
  std::string targetFolder;          // where the results go; empty: the working directory
  std::vector<std::string> outputs;  // final paths: the MP4, or the three extracted files
  std::optional<Outcome> settled;    // known before converting: failed or refused
  std::string message;               // why, when settled
  // --extract: the .alaw and .aac that an interrupted extraction placed before its
  // video file are there, and are replaced.
  bool replaceLeftovers = false;
};

struct BatchPlan {
  std::vector<PlannedRecording> recordings;
  std::string usageError;  // -o or --extract unusable: exit status 2
};

// Expands folders, names the outputs, and settles what cannot or must not be
// converted: missing inputs and ones that are not regular files, outputs that
// exist (without -y), two recordings that would give the same file, an output that
// is the recording itself. A recording named twice (by any path) is planned once.
BatchPlan PlanBatch(const ConvertOptions& options);

// The *.h264 and *.h265 files (any letter case) of `folder`, in name order,
// without its subfolders. Names only.
std::vector<std::string> ListRecordingsIn(const std::string& folder);

// "cam01.h264" -> "cam01.mp4"
std::string Mp4NameFor(const std::string& recordingName);

// The conversion and the extraction, replaceable so tests can make them fail.
struct Converter {
  std::function<core::ConvertResult(const core::ConvertRequest&, core::ConvertObserver*)> convert;
  std::function<std::expected<core::ExtractSummary, core::ConvertError>(const core::ExtractRequest&,
                                                                        core::ConvertObserver*)>
      extract;
};

// core::ConvertRecording and core::ExtractRecording.
Converter CoreConverter();

struct BatchSettings {
  bool overwrite = false;
  bool extract = false;
  bool verbose = false;
  int jobs = 1;
  // Set when the run is interrupted: the running conversions stop and no new one starts.
  const std::atomic<bool>* cancel = nullptr;
};

struct BatchCounts {
  int converted = 0;
  int failed = 0;
  int skipped = 0;
  std::uint64_t damagedSpots = 0;
};

// The number of conversions to run at once: `jobs`, at most one per recording to
// convert, at least one.
int WorkerCount(int jobs, std::size_t recordings);

// Converts the recordings that are not settled yet, `settings.jobs` at a time, and
// reports each one on `console`. First removes the partial files that killed runs
// left in the output folders.
BatchCounts RunBatch(const std::vector<PlannedRecording>& recordings, const BatchSettings& settings,
                     const Converter& converter, Console& console);

}  // namespace mirovex::cli
