#include "core/error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {

ErrorWords ErrorWordsFor(ErrorCause cause) {
  switch (cause) {
    case ErrorCause::kRecordingMissing:
      return {"Reason.RecordingMissing", "%s: no such file"};
    case ErrorCause::kRecordingNotFile:
      return {"Reason.RecordingNotFile", "%s: not a regular file (a folder, pipe or device)"};
    case ErrorCause::kRecordingUnreadable:
      return {"Reason.RecordingUnreadable", "%s: permission denied"};
    case ErrorCause::kRecordingReadFailed:
      return {"Reason.RecordingReadFailed", "%s: read error"};
    case ErrorCause::kNotRecording:
      return {"Reason.NotRecording", "%s: not a recording: no video head found"};
    case ErrorCause::kNoUsableVideo:
      return {"Reason.NoUsableVideo", "%s: no usable video in the recording"};
    case ErrorCause::kPictureUndecodable:
      return {"Reason.PictureUndecodable",
              "%s: the video cannot be decoded (its first picture does not decode)"};
    case ErrorCause::kEncoderFailed:
      return {"Reason.EncoderFailed", "%s: the audio could not be encoded"};
    case ErrorCause::kFolderMissing:
      return {"Reason.FolderMissing", "the folder %s does not exist"};
    case ErrorCause::kNotFolder:
      return {"Reason.NotFolder", "%s is not a folder"};
    case ErrorCause::kFolderNotWritable:
      return {"Reason.FolderNotWritable",
              "the folder %s cannot be written (read-only or no permission)"};
    case ErrorCause::kDiskFull:
      return {"Reason.DiskFull", "the disk holding %s is full"};
    case ErrorCause::kOutputExists:
      return {"Reason.OutputExists", "%s already exists"};
    case ErrorCause::kOutputIsRecording:
      return {"Reason.OutputIsRecording", "%s is the recording itself"};
    case ErrorCause::kWriteFailed:
      return {"Reason.WriteFailed", "writing %s failed"};
    case ErrorCause::kMuxFailed:
      return {"Reason.MuxFailed", "the MP4 file %s could not be made"};
    case ErrorCause::kCancelled:
      return {"Reason.Cancelled", "the conversion was stopped"};
    case ErrorCause::kRangeEmpty:
      return {"Reason.RangeEmpty", "%s: no picture in the time range asked for"};
    case ErrorCause::kJoinCodecDiffers:
      return {"Reason.JoinCodecDiffers", "%s cannot be joined: its codec differs from the first"};
    case ErrorCause::kJoinSizeDiffers:
      return {"Reason.JoinSizeDiffers",
              "%s cannot be joined: its picture size differs from the first"};
    case ErrorCause::kJoinSetsDiffer:
      return {"Reason.JoinSetsDiffer",
              "%s cannot be joined: its stream settings differ from the first"};
  }
  return {"Reason.Unknown", "something went wrong with %s"};
}

std::string FillPath(std::string_view pattern, std::string_view path) {
  std::string text(pattern);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  return text;
}

std::string CodeText(int code) {
  if (code == 0) return {};
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) != 0) return "code " + std::to_string(code);
  return text;
}

namespace {

// Causes whose sentence already says all the code would: adding "(No such file or
// directory)" after "no such file" only repeats it.
bool CodeAddsNothing(ErrorCause cause) {
  switch (cause) {
    case ErrorCause::kRecordingMissing:
    case ErrorCause::kRecordingNotFile:
    case ErrorCause::kRecordingUnreadable:
    case ErrorCause::kNotRecording:
    case ErrorCause::kNoUsableVideo:
    case ErrorCause::kPictureUndecodable:
    case ErrorCause::kFolderMissing:
    case ErrorCause::kNotFolder:
    case ErrorCause::kOutputExists:
    case ErrorCause::kOutputIsRecording:
    case ErrorCause::kCancelled:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string DescribeError(const ConvertError& error) {
  std::string line = FillPath(ErrorWordsFor(error.cause).english, error.path);
  std::string extra = error.detail;
  if (extra.empty() && !CodeAddsNothing(error.cause)) extra = CodeText(error.code);
  if (!extra.empty()) line += " (" + extra + ")";
  return line;
}

}  // namespace mirovex::core
