#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "pipeline/progress.h"

namespace mirovex::cli {

class Console;
class TempRegistry;

enum class Outcome { kConverted, kFailed, kSkipped };

// One recording of a batch and the files it is to give.
struct PlannedRecording {
  std::string recording;             // path as named in messages
  std::string targetFolder;          // where the results go; empty: the working directory
  std::vector<std::string> outputs;  // final paths: the MP4, or the three extracted files
  std::optional<Outcome> settled;    // known before converting: failed or refused
  std::string message;               // why, when settled
};

struct BatchPlan {
  std::vector<PlannedRecording> recordings;
  std::string usageError;  // -o or --extract unusable: exit status 2
};

// Expands folders, names the outputs, and settles what cannot or must not be
// converted: missing inputs, outputs that exist (without -y), two recordings
// that would give the same file, an output that is the recording itself.
BatchPlan PlanBatch(const ConvertOptions& options);

// The *.h264 and *.h265 files (any letter case) of `folder`, in name order,
// without its subfolders. Names only.
std::vector<std::string> ListRecordingsIn(const std::string& folder);

// "cam01.h264" -> "cam01.mp4"
std::string Mp4NameFor(const std::string& recordingName);

// The stages, replaceable so tests can make each one fail.
struct CliStages {
  std::function<int(const std::string& recording, const std::string& alawOut,
                    const std::string& videoOut, int* fps, const ProgressFn&)>
      split;
  std::function<int(const std::string& alaw, const std::string& aac, const ProgressFn&)> encode;
  std::function<int(const std::string& video, const std::string& audio, const std::string& mp4,
                    int* fps, std::FILE* diagnostics, const ProgressFn&)>
      mux;
};

// SplitRecording, EncodeAacFile without pauses, MuxMp4File.
CliStages DefaultCliStages();

struct BatchSettings {
  bool overwrite = false;
  bool extract = false;
  bool verbose = false;
  int jobs = 1;
  std::string tempParent;  // where each conversion's private folder is made
};

struct BatchCounts {
  int converted = 0;
  int failed = 0;
  int skipped = 0;
};

// Converts the recordings that are not settled yet, `jobs` at a time, and
// reports each one on `console`.
BatchCounts RunBatch(const std::vector<PlannedRecording>& recordings, const BatchSettings& settings,
                     const CliStages& stages, TempRegistry& registry, Console& console);

}  // namespace mirovex::cli
