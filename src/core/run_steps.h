#pragma once

// The steps a conversion and an extraction share: checking a target, scanning the
// recording to its end, and turning what went wrong into the run's error.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/files/output_file.h"
#include "core/mp4/mp4_writer.h"
#include "core/observer.h"
#include "core/recording/recording_scanner.h"

namespace mirovex::core {

inline std::unexpected<ConvertError> Fail(ErrorStage stage, ErrorCause cause, std::error_code code,
                                          const std::string& path,
                                          ErrorDetail detail = ErrorDetail::kNone) {
  return std::unexpected(ConvertError{stage, cause, code, path, detail});
}

// A target that exists: the recording itself, or a file that may not be replaced.
std::expected<void, ConvertError> CheckTarget(const std::string& target,
                                              const struct stat& recording, bool overwrite);

// The pass over the recording on `fd` into `sink`, read as the index reads it (damage
// stepped over alike), reporting progress. Its error, if
// any: a stop wins over everything, then the sink's own failure (`sinkError`, read
// once the pass is over), then the scan's, then a recording without a video head.
std::expected<ScanOutcome, ConvertError> ScanWhole(int fd, ScanSink& sink,
                                                   const std::optional<ConvertError>& sinkError,
                                                   const std::string& recording,
                                                   const std::atomic<bool>* cancel,
                                                   const Observer& observer);

// Where the MP4 is asked to go: a path, or a folder where it is named after `nameTime`
// ("-1", "-2", ... added while a name is taken; never replacing a file).
struct OutputRequest {
  std::string output;
  bool inFolder = false;
  bool overwrite = false;  // a path only: replace a file there (never the recording)
  std::time_t nameTime = 0;
};

// Where the MP4 goes: its folder, and its path (the first time-stamped name to try).
struct Output {
  std::string folder;
  std::string target;
};

// Where the MP4 goes, checked against the recording before anything is read.
std::expected<Output, ConvertError> CheckOutput(const OutputRequest& request,
                                                const struct stat& recording);

// The MP4 put at its name: the path asked for, or the first free time-stamped name.
std::expected<std::string, ConvertError> PlaceMp4(HiddenFile& file, const OutputRequest& request,
                                                  const Output& output);

}  // namespace mirovex::core
