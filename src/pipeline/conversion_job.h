#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "pipeline/progress.h"

// Control ids the job reads.
inline constexpr int IDC_VIDEO_PATH = 1000;
inline constexpr int IDC_OUT_PATH = 1003;

// The three things the conversion job needs from its window.
class IJobWindow {
 public:
  virtual ~IJobWindow() = default;
  // Commits pending edits and returns the text of field `id`.
  virtual std::string GetFieldText(int id) = 0;
  // Replaces the status line.
  virtual void SetStatus(const std::string& text) = 0;
  // Shows `text` in a modal message box and returns once it is dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
  // How far the running stage is (see ProgressFn); called on the job's thread.
  virtual void SetProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
};

// The stages the job runs, replaceable so tests can watch what each receives.
// All three must be set.
struct JobStages {
  std::function<int(const std::string& strPath, const std::string& strAudioOut,
                    const std::string& strVideoOut, int* nVideoFps, const ProgressFn&)>
      split;
  std::function<int(const std::string& alawPath, const std::string& aacPath, const ProgressFn&)>
      encode;
  std::function<int(const std::string& videoPath, const std::string& audioPath,
                    const std::string& outFolder, int* nVideoFps, const ProgressFn&)>
      mux;
};

// SplitRecording, EncodeAacFile (1 ms pause) and MuxMp4.
JobStages DefaultJobStages();

// The folder for the AAC intermediate: the program's folder, or the user's cache
// folder when the program's folder cannot be written. Never ends in '/'.
std::string ProgramFolder();

// The folder of the running executable (from /proc/self/exe), without a trailing
// '/'; empty when it cannot be found or is the root folder.
std::string ExecutableFolder();

// `exeFolder` when it names a folder this process may write to; otherwise
// "$XDG_CACHE_HOME/mirovex" (an absolute XDG_CACHE_HOME only), else ".cache/mirovex"
// in the home folder ($HOME, else the user database), created with its parents when
// missing. Falls back to `exeFolder` (or ".") when no home folder is known.
std::string WritableProgramFolder(const std::string& exeFolder);

// What the job takes from its surroundings besides the window: the folder for the
// AAC file and the clock that names it. Replaceable for tests.
struct JobEnvironment {
  std::function<std::string()> programFolder = ProgramFolder;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

// One conversion from the window's two fields to an MP4 file in the output folder,
// with its status texts, message boxes and clean-up. The AAC intermediate is named
// after the start time, in the program folder; when another job holds that name,
// "-1", "-2", ... go before its ".acc". Every status and message text but the empty
// status at the start is a language key looked up as it is shown.
// Runs synchronously; the window's operations are called on the caller's thread.
void RunConversionJob(IJobWindow& window, const JobStages& stages = DefaultJobStages());
void RunConversionJob(IJobWindow& window, const JobStages& stages,
                      const JobEnvironment& environment);

// The recording's extension as the video temp name takes it: the text after the
// last '.' of the file name (the last '/'-separated component); empty without one.
std::string RecordingExtension(const std::string& strVideoPath);
