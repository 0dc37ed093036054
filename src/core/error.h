#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

namespace mirovex::core {

// The part of a conversion a failure belongs to. The window chooses its first line by
// it.
enum class ErrorStage {
  kRecording,  // opening, reading or understanding the recording
  kAudio,      // the AAC encoder
  kMp4,        // the output folder and the MP4 file
};

// What went wrong, in terms a user can act on. The front ends hold the words for each.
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

// What the core knows beyond the cause, for the front ends to put into words.
enum class ErrorDetail {
  kNone,
  kNoPicture,            // the recording holds no picture at all
  kNoStartablePicture,   // pictures, but none a decoder can start from
  kNoCleanPicture,       // every picture a decoder could start from decodes only with errors
  kNoParameterSets,      // no parameter sets to start a decoder with
  kNoPictureSize,        // the first picture's parameter sets give no size
  kSetsUnfitForMp4,      // parameter sets no MP4 can hold
  kChangedSinceIndexed,  // the recording is not what it was when it was indexed
  kAudioHeadEmpty,       // an audio head declares no payload
  kAudioHeadTooLong,     // an audio head declares more than an audio block holds
};

struct ConvertError {
  ConvertError() = default;
  ConvertError(ErrorStage stage, ErrorCause cause, std::error_code code = {}, std::string path = {},
               ErrorDetail detail = ErrorDetail::kNone,
               std::optional<std::uint64_t> atByte = std::nullopt)
      : stage(stage),
        cause(cause),
        code(code),
        path(std::move(path)),
        detail(detail),
        atByte(atByte) {}

  ErrorStage stage = ErrorStage::kRecording;
  ErrorCause cause = ErrorCause::kRecordingReadFailed;
  // The system's error (std::generic_category) or libav's (LibavCategory); none when
  // there is none.
  std::error_code code;
  // The file or folder the failure concerns.
  std::string path;
  ErrorDetail detail = ErrorDetail::kNone;
  // Where in the recording it happened, when that is known.
  std::optional<std::uint64_t> atByte;
};

// A step that gives nothing but may fail.
using Status = std::expected<void, ConvertError>;

// libav's own negative AVERROR_* codes; message() is libav's text for them.
const std::error_category& LibavCategory();

// What a libav call returned: a negative errno (AVERROR(errno)) as the system's error,
// any other negative code in LibavCategory(); none for 0 or more.
std::error_code LibavError(int averror);

// An errno value as the system's error; none for 0.
std::error_code SystemError(int errnoValue);

// The code in libav's form (a negative errno for the system's errors), as libav's own
// tools show it; 0 for none.
int LibavForm(std::error_code code);

}  // namespace mirovex::core
