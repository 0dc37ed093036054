// The command line's one line for an error: the cause's sentence, then what the detail,
// the byte and the system's code add, never a repetition of the sentence.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "cli/error_words.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::cli {
namespace {

using core::ConvertError;
using core::ErrorCause;
using core::ErrorDetail;
using core::ErrorStage;

struct WordsCase {
  // The label becomes the last part of the generated test's name, so it must be unique in kCases
  // and hold only letters, digits and underscores.
  const char* label;
  ConvertError error;
  std::string line;
};

// GoogleTest finds this by argument-dependent lookup, and a failing case is then printed by its
// label instead of as a dump of the struct.
void PrintTo(const WordsCase& c, std::ostream* os) {
  *os << c.label;
}

class ErrorWords : public ::testing::TestWithParam<WordsCase> {};

// The whole line is compared, so the file name, the punctuation and the order of the parts count
// as much as the words.
TEST_P(ErrorWords, OneLineNamingTheFile) {
  EXPECT_EQ(DescribeError(GetParam().error), GetParam().line);
}

// Fields left out at the end of a row take their defaults, which is how a row says "no detail" or
// "no byte". The three rows with EIO show the precedence: its text appears only where there is
// neither a detail nor a byte.
const WordsCase kCases[] = {
    {"detail_only",
     {ErrorStage::kRecording, ErrorCause::kNoUsableVideo, core::LibavError(AVERROR_INVALIDDATA),
      "cam.h264", ErrorDetail::kNoParameterSets},
     "cam.h264: no usable video in the recording (no parameter sets)"},
    {"detail_and_byte",
     {ErrorStage::kRecording, ErrorCause::kRecordingReadFailed,
      core::LibavError(AVERROR_INVALIDDATA), "cam.h264", ErrorDetail::kAudioHeadEmpty, 4096},
     "cam.h264: read error (an audio head declares no payload, near byte 4096)"},
    {"byte_then_no_code",
     {ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, core::SystemError(EIO), "cam.h264",
      ErrorDetail::kNone, 1048576},
     "cam.h264: read error (at byte 1048576)"},
    {"code_when_nothing_else",
     {ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, core::SystemError(EIO), "cam.h264"},
     "cam.h264: read error (Input/output error)"},
    {"code_that_repeats_the_sentence_is_left_out",
     {ErrorStage::kRecording, ErrorCause::kRecordingMissing, core::SystemError(ENOENT), "cam.h264"},
     "cam.h264: no such file"},
    {"changed_recording",
     {ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, core::SystemError(EIO), "cam.h264",
      ErrorDetail::kChangedSinceIndexed},
     "cam.h264: read error (the recording changed while it was converted)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ErrorWords, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WordsCase>& info) {
                           return std::string(info.param.label);
                         });

// Every detail has its words and its name for scripts; only kNone has neither.
TEST(ErrorWords, EveryDetailIsSaid) {
  // The bounds are the first and last enumerators, so a detail added after kAudioHeadTooLong is
  // tested only once the upper bound moves to it.
  for (int i = static_cast<int>(ErrorDetail::kNone);
       i <= static_cast<int>(ErrorDetail::kAudioHeadTooLong); ++i) {
    const auto detail = static_cast<ErrorDetail>(i);
    const bool none = detail == ErrorDetail::kNone;
    // Comparing emptiness with `none` checks both directions: kNone must give empty text, and a
    // real detail must not.
    EXPECT_EQ(EnglishFor(detail).empty(), none) << i;
    EXPECT_EQ(DetailName(detail).empty(), none) << i;
  }
}

}  // namespace
}  // namespace mirovex::cli
