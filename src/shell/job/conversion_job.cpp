/*
 * Takes one conversion from the typed paths to the closing message, and words failures for the
 * single run and the list alike. RunConversionJob checks for blank fields, then the recording and
 * the folder, and hands a request to options.convert, with JobObserver passing phases and progress
 * to the window. FailureMessage builds its text from a first line, the reason for the cause and
 * optional notes on detail and position; ReportFailureMessage brings a batch report into that same
 * path. A text lookup may give back the bare key name, so the code that fills in values copes with
 * texts that have no place for them.
 */
#include "shell/job/conversion_job.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "batch/paths.h"
#include "core/error.h"
#include "core/files/partial_files.h"
#include "core/files/preflight.h"
#include "core/video/access_units.h"
#include "lang/multi_language.h"

namespace core = mirovex::core;

namespace {

bool DebugOutput() {
  const char* value = std::getenv("MIROVEX_DEBUG");
  return value != nullptr && *value != '\0';
}

// Turns the core's phases into status lines and passes progress on.
class JobObserver : public core::ConvertObserver {
 public:
  explicit JobObserver(IJobWindow& window) : m_window(window), m_bDebug(DebugOutput()) {}

  void OnPhase(core::Phase phase) override {
    switch (phase) {
      case core::Phase::kScanning:
        break;  // told by the job as it starts the pass
      case core::Phase::kFinishingAudio:
        Status("Translate.TranslateAudio");
        break;
      case core::Phase::kWritingIndex:
        Status("Translate.CreateVideo");
        break;
    }
  }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    m_window.SetProgress(done, total);
  }
  void OnDiagnostic(std::string_view line) override {
    // A string_view need not end in a zero byte, so the length is given as the precision, which
    // printf expects as an int.
    if (m_bDebug) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }

 private:
  void Status(const char* key) { m_window.SetStatus(CMultiLanguage::GetString(key)); }

  IJobWindow& m_window;
  bool m_bDebug;
};

}  // namespace

namespace {
using mirovex::batch::FillPath;

// Brings its own leading line break, so SuccessMessage can append lines without knowing whether
// others came before.
std::string Line(const char* key, const std::string& value) {
  return "\n" + FillPath(CMultiLanguage::GetString(key), value);
}

// Milliseconds as seconds with one decimal, as "2.0".
std::string Seconds(std::int64_t ms) {
  // Adding 50 rounds to the nearest tenth: 1950 gives 20 and "2.0", 1949 gives 19 and "1.9".
  // Expects no negative value; SuccessMessage calls it only for amounts above 0.
  const std::int64_t tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}
}  // namespace

std::string SuccessMessage(const core::ConvertSummary& summary) {
  std::string text = CMultiLanguage::GetString("Translate.TranslateSuccess");
  if (summary.damagedSpots > 0)
    text += Line("Outcome.DamagedSpots", std::to_string(summary.damagedSpots));
  if (summary.silenceAddedMs > 0)
    text += Line("Outcome.SilenceAdded", Seconds(summary.silenceAddedMs));
  if (summary.picturesLeftOut > 0)
    text += Line("Outcome.PicturesLeftOut", std::to_string(summary.picturesLeftOut));
  if (summary.recordingShrank) text += "\n" + CMultiLanguage::GetString("Outcome.RecordingShrank");
  return text;
}

// Takes off spaces only, not tabs or line breaks. "  a b " has its first other character at 2 and
// its last at 4, so 3 characters remain: "a b".
std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// There is no default label, so a compiler can warn when a new kind has no key; the return after
// the switch serves values without a case.
std::string_view DamageKey(core::DamageKind kind) {
  using core::DamageKind;
  switch (kind) {
    case DamageKind::kJunkBeforeStream:
      return "Damage.JunkBeforeStream";
    case DamageKind::kBadNalUnit:
      return "Damage.BadNalUnit";
    case DamageKind::kBadParameterSet:
      return "Damage.BadParameterSet";
    case DamageKind::kPictureWithoutSlice:
      return "Damage.PictureWithoutSlice";
    case DamageKind::kZeroRun:
      return "Damage.ZeroRun";
    case DamageKind::kOversizedPicture:
      return "Damage.OversizedPicture";
    case DamageKind::kBadAudioHead:
      return "Damage.BadAudioHead";
    case DamageKind::kBeforeFirstRandomAccess:
      return "Damage.BeforeFirstRandomAccess";
  }
  return "Damage.Unknown";
}

std::string DamageWords(const core::DamagedSpot& spot) {
  std::uint64_t number = spot.count;
  // This text states the size limit in MiB instead of a count; the shift by 20 divides by 1048576,
  // so a limit of 8388608 bytes would read 8.
  if (spot.kind == core::DamageKind::kOversizedPicture) number = core::kMaxPictureBytes >> 20;
  // In a join the pictures after them follow the recording before, not their own time.
  const std::string key = spot.followsPartBefore ? "Damage.BeforeFirstRandomAccessInJoin"
                                                 : std::string(DamageKey(spot.kind));
  std::string text = CMultiLanguage::GetString(key);
  if (const auto at = text.find("%1"); at != std::string::npos)
    text.replace(at, 2, std::to_string(number));
  return text;
}

std::string_view ErrorKey(core::ErrorCause cause) {
  using core::ErrorCause;
  switch (cause) {
    case ErrorCause::kRecordingMissing:
      return "Reason.RecordingMissing";
    case ErrorCause::kRecordingNotFile:
      return "Reason.RecordingNotFile";
    case ErrorCause::kRecordingUnreadable:
      return "Reason.RecordingUnreadable";
    case ErrorCause::kRecordingReadFailed:
      return "Reason.RecordingReadFailed";
    case ErrorCause::kNotRecording:
      return "Reason.NotRecording";
    case ErrorCause::kNoUsableVideo:
      return "Reason.NoUsableVideo";
    case ErrorCause::kPictureUndecodable:
      return "Reason.PictureUndecodable";
    case ErrorCause::kEncoderFailed:
      return "Reason.EncoderFailed";
    case ErrorCause::kFolderMissing:
      return "Reason.FolderMissing";
    case ErrorCause::kNotFolder:
      return "Reason.NotFolder";
    case ErrorCause::kFolderNotWritable:
      return "Reason.FolderNotWritable";
    case ErrorCause::kDiskFull:
      return "Reason.DiskFull";
    case ErrorCause::kOutputExists:
      return "Reason.OutputExists";
    case ErrorCause::kOutputIsRecording:
      return "Reason.OutputIsRecording";
    case ErrorCause::kWriteFailed:
      return "Reason.WriteFailed";
    case ErrorCause::kMuxFailed:
      return "Reason.MuxFailed";
    case ErrorCause::kCancelled:
      return "Reason.Cancelled";
    case ErrorCause::kRangeEmpty:
      return "Reason.RangeEmpty";
    case ErrorCause::kJoinCodecDiffers:
      return "Reason.JoinCodecDiffers";
    case ErrorCause::kJoinSizeDiffers:
      return "Reason.JoinSizeDiffers";
    case ErrorCause::kJoinSetsDiffer:
      return "Reason.JoinSetsDiffer";
  }
  return "Reason.Unknown";
}

std::string_view DetailKey(core::ErrorDetail detail) {
  using core::ErrorDetail;
  switch (detail) {
    case ErrorDetail::kNone:
      return {};
    case ErrorDetail::kNoPicture:
      return "Detail.NoPicture";
    case ErrorDetail::kNoStartablePicture:
      return "Detail.NoStartablePicture";
    case ErrorDetail::kNoCleanPicture:
      return "Detail.NoCleanPicture";
    case ErrorDetail::kNoParameterSets:
      return "Detail.NoParameterSets";
    case ErrorDetail::kNoPictureSize:
      return "Detail.NoPictureSize";
    case ErrorDetail::kSetsUnfitForMp4:
      return "Detail.SetsUnfitForMp4";
    case ErrorDetail::kChangedSinceIndexed:
      return "Detail.ChangedSinceIndexed";
    case ErrorDetail::kAudioHeadEmpty:
      return "Detail.AudioHeadEmpty";
    case ErrorDetail::kAudioHeadTooLong:
      return "Detail.AudioHeadTooLong";
  }
  return {};
}

namespace {

// Replaces %1, %2 in one pass: a path filled in first may hold a "%2" of its own.
std::string FillMarks(const std::string& text, const std::vector<std::string>& values) {
  std::string filled;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character below '0' gives a negative difference that wraps to a huge number and fails the
    // range test, as does a digit past the last value; a '%' at the very end gives 0. In these
    // cases the '%' is copied unchanged.
    const std::size_t mark = i + 1 < text.size() ? static_cast<std::size_t>(text[i + 1] - '0') : 0;
    if (text[i] == '%' && mark >= 1 && mark <= values.size()) {
      // With the values "a%2" and "b", the text "%1 (%2)" becomes "a%2 (b)": inserted text is not
      // read again.
      filled += values[mark - 1];
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}

// Whether `text` has a place for each of `count` values: the key-name fallback has none.
bool HasMarks(const std::string& text, std::size_t count) {
  for (std::size_t i = 1; i <= count; ++i)
    if (text.find("%" + std::to_string(i)) == std::string::npos) return false;
  return true;
}

// The reason with the error's detail and byte after it, as the language puts a note
// into a sentence: "... holds no usable video (no picture ..., at byte 1234)."
std::string WithDetail(std::string reason, const core::ConvertError& error) {
  // Holds at most two notes, the detail first and the byte second; that order decides which of
  // them fills %1 and %2 in "Detail.Both".
  std::vector<std::string> notes;
  if (const std::string_view key = DetailKey(error.detail); !key.empty())
    notes.push_back(CMultiLanguage::GetString(std::string(key)));
  // Tests whether a position is present, not its value, so byte 0 is reported too.
  if (error.atByte) {
    const std::string at = CMultiLanguage::GetString("Detail.AtByte");
    const std::string byte = std::to_string(*error.atByte);
    notes.push_back(at.find("%s") != std::string::npos ? FillPath(at, byte) : at + " " + byte);
  }
  if (notes.empty()) return reason;
  std::string note = notes.front();
  if (notes.size() > 1) {
    const std::string both = CMultiLanguage::GetString("Detail.Both");
    note = HasMarks(both, 2) ? FillMarks(both, notes) : notes[0] + ", " + notes[1];
  }
  const std::string frame = CMultiLanguage::GetString("Detail.Note");
  // This fallback comes before the full stop is cut off: with no frame to end the sentence, the
  // reason keeps its own.
  if (!HasMarks(frame, 2)) return reason + " (" + note + ")";
  // The frame ends the sentence itself, in its language (a full stop, a Chinese one).
  for (const std::string_view stop : {".", "\u3002"}) {
    if (reason.ends_with(stop)) {
      // Cuts by the length of the stop, as the Chinese one takes several bytes in UTF-8; the break
      // lets at most one stop go.
      reason.resize(reason.size() - stop.size());
      break;
    }
  }
  return FillMarks(frame, {reason, note});
}

// The first line of a failure message: by the failing stage, but a join refused or an
// empty part is no unreadable recording.
std::string FirstLine(const core::ConvertError& error) {
  // The cause is tested before the stage because these causes need their own line whichever stage
  // reports them.
  switch (error.cause) {
    case core::ErrorCause::kJoinCodecDiffers:
    case core::ErrorCause::kJoinSizeDiffers:
    case core::ErrorCause::kJoinSetsDiffer:
      return CMultiLanguage::GetString("Translate.JoinFailed");
    case core::ErrorCause::kRangeEmpty:
      return CMultiLanguage::GetString("Translate.TranslateFail");
    default:
      break;
  }
  switch (error.stage) {
    case core::ErrorStage::kRecording:
      return CMultiLanguage::GetString("Translate.AnalyFail");
    case core::ErrorStage::kAudio:
      return CMultiLanguage::GetString("Translate.AudioNotSupport");
    case core::ErrorStage::kMp4:
      return CMultiLanguage::GetString("Translate.TranslateFail") + ": " +
             std::to_string(core::LibavForm(error.code));
  }
  // A stage without a case above gives an empty first line, and FailureMessage then starts with
  // the line break.
  return {};
}

}  // namespace

std::string ReportFailureMessage(const mirovex::batch::ItemReport& report) {
  using mirovex::batch::Refusal;
  // This refusal is read before the error, so its text does not depend on an error being present.
  if (report.refusal == Refusal::kRepeatedInJoin)
    return CMultiLanguage::GetString("Translate.JoinFailed") + "\n" +
           FillPath(CMultiLanguage::GetString("Reason.JoinRepeated"), report.conflict);
  if (!report.error) return CMultiLanguage::GetString("Translate.TranslateFail");
  core::ConvertError error = *report.error;
  // The joined time line is what holds no picture: name every recording of it.
  if (report.joined && error.cause == core::ErrorCause::kRangeEmpty) {
    std::string names;
    for (const std::string& recording : report.recordings)
      names += (names.empty() ? "" : ", ") + recording;
    error.path = names;
  }
  return FailureMessage(error);
}

std::string FailureMessage(const core::ConvertError& error) {
  const std::string first = FirstLine(error);
  // An error without a path adds nothing to a text that has no %s; the reason then stands alone.
  std::string reason = CMultiLanguage::GetString(std::string(ErrorKey(error.cause)));
  // A text without a place for the path (the key-name fallback) still names the file.
  if (reason.find("%s") != std::string::npos)
    reason = FillPath(reason, error.path);
  else if (!error.path.empty())
    reason += ": " + error.path;
  return first + "\n" + WithDetail(std::move(reason), error);
}

// Returns once the conversion has ended, by one of three ways: refused or failed with a message,
// stopped with just a status line, or done with ShowSuccess.
void RunConversionJob(const JobRequest& job, IJobWindow& window, const JobOptions& options) {
  const auto status = [&window](const char* key) {
    window.SetStatus(CMultiLanguage::GetString(key));
  };
  const auto stopped = [&] { status("Translate.Stopped"); };
  // The status line keeps what went wrong until the next run.
  const auto refuse = [&](const std::string& message) {
    window.ShowMessage(message);
    window.SetStatus(message);
  };
  const auto fail = [&](const core::ConvertError& error) {
    // A stop that was asked for is no failure, so it sets the status and shows no message.
    if (error.cause == core::ErrorCause::kCancelled) return stopped();
    refuse(FailureMessage(error));
  };
  const auto cancelled = [&] { return job.cancel != nullptr && job.cancel->load(); };

  window.SetStatus("");
  const std::string strVideoPath = TrimBlanks(job.recording);
  const std::string strOutPath = TrimBlanks(job.outputFolder);
  // Taken before the checks and the reading, so a time-stamp name tells when the run began, not
  // when it ended.
  const std::time_t tm = options.now();

  if (strVideoPath.empty()) return refuse(CMultiLanguage::GetString("Translate.NoVideoFile"));
  if (strOutPath.empty()) return refuse(CMultiLanguage::GetString("Translate.NoPath"));

  // A wrong path is told at once, not after the recording has been read.
  core::ConvertRequest request;
  request.recording = core::ExpandHome(strVideoPath);
  // Hands the stop flag on, as this function does not look at it again once convert has begun.
  request.cancel = job.cancel;
  request.indexes = job.indexes;
  const std::string folder = core::ExpandHome(strOutPath);
  if (job.naming == OutputNaming::kAfterRecording) {
    request.naming = core::Naming::kExactPath;
    // Settles the whole file path here; the other branch gives a folder and a time and leaves the
    // name to the core.
    request.output = mirovex::batch::Mp4PathAfterRecording(folder, request.recording);
  } else {
    request.naming = core::Naming::kTimeStampInFolder;
    request.output = folder;
    request.nameTime = tm;
  }
  if (auto ok = core::CheckRecording(request.recording); !ok) return fail(ok.error());
  if (auto ok = core::CheckOutputFolder(folder); !ok) return fail(ok.error());
  // What a killed earlier run left half written in this folder goes now.
  core::RemoveStalePartials(folder);

  status("Translate.StartTranslate");
  // Catches a stop asked for during the checks, before the conversion starts.
  if (cancelled()) return stopped();

  status("Translate.TranslateData");
  JobObserver observer(window);
  // The observer lives on this stack, so convert must make its last call to it before it returns.
  const core::ConvertResult result = options.convert(request, &observer);
  if (!result) return fail(result.error());
  window.ShowSuccess(SuccessMessage(*result), result->mp4Path);
  status("Translate.TranslateOver");
}
