/*
 * Puts the core's error causes and details into words: English phrases for people and fixed
 * hyphenated names for scripts. The four lookups are plain switches that return views of string
 * literals, so a result stays valid as long as the program runs. DescribeError builds on the two
 * English ones: it fills the path into the cause's sentence and adds one pair of parentheses with
 * whatever else the error knows.
 */
#include "cli/error_words.h"

namespace mirovex::cli {

using core::ErrorCause;

// The switch has no default, so a compiler that checks enum switches can point out a cause that
// was added without a sentence. Sentences end without a full stop because DescribeError may append
// parentheses to them.
std::string_view EnglishFor(ErrorCause cause) {
  switch (cause) {
    case ErrorCause::kRecordingMissing:
      return "%s: no such file";
    case ErrorCause::kRecordingNotFile:
      return "%s: not a regular file (a folder, pipe or device)";
    case ErrorCause::kRecordingUnreadable:
      return "%s: permission denied";
    case ErrorCause::kRecordingReadFailed:
      return "%s: read error";
    case ErrorCause::kNotRecording:
      return "%s: not a recording: no video head found";
    case ErrorCause::kNoUsableVideo:
      return "%s: no usable video in the recording";
    case ErrorCause::kPictureUndecodable:
      return "%s: the video cannot be decoded (its first picture does not decode)";
    case ErrorCause::kEncoderFailed:
      return "%s: the audio could not be encoded";
    case ErrorCause::kFolderMissing:
      return "the folder %s does not exist";
    case ErrorCause::kNotFolder:
      return "%s is not a folder";
    case ErrorCause::kFolderNotWritable:
      return "the folder %s cannot be written (read-only or no permission)";
    case ErrorCause::kDiskFull:
      return "the disk holding %s is full";
    case ErrorCause::kOutputExists:
      return "%s already exists";
    case ErrorCause::kOutputIsRecording:
      return "%s is the recording itself";
    case ErrorCause::kWriteFailed:
      return "writing %s failed";
    case ErrorCause::kMuxFailed:
      return "the MP4 file %s could not be made";
    // The only sentence here without a "%s", so a caller can't count on the path appearing in the
    // line.
    case ErrorCause::kCancelled:
      return "the conversion was stopped";
    case ErrorCause::kRangeEmpty:
      return "%s: no picture in the time range asked for";
    case ErrorCause::kJoinCodecDiffers:
      return "%s cannot be joined: its codec differs from the first";
    case ErrorCause::kJoinSizeDiffers:
      return "%s cannot be joined: its picture size differs from the first";
    case ErrorCause::kJoinSetsDiffer:
      return "%s cannot be joined: its stream settings differ from the first";
  }
  // Reached only by a value that matches no case, such as a number cast to the enum. It keeps a
  // "%s" so that the line can still name the path.
  return "something went wrong with %s";
}

// The names are spelled out, not derived from the enumerators: kNotRecording gives
// "not-a-recording" and kJoinSetsDiffer gives "join-settings-differ". A sentence in EnglishFor can
// be reworded freely, but a script that compares these names breaks when one changes.
std::string_view CauseName(ErrorCause cause) {
  switch (cause) {
    case ErrorCause::kRecordingMissing:
      return "recording-missing";
    case ErrorCause::kRecordingNotFile:
      return "recording-not-a-file";
    case ErrorCause::kRecordingUnreadable:
      return "recording-unreadable";
    case ErrorCause::kRecordingReadFailed:
      return "recording-read-failed";
    case ErrorCause::kNotRecording:
      return "not-a-recording";
    case ErrorCause::kNoUsableVideo:
      return "no-usable-video";
    case ErrorCause::kPictureUndecodable:
      return "picture-undecodable";
    case ErrorCause::kEncoderFailed:
      return "encoder-failed";
    case ErrorCause::kFolderMissing:
      return "folder-missing";
    case ErrorCause::kNotFolder:
      return "not-a-folder";
    case ErrorCause::kFolderNotWritable:
      return "folder-not-writable";
    case ErrorCause::kDiskFull:
      return "disk-full";
    case ErrorCause::kOutputExists:
      return "output-exists";
    case ErrorCause::kOutputIsRecording:
      return "output-is-recording";
    case ErrorCause::kWriteFailed:
      return "write-failed";
    case ErrorCause::kMuxFailed:
      return "mux-failed";
    case ErrorCause::kCancelled:
      return "cancelled";
    case ErrorCause::kRangeEmpty:
      return "range-empty";
    case ErrorCause::kJoinCodecDiffers:
      return "join-codec-differs";
    case ErrorCause::kJoinSizeDiffers:
      return "join-size-differs";
    case ErrorCause::kJoinSetsDiffer:
      return "join-settings-differ";
  }
  // Unlike DetailName, this lookup has no empty result: a value without a case still gives a
  // script a word to read.
  return "unknown";
}

// These phrases hold no "%s", since they go into the parentheses behind a sentence that already
// has the path. DescribeError doesn't pass them through FillPath.
std::string_view EnglishFor(core::ErrorDetail detail) {
  using core::ErrorDetail;
  switch (detail) {
    case ErrorDetail::kNone:
      return {};
    case ErrorDetail::kNoPicture:
      return "no picture";
    case ErrorDetail::kNoStartablePicture:
      return "no picture a decoder can start from";
    case ErrorDetail::kNoCleanPicture:
      return "every picture a decoder could start from decodes only with errors";
    case ErrorDetail::kNoParameterSets:
      return "no parameter sets";
    case ErrorDetail::kNoPictureSize:
      return "the first picture gives no size";
    case ErrorDetail::kSetsUnfitForMp4:
      return "parameter sets an MP4 cannot hold";
    case ErrorDetail::kChangedSinceIndexed:
      return "the recording changed while it was converted";
    case ErrorDetail::kAudioHeadEmpty:
      return "an audio head declares no payload";
    case ErrorDetail::kAudioHeadTooLong:
      // The number is plain text, not taken from a constant, so it has to be changed by hand
      // together with the limit it quotes.
      return "an audio head declares more than 4096 bytes";
  }
  return {};
}

// Has the same cases as EnglishFor for details; a new detail needs an entry in both, or it gives
// the empty text here just as kNone does.
std::string_view DetailName(core::ErrorDetail detail) {
  using core::ErrorDetail;
  switch (detail) {
    case ErrorDetail::kNone:
      return {};
    case ErrorDetail::kNoPicture:
      return "no-picture";
    case ErrorDetail::kNoStartablePicture:
      return "no-startable-picture";
    case ErrorDetail::kNoCleanPicture:
      return "no-clean-picture";
    case ErrorDetail::kNoParameterSets:
      return "no-parameter-sets";
    case ErrorDetail::kNoPictureSize:
      return "no-picture-size";
    case ErrorDetail::kSetsUnfitForMp4:
      return "parameter-sets-unfit-for-mp4";
    case ErrorDetail::kChangedSinceIndexed:
      return "recording-changed";
    case ErrorDetail::kAudioHeadEmpty:
      return "audio-head-empty";
    case ErrorDetail::kAudioHeadTooLong:
      return "audio-head-too-long";
  }
  return {};
}

namespace {

// Causes whose sentence already says all the code would: adding "(No such file or
// directory)" after "no such file" only repeats it.
bool CodeAddsNothing(ErrorCause cause) {
  // Causes not listed, such as kWriteFailed or kFolderNotWritable, can come from several system
  // errors, so there the code's text tells the reader more. A new cause falls to the default and
  // shows its code until it is listed here.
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

// For example, kNoUsableVideo for cam01.h264 with kNoParameterSets at byte 512 gives "cam01.h264:
// no usable video in the recording (no parameter sets, near byte 512)". Without the detail the
// parentheses read "(at byte 512)", and with neither detail, byte nor code the sentence stands
// alone.
std::string DescribeError(const core::ConvertError& error) {
  std::string line = FillPath(EnglishFor(error.cause), error.path);
  std::string extra(EnglishFor(error.detail));
  // Tests whether a position is present, not its value, so byte 0 is reported too.
  if (error.atByte)
    extra += (extra.empty() ? "at byte " : ", near byte ") + std::to_string(*error.atByte);
  // The system code is the last resort: it is used only when neither a detail nor a byte has
  // filled `extra`, and when its text adds something to the sentence.
  if (extra.empty() && error.code && !CodeAddsNothing(error.cause)) extra = error.code.message();
  if (!extra.empty()) line += " (" + extra + ")";
  return line;
}

}  // namespace mirovex::cli
