#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirovex::core {

// The part of a conversion a failure belongs to. The window chooses its first line by
// it ("could not be read", "audio not supported", "%s: %d").
enum class ErrorStage {
  kRecording,  // opening, reading or understanding the recording
  kAudio,      // the AAC encoder
  kMp4,        // the output folder and the MP4 file
};

// What went wrong, in terms a user can act on. Each has one entry in the table of
// words (ErrorWordsFor), shared by the command line and the window.
enum class ErrorCause {
  kRecordingMissing,     // the recording does not exist
  kRecordingNotFile,     // a folder, FIFO, device or socket
  kRecordingUnreadable,  // no permission to read it
  kRecordingReadFailed,  // an I/O error part way
  kNotRecording,         // no video head in it
  kNoUsableVideo,        // no parameter sets or no picture
  kPictureUndecodable,   // the first picture the MP4 would start with does not decode
  kEncoderFailed,        // the AAC encoder could not be started or failed
  kFolderMissing,        // the output folder does not exist
  kNotFolder,            // the output "folder" is a file
  kFolderNotWritable,    // read-only file system or no permission
  kDiskFull,             // ENOSPC, EDQUOT, EFBIG
  kOutputExists,         // the MP4 exists and may not be replaced
  kOutputIsRecording,    // the MP4's path names the recording itself
  kWriteFailed,          // any other failure writing the MP4
  kMuxFailed,            // libavformat refused the streams
  kCancelled,            // the cancel flag was set
  kRangeEmpty,           // the time range asked for holds no picture
  kJoinCodecDiffers,     // a recording to join has another codec than the first
  kJoinSizeDiffers,      // ... another picture size
  kJoinSetsDiffer,       // ... parameter sets no player takes in one track
};

struct ConvertError {
  ErrorStage stage = ErrorStage::kRecording;
  ErrorCause cause = ErrorCause::kRecordingReadFailed;
  // The system's or libav's code, in libav's form: a negative errno (AVERROR(errno))
  // or a negative AVERROR_* value; 0 when there is none.
  int code = 0;
  // The file or folder the failure concerns.
  std::string path;
  // A short technical addition (libav's error string, a byte offset), may be empty.
  std::string detail;
};

// The first failure of a run, which the parts of a run share: what fails after it
// is its consequence.
class RunErrors {
 public:
  // Keeps `error` when it is the first; false, for `return errors.Fail(...)`.
  bool Fail(ConvertError error) {
    if (!first_) first_ = std::move(error);
    return false;
  }
  bool ok() const { return !first_; }
  const std::optional<ConvertError>& first() const { return first_; }

 private:
  std::optional<ConvertError> first_;
};

// The words for a cause: a language key for the window and the English sentence the
// command line prints. Both may hold one "%s", which stands for ConvertError::path; the
// sentences about the recording begin with it ("%s: not a recording: ..."), as a
// command-line tool names the file it speaks of.
struct ErrorWords {
  std::string_view key;
  std::string_view english;
};

ErrorWords ErrorWordsFor(ErrorCause cause);

// Replaces the first "%s" of `pattern` with `path`.
std::string FillPath(std::string_view pattern, std::string_view path);

// One English line for the command line: the sentence with the path filled in, and
// the detail (or the code's text) in parentheses when it adds something.
std::string DescribeError(const ConvertError& error);

// libav's text for a negative code; "" for 0.
std::string CodeText(int code);

}  // namespace mirovex::core
