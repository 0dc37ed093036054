#pragma once

// What a conversion and an extraction share: checking and opening the recording,
// checking a target, and turning failures into typed errors.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <expected>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/files/file_util.h"
#include "core/files/output_file.h"
#include "core/observer.h"
#include "core/recording/recording_scanner.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core::run {

inline constexpr std::size_t kReadBlock = std::size_t{1} << 20;

inline std::unexpected<ConvertError> Fail(ErrorStage stage, ErrorCause cause, int code,
                                          const std::string& path, std::string detail = {}) {
  return std::unexpected(ConvertError{stage, cause, code, path, std::move(detail)});
}

inline ErrorCause RecordingCause(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ErrorCause::kRecordingMissing;
    case EACCES:
    case EPERM:
      return ErrorCause::kRecordingUnreadable;
    default:
      return ErrorCause::kRecordingReadFailed;
  }
}

// Refuses anything but a regular file before it is opened, so a FIFO or a device is
// never read from.
inline std::expected<void, ConvertError> StatRecording(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    return Fail(ErrorStage::kRecording, RecordingCause(error), AVERROR(error), path);
  }
  if (!S_ISREG(st.st_mode))
    return Fail(ErrorStage::kRecording, ErrorCause::kRecordingNotFile, 0, path);
  return {};
}

inline std::expected<UniqueFd, ConvertError> OpenRecording(const std::string& path) {
  // O_NONBLOCK: should the name have been swapped for a FIFO meanwhile, opening it
  // must not wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    return Fail(ErrorStage::kRecording, RecordingCause(error), AVERROR(error), path);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(ErrorStage::kRecording, ErrorCause::kRecordingNotFile, 0, path);
  return fd;
}

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A target that exists: the recording itself, or a file that may not be replaced.
inline std::expected<void, ConvertError> CheckTarget(const std::string& target,
                                                     const struct stat& recording, bool overwrite) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return {};
  if (SameFile(st, recording))
    return Fail(ErrorStage::kMp4, ErrorCause::kOutputIsRecording, AVERROR(EEXIST), target);
  if (!overwrite || S_ISDIR(st.st_mode))
    return Fail(ErrorStage::kMp4, ErrorCause::kOutputExists, AVERROR(EEXIST), target);
  return {};
}

inline ConvertError ScanError(const ScanOutcome& outcome, const std::string& path) {
  switch (outcome.result) {
    case ScanResult::kReadFailed:
      return {ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, AVERROR(outcome.error),
              path, "at byte " + std::to_string(outcome.bytesScanned)};
    case ScanResult::kEmptyPayload:
      return {
          ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, AVERROR_INVALIDDATA, path,
          "an audio head declares no payload, near byte " + std::to_string(outcome.bytesScanned)};
    case ScanResult::kPayloadTooLong:
      return {ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, AVERROR_INVALIDDATA, path,
              "an audio head declares more than 4096 bytes, near byte " +
                  std::to_string(outcome.bytesScanned)};
    case ScanResult::kCancelled:
      return {ErrorStage::kRecording, ErrorCause::kCancelled, 0, path, {}};
    case ScanResult::kOk:
    case ScanResult::kSinkFailed:
      break;
  }
  return {ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, 0, path, {}};
}

// What a finished scan of `recording` means for the run: nothing when the run goes on,
// else the error it ends with. A stop wins over everything, then the sink's own
// failure, then the scan's, then a recording without a video head.
inline std::optional<ConvertError> ScanVerdict(const ScanOutcome& outcome,
                                               const std::optional<ConvertError>& sinkError,
                                               const std::atomic<bool>* cancel,
                                               const std::string& recording) {
  if (Cancelled(cancel))
    return ConvertError{ErrorStage::kRecording, ErrorCause::kCancelled, 0, recording, {}};
  if (outcome.result == ScanResult::kSinkFailed && sinkError) return sinkError;
  if (outcome.result != ScanResult::kOk) return ScanError(outcome, recording);
  if (!outcome.videoHeadSeen)
    return ConvertError{
        ErrorStage::kRecording, ErrorCause::kNotRecording, AVERROR_INVALIDDATA, recording, {}};
  return std::nullopt;
}

inline ScanOptions MakeScanOptions(const std::atomic<bool>* cancel, const Observer& observer) {
  ScanOptions options;
  options.readBlock = kReadBlock;
  options.cancel = cancel;
  options.progress = [&observer](std::uint64_t done, std::uint64_t total) {
    observer.OnProgress(done, total);
  };
  return options;
}

}  // namespace mirovex::core::run
