/*
 * Settles where the MP4 goes, scans the recording and gives the finished file its name.
 * CheckOutput comes first, and the Output it returns is what PlaceMp4 works from. A path is
 * checked against the recording up front, while a name in a folder is only found to be taken when
 * the file is placed.
 */
#include "core/run_steps.h"

#include <cerrno>

#include "core/index/recording_index.h"
#include "core/mp4/mux_rules.h"
#include "core/recording/open_recording.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

constexpr int kMaxNameAttempts = 10000;

// Device and inode together identify a file, so another spelling of the path or a hard link still
// matches.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::expected<void, ConvertError> CheckTarget(const std::string& target,
                                              const struct stat& recording, bool overwrite) {
  struct stat st {};
  // Any stat failure counts as no target here. stat follows symbolic links, so a link to the
  // recording is compared as the recording.
  if (::stat(target.c_str(), &st) != 0) return {};
  // Tested before `overwrite`, which therefore cannot allow replacing the recording.
  if (SameFile(st, recording))
    return Fail(ErrorStage::kMp4, ErrorCause::kOutputIsRecording, SystemError(EEXIST), target);
  if (!overwrite || S_ISDIR(st.st_mode))
    return Fail(ErrorStage::kMp4, ErrorCause::kOutputExists, SystemError(EEXIST), target);
  return {};
}

std::expected<ScanOutcome, ConvertError> ScanWhole(int fd, ScanSink& sink,
                                                   const std::optional<ConvertError>& sinkError,
                                                   const std::string& recording,
                                                   const std::atomic<bool>* cancel,
                                                   const Observer& observer) {
  const ScanOptions options = IndexReadOptions(cancel, observer);
  const ScanOutcome outcome = ScanRecording(fd, sink, options);
  // Asks the flag, not the outcome: a stop set after the last block was read still wins over a
  // scan that ended kOk.
  if (Cancelled(cancel)) return Fail(ErrorStage::kRecording, ErrorCause::kCancelled, {}, recording);
  if (outcome.result == ScanResult::kSinkFailed && sinkError) return std::unexpected(*sinkError);
  if (outcome.result != ScanResult::kOk) return std::unexpected(ScanError(outcome, recording));
  // A scan that finds no head still ends kOk, so this needs its own test.
  if (!outcome.videoHeadSeen)
    return Fail(ErrorStage::kRecording, ErrorCause::kNotRecording, LibavError(AVERROR_INVALIDDATA),
                recording);
  return outcome;
}

std::expected<Output, ConvertError> CheckOutput(const OutputRequest& request,
                                                const struct stat& recording) {
  if (request.inFolder) {
    Output output{request.output.empty() ? "." : request.output, {}};
    output.target = Mp4OutputPath(output.folder, request.nameTime, 0);
    return output;
  }
  if (auto ok = CheckTarget(request.output, recording, request.overwrite); !ok)
    return std::unexpected(ok.error());
  return Output{FolderOf(request.output), request.output};
}

std::expected<std::string, ConvertError> PlaceMp4(HiddenFile& file, const OutputRequest& request,
                                                  const Output& output) {
  if (!request.inFolder) {
    if (auto placed = file.Place(output.target, request.overwrite); !placed)
      return std::unexpected(placed.error());
    return output.target;
  }
  std::string target = output.target;
  // Attempt 0 gives the name CheckOutput already chose; later ones differ only in the number
  // passed.
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    target = Mp4OutputPath(output.folder, request.nameTime, attempt);
    // Placing is itself the test for a free name, and `overwrite` is not passed on. Only
    // kOutputExists leads to the next name; another error ends the search.
    auto placed = file.Place(target, false);
    if (placed) return target;
    if (placed.error().cause != ErrorCause::kOutputExists) return std::unexpected(placed.error());
  }
  return Fail(ErrorStage::kMp4, ErrorCause::kOutputExists, SystemError(EEXIST), target);
}

}  // namespace mirovex::core
