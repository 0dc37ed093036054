#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "batch/report.h"
#include "core/convert.h"

// How the MP4 of a recording is named.
enum class OutputNaming {
  kTimeStamp,       // "%Y-%m-%d-%H-%M-%S.mp4" after the conversion's start, -1, -2 when taken
  kAfterRecording,  // cam01.h264 -> cam01.mp4, cam01-1.mp4 when taken
};

// One conversion as the user asked for it.
struct JobRequest {
  std::string recording;     // as typed; blanks at both ends are not part of it
  std::string outputFolder;  // likewise
  OutputNaming naming = OutputNaming::kTimeStamp;
  // Set by the window to stop the run; may be null.
  const std::atomic<bool>* cancel = nullptr;
  // The indexes the window keeps of its recordings; may be null.
  mirovex::core::IndexStore* indexes = nullptr;
};

// What the conversion job tells its window.
class IJobWindow {
 public:
  virtual ~IJobWindow() = default;
  // Replaces the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // Shows a refusal or a failure in a modal message box; returns once it is dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
  // Shows the success text and the MP4 it wrote; the window may offer to open its
  // folder. Returns once dismissed.
  virtual void ShowSuccess(const std::string& text, const std::string& mp4Path) {
    ShowMessage(text + "\n" + mp4Path);
  }
  // Bytes of the recording scanned so far of its size; called on the job's thread.
  virtual void SetProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
};

// The conversion the job runs: ConvertRecording, or a stand-in in tests.
using Converter = std::function<mirovex::core::ConvertResult(const mirovex::core::ConvertRequest&,
                                                             mirovex::core::ConvertObserver*)>;

// The join the list runs: JoinRecordings, or a stand-in in tests.
using Joiner = std::function<mirovex::core::ConvertResult(const mirovex::core::JoinRequest&,
                                                          mirovex::core::ConvertObserver*)>;

struct JobOptions {
  Converter convert = [](const mirovex::core::ConvertRequest& request,
                         mirovex::core::ConvertObserver* observer) {
    return mirovex::core::ConvertRecording(request, observer);
  };
  Joiner join = [](const mirovex::core::JoinRequest& request,
                   mirovex::core::ConvertObserver* observer) {
    return mirovex::core::JoinRecordings(request, observer);
  };
  // The clock that names the MP4.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

// One conversion of the request's recording into an MP4 file in its folder. Reports
// each phase on the status line and the outcome in a message box: the first line by
// the failing stage, the second saying what went wrong with which file; after a
// failure the status line keeps it. A stopped run ends with the stopped status and no
// message. Every text but the empty status at the start is a language key looked up
// as it is shown. Runs synchronously; the window's operations are called on the
// caller's thread.
void RunConversionJob(const JobRequest& request, IJobWindow& window,
                      const JobOptions& options = {});

// The success message in the current language: "finished", then a line for each
// thing the conversion left out or added (damaged spots, silence, pictures) and for
// a recording that changed while it was read.
std::string SuccessMessage(const mirovex::core::ConvertSummary& summary);

// The language file's key for the words of a damaged spot's kind; they may hold one
// "%1", which stands for the number that kind tells (bytes declared, pictures, MiB).
std::string_view DamageKey(mirovex::core::DamageKind kind);

// What a damaged spot is and what became of it, in the current language.
std::string DamageWords(const mirovex::core::DamagedSpot& spot);

// The language file's key for a cause's sentence; the sentence may hold one "%s",
// which stands for ConvertError::path.
std::string_view ErrorKey(mirovex::core::ErrorCause cause);

// The language file's key for what the core knows beyond the cause; empty for kNone.
std::string_view DetailKey(mirovex::core::ErrorDetail detail);

// The two lines of a failure message in the current language; the second says what
// went wrong, with what the core knows beyond that (the detail, the byte) after it.
std::string FailureMessage(const mirovex::core::ConvertError& error);

// The two lines of the failure of a batch's item (a row, or a join of rows).
std::string ReportFailureMessage(const mirovex::batch::ItemReport& report);

// Only the space character counts as a blank; tabs are part of the text.
std::string TrimBlanks(const std::string& text);
