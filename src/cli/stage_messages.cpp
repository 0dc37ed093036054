/*
 * Puts the integer results of splitting, AAC encoding and muxing into words, without the
 * recording's name. Splitting and encoding have named codes; a mux result is 1, -1 or a code for
 * av_strerror. A value that none of them knows appears in the sentence as a number, so that it can
 * still be traced.
 */
#include "cli/stage_messages.h"

extern "C" {
#include <libavutil/error.h>
}

#include "pipeline/aac_encoder.h"
#include "pipeline/splitter.h"

namespace mirovex::cli {

std::string DescribeSplitResult(int result) {
  switch (result) {
    case kSplitOk:
      return "split";
    case kSplitRemoveFailedOrEmptyPayload:
      return "an audio block has no payload (it declares none, or the recording ends right "
             "after its header)";
    case kSplitAudioHeadCut:
      return "the recording ends inside an audio block header";
    case kSplitZeroAtEnd:
      return "the recording ends inside a start code";
    case kSplitPayloadTooLong:
      return "an audio block declares a payload longer than 4096 bytes";
    case kSplitCannotOpenRecording:
      return "the recording cannot be opened";
    case kSplitCannotOpenOutput:
      return "the intermediate files cannot be created";
    // The result carries no system error, so a full disk is only offered as a possible reason.
    case kSplitWriteFailed:
      return "writing the intermediate files failed (is the disk full?)";
    case kSplitReadFailed:
      return "reading the recording failed";
    default:
      return "splitting the recording failed (code " + std::to_string(result) + ")";
  }
}

std::string DescribeAacResult(int result) {
  switch (result) {
    case kAacOk:
      return "encoded";
    case kAacRemoveFailed:
      return "an old AAC file could not be replaced";
    case kAacCannotOpenAlaw:
      return "the audio taken from the recording cannot be read";
    case kAacCannotOpenOutput:
      return "the AAC file cannot be created";
    case kAacCannotOpenEncoder:
      return "the AAC encoder cannot be started";
    case kAacConfigRefused:
      return "the AAC encoder refused its settings";
    case kAacWriteFailed:
      return "writing the AAC file failed (is the disk full?)";
    case kAacReadFailed:
      return "reading the audio taken from the recording failed";
    default:
      return "encoding the audio failed (code " + std::to_string(result) + ")";
  }
}

std::string DescribeMuxResult(int result) {
  if (result == 1) return "muxed";
  // Tested before av_strerror, which on Linux would read -1 as EPERM and report a missing
  // permission.
  if (result == -1) return "writing the MP4 file failed";
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // The library's text is used only when it knows the code. Anything else keeps its number, also
  // 0, which is no success here: "writing the MP4 file failed (code 0)".
  if (result < 0 && av_strerror(result, text, sizeof text) == 0)
    return std::string("writing the MP4 file failed: ") + text;
  return "writing the MP4 file failed (code " + std::to_string(result) + ")";
}

}  // namespace mirovex::cli
