#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "core/convert.h"

// Control ids the job reads.
inline constexpr int IDC_VIDEO_PATH = 1000;
inline constexpr int IDC_OUT_PATH = 1003;

// What the conversion job needs from its window.
class IJobWindow {
 public:
  virtual ~IJobWindow() = default;
  // Commits pending edits and returns the text of field `id`.
  virtual std::string GetFieldText(int id) = 0;
  // Replaces the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // Shows `text` in a modal message box and returns once it is dismissed.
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

struct JobOptions {
  Converter convert = [](const mirovex::core::ConvertRequest& request,
                         mirovex::core::ConvertObserver* observer) {
    return mirovex::core::ConvertRecording(request, observer);
  };
  // The clock that names the MP4.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  // Set by the window to stop the run; may be null.
  const std::atomic<bool>* cancel = nullptr;
};

// One conversion from the window's two fields to an MP4 file in the output folder,
// named after the start time. Reports each phase on the status line and the outcome
// in a message box: the first line by the failing stage, the second saying what went
// wrong with which file. A stopped run ends with the stopped status and no message.
// Every text but the empty status at the start is a language key looked up as it is
// shown. Runs synchronously; the window's operations are called on the caller's thread.
void RunConversionJob(IJobWindow& window, const JobOptions& options = {});

// The success message in the current language: "finished", then a line for each
// thing the conversion left out or added (damaged spots, silence, pictures) and for
// a recording that changed while it was read.
std::string SuccessMessage(const mirovex::core::ConvertSummary& summary);

// The two lines of a failure message in the current language.
std::string FailureMessage(const mirovex::core::ConvertError& error);
