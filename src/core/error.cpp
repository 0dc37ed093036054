#include "core/error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {

ErrorWords ErrorWordsFor(ErrorCause cause) {
  switch (cause) {
    case ErrorCause::kRecordingMissing:
      return {"Reason.RecordingMissing", "%s does not exist"};
    case ErrorCause::kRecordingNotFile:
      return {"Reason.RecordingNotFile", "%s is not a file (a folder, pipe or device)"};
    case ErrorCause::kRecordingUnreadable:
      return {"Reason.RecordingUnreadable", "%s cannot be read: permission denied"};
    case ErrorCause::kRecordingReadFailed:
      return {"Reason.RecordingReadFailed", "reading %s failed"};
    case ErrorCause::kNotRecording:
      return {"Reason.NotRecording", "%s is not a recording: no video head found"};
    case ErrorCause::kNoUsableVideo:
      return {"Reason.NoUsableVideo", "%s holds no usable video"};
    case ErrorCause::kEncoderFailed:
      return {"Reason.EncoderFailed", "the audio of %s could not be encoded"};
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

std::string DescribeError(const ConvertError& error) {
  std::string line = FillPath(ErrorWordsFor(error.cause).english, error.path);
  std::string extra = !error.detail.empty() ? error.detail : CodeText(error.code);
  if (!extra.empty() && error.cause != ErrorCause::kCancelled) line += " (" + extra + ")";
  return line;
}

}  // namespace mirovex::core
