/*
 * Sets up the surroundings in which tests run a conversion job: a temporary working directory, a
 * language file or none, a fixed clock, and fake split, encode and mux stages. The window, the
 * stages and the clock append to one log owned by JobTest, so the order of events can be compared
 * as a single list. A test adjusts the stages and window fields, calls Run, and then compares the
 * log with Expected, the recorded calls and the files left on disk.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_job_window.h"
#include "job_test_support.h"
#include "lang/multi_language.h"
#include "pipeline/conversion_job.h"

namespace mirovex::testing {

// 2019-03-04 05:06:07 UTC.
inline constexpr std::time_t kStartTime = 1551675967;
// This is kStartTime written out in UTC, so the two constants must change together.
inline constexpr char kAacName[] = "prog/2019-03-04-05-06-07.acc";

// The same table fills the language file and expands the expected lines, so both sides of a
// comparison stay in step.
inline const std::map<std::string, std::string> kEnglishTexts = {
    {"Translate.NoVideoFile", "Please choose a recording."},
    {"Translate.NoPath", "Please choose an output folder."},
    {"Translate.StartTranslate", "Starting"},
    {"Translate.TranslateData", "Reading the recording..."},
    {"Translate.AnalyFail", "The recording could not be read."},
    {"Translate.TranslateAudio", "Converting the audio..."},
    {"Translate.AudioNotSupport", "The audio could not be converted."},
    {"Translate.CreateVideo", "Writing the MP4 file..."},
    {"Translate.TranslateSuccess", "Conversion finished."},
    {"Translate.TranslateFail", "Conversion failed"},
    {"Translate.TranslateOver", "Done"},
};

enum class Texts { kNoLanguageFile, kEnglish };

inline std::string TextsName(Texts texts) {
  return texts == Texts::kEnglish ? "English" : "NoLanguageFile";
}

// GoogleTest finds this by argument-dependent lookup and uses it to print parameter values.
inline void PrintTo(Texts texts, std::ostream* os) {
  *os << TextsName(texts);
}

// The path is relative, so the scratch folder must already be the working directory.
inline void WriteEnglishFile(const std::map<std::string, std::string>& texts) {
  std::string ini = "[String]\n";
  for (const auto& [key, text] : texts) ini += key + "=" + text + "\n";
  WriteTextFile("Language/English.lang", ini);
}

// Replaces each "{key}" in `line` by the text the user should see for the key.
inline std::string Expand(std::string line, Texts texts) {
  // For example, "status: {Translate.TranslateOver}" becomes "status: Done" in English and
  // "status: TranslateOver" without a language file. In English a key absent from the table
  // throws.
  for (auto open = line.find('{'); open != std::string::npos; open = line.find('{', open)) {
    const auto close = line.find('}', open);
    const std::string key = line.substr(open + 1, close - open - 1);
    const std::string text =
        texts == Texts::kEnglish ? kEnglishTexts.at(key) : key.substr(key.find('.') + 1);
    line.replace(open, close - open + 1, text);
    // Continues after the inserted text, so braces inside it are not expanded again.
    open += text.size();
  }
  return line;
}

// Stages that do what a test tells them, write their files, and log their calls.
struct FakeStages {
  explicit FakeStages(std::vector<std::string>& log) : log(log) {}
  std::vector<std::string>& log;

  int splitResult = 0;
  int fpsFromSplit = 25;
  int encodeResult = 1;
  std::optional<std::string> aacContent = "ADTS";  // nullopt: no file at all
  int muxResult = 1;
  // Runs after the split call is recorded and before its files are written, letting a test act in
  // the middle of a job.
  std::function<void()> duringSplit;

  struct SplitCall {
    std::string path, audioOut, videoOut;
    int fpsIn;
  };
  struct EncodeCall {
    std::string alawPath, aacPath;
  };
  struct MuxCall {
    std::string videoPath, audioPath, outFolder;
    int fps;
  };
  std::vector<SplitCall> splitCalls;
  std::vector<EncodeCall> encodeCalls;
  std::vector<MuxCall> muxCalls;

  // The lambdas capture this object, so it must outlive the returned stages. They read the
  // settings when called, so changes made after Make still take effect.
  JobStages Make() {
    JobStages stages;
    stages.split = [this](const std::string& path, const std::string& audioOut,
                          const std::string& videoOut, int* fps, const ProgressFn& progress) {
      log.push_back("split");
      // The frame rate is recorded as it came in, before it is overwritten below.
      splitCalls.push_back({path, audioOut, videoOut, *fps});
      if (duringSplit) duringSplit();
      WriteTextFile(audioOut, "alaw");
      WriteTextFile(videoOut, "video");
      *fps = fpsFromSplit;
      // Each stage reports different numbers (1/10, 2/20, 3/30), so a test can tell whose progress
      // reached the window.
      if (progress) progress(1, 10);
      return splitResult;
    };
    stages.encode = [this](const std::string& alawPath, const std::string& aacPath,
                           const ProgressFn& progress) {
      log.push_back("encode");
      encodeCalls.push_back({alawPath, aacPath});
      // An empty string leaves an empty file, while nullopt leaves none.
      if (aacContent) WriteTextFile(aacPath, *aacContent);
      if (progress) progress(2, 20);
      return encodeResult;
    };
    stages.mux = [this](const std::string& videoPath, const std::string& audioPath,
                        const std::string& outFolder, int* fps, const ProgressFn& progress) {
      log.push_back("mux");
      muxCalls.push_back({videoPath, audioPath, outFolder, *fps});
      if (progress) progress(3, 30);
      if (muxResult == 1) WriteTextFile(std::filesystem::path(outFolder) / "video.mp4", "mp4");
      return muxResult;
    };
    return stages;
  }
};

// A working directory with a program folder "prog", an output folder "out", the
// clock fixed at kStartTime (UTC) and the language file chosen by the parameter.
class JobTest {
 public:
  explicit JobTest(Texts texts) : texts_(texts) {
    std::filesystem::create_directories("prog");
    std::filesystem::create_directories("out");
    // The path is set in both cases, so kNoLanguageFile means a configured file that does not
    // exist.
    CMultiLanguage::SetLanguageFile("./Language/English.lang");
    if (texts == Texts::kEnglish) WriteEnglishFile(kEnglishTexts);
    environment.programFolder = [this] {
      ++programFolderCalls;
      return dir_.root() + "/prog";
    };
    environment.now = [this] {
      log.push_back("clock");
      return clock;
    };
  }
  // The language file setting is global and would otherwise carry over into later tests.
  ~JobTest() { CMultiLanguage::SetLanguageFile(""); }

  void Run() { RunConversionJob(window, stages.Make(), environment); }

  std::vector<std::string> Expected(const std::vector<std::string>& lines) const {
    std::vector<std::string> expanded;
    for (const auto& line : lines) expanded.push_back(Expand(line, texts_));
    return expanded;
  }
  std::string AacPath() const { return dir_.root() + "/" + kAacName; }
  // The language file is left out so that both parameter values expect the same set of files.
  std::set<std::string> Files() const { return FilesUnder(dir_.root(), {"Language"}); }

 private:
  // Declared first, so the working directory is in place before the constructor body creates
  // folders in it.
  ScopedWorkDir dir_;
  ScopedEnv tz_{"TZ", "UTC"};
  Texts texts_;

 public:
  // Declared before the window and the stages, which hold references to it, so it outlives them.
  std::vector<std::string> log;
  FakeJobWindow window{log};
  FakeStages stages{log};
  JobEnvironment environment;
  std::time_t clock = kStartTime;
  int programFolderCalls = 0;
};

}  // namespace mirovex::testing
