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

// A --join run: the recordings in the order given and the one MP4 they make.
struct JoinPlan {
  std::vector<std::string> recordings;  // each once, folders expanded
  std::string output;                   // the MP4's path
  // Known before joining: failed (a recording that cannot be read, an output that
  // cannot be written) or refused (the MP4 exists); nothing is joined then.
  std::optional<Outcome> settled;
  std::vector<std::string> messages;  // why, when settled: one line each
  std::string usageError;             // -o unusable: exit status 2
};

// Expands folders as PlanBatch does and names the output: -o's .mp4 file, or in the
// folder -o names, the first recording's name with .mp4. A recording that cannot be
// read settles the whole join as failed, so no MP4 leaves a part out unnoticed.
JoinPlan PlanJoin(const ConvertOptions& options);

// The conversion, the extraction and the join, replaceable so tests can make them fail.
struct Converter {
  std::function<core::ConvertResult(const core::ConvertRequest&, core::ConvertObserver*)> convert;
  std::function<std::expected<core::ExtractSummary, core::ConvertError>(const core::ExtractRequest&,
                                                                        core::ConvertObserver*)>
      extract;
  std::function<core::ConvertResult(const core::JoinRequest&, core::ConvertObserver*)> join;
};

// core::ConvertRecording, core::ExtractRecording and core::JoinRecordings.
Converter CoreConverter();

struct BatchSettings {
  bool overwrite = false;
  bool faststart = false;
  bool extract = false;
  bool verbose = false;
  int jobs = 1;
  // --from, --to: of each recording, or of the joined time line.
  core::TimeRange range;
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

// Makes the join's MP4 unless it is settled, and reports it on `console`; it counts as
// one conversion. `settings.jobs` and `settings.extract` do not apply.
BatchCounts RunJoin(const JoinPlan& plan, const BatchSettings& settings, const Converter& converter,
                    Console& console);

}  // namespace mirovex::cli
