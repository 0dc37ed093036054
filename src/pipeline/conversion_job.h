#pragma once

#include <cstdint>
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
  // How far the running stage is; optional.
  virtual void SetProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
};

// The stages the job runs, replaceable so tests can watch what each receives.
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

// One conversion from the window's two fields to an MP4 file in the output folder,
// with its status texts, message boxes and clean-up.
void RunConversionJob(IJobWindow& window, const JobStages& stages = DefaultJobStages());

// The folder for the AAC intermediate: the program's folder, or the user's cache
// folder when the program's folder cannot be written.
std::string ProgramFolder();
