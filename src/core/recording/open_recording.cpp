/*
 * Checks and opens a recording, and turns errno values and scan results into ConvertError.
 * StatRecording() looks at the path before opening, and OpenRecording() checks again on the
 * descriptor it got. Both take their cause from RecordingCause(), so the same errno is reported
 * alike.
 */
#include "core/recording/open_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {

ErrorCause RecordingCause(int error) {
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

std::expected<void, ConvertError> StatRecording(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, since building the error may call something that changes errno.
    const int error = errno;
    return std::unexpected(
        ConvertError{ErrorStage::kRecording, RecordingCause(error), SystemError(error), path, {}});
  }
  // The call itself succeeded, so there is no system error to pass on.
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        ConvertError{ErrorStage::kRecording, ErrorCause::kRecordingNotFile, {}, path, {}});
  return {};
}

std::expected<UniqueFd, ConvertError> OpenRecording(const std::string& path) {
  // O_NONBLOCK: should the name have been swapped for a FIFO meanwhile, opening it
  // must not wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    return std::unexpected(
        ConvertError{ErrorStage::kRecording, RecordingCause(error), SystemError(error), path, {}});
  }
  struct stat st {};
  // Asks the descriptor, not the path, because the name may have come to mean something else since
  // StatRecording(). On refusal UniqueFd closes the file.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(
        ConvertError{ErrorStage::kRecording, ErrorCause::kRecordingNotFile, {}, path, {}});
  return fd;
}

// Read errors carry their errno; bad audio heads have none, so they carry libav's invalid-data
// code and a detail. These three also tell how far the scan got.
ConvertError ScanError(const ScanOutcome& outcome, const std::string& path) {
  switch (outcome.result) {
    case ScanResult::kReadFailed:
      return {ErrorStage::kRecording,     ErrorCause::kRecordingReadFailed,
              SystemError(outcome.error), path,
              ErrorDetail::kNone,         outcome.bytesScanned};
    case ScanResult::kEmptyPayload:
      return {ErrorStage::kRecording,          ErrorCause::kRecordingReadFailed,
              LibavError(AVERROR_INVALIDDATA), path,
              ErrorDetail::kAudioHeadEmpty,    outcome.bytesScanned};
    case ScanResult::kPayloadTooLong:
      return {ErrorStage::kRecording,          ErrorCause::kRecordingReadFailed,
              LibavError(AVERROR_INVALIDDATA), path,
              ErrorDetail::kAudioHeadTooLong,  outcome.bytesScanned};
    case ScanResult::kCancelled:
      return {ErrorStage::kRecording, ErrorCause::kCancelled, {}, path, {}};
    case ScanResult::kOk:
    case ScanResult::kSinkFailed:
      break;
  }
  return {ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, {}, path, {}};
}

}  // namespace mirovex::core
