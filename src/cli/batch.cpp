#include "cli/batch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "cli/console.h"
#include "cli/library_log.h"
#include "cli/stage_messages.h"
#include "cli/temp_files.h"
#include "pipeline/aac_encoder.h"
#include "pipeline/mp4_muxer.h"
#include "pipeline/splitter.h"

namespace mirovex::cli {
namespace {

constexpr const char* kPrivatePrefix = ".mirovex-convert.";

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "a/b/cam01.h264" -> "a/b"; "cam01.h264" -> ""; "/cam01.h264" -> "/"
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A leading '.' starts a hidden name, not an extension.
std::size_t ExtensionDot(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

std::string StemOf(const std::string& name) {
  const auto dot = ExtensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& name) {
  const auto dot = ExtensionDot(name);
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat infoA {
  }, infoB{};
  return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 &&
         infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// Identifies an output however the folder was spelt ("out", "./out/").
std::string OutputKey(const std::string& folder, const std::string& name) {
  char resolved[PATH_MAX];
  if (realpath(folder.empty() ? "." : folder.c_str(), resolved)) return JoinPath(resolved, name);
  return JoinPath(folder, name);
}

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

std::string CheckFolder(const std::string& path, const char* what) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::string(what) + " '" + path + "' is not a folder";
  return {};
}

}  // namespace

std::string Mp4NameFor(const std::string& recordingName) {
  return StemOf(recordingName) + ".mp4";
}

std::vector<std::string> ListRecordingsIn(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    const std::string extension = Lowered(ExtensionOf(name));
    if (extension != "h264" && extension != "h265") continue;
    struct stat info {};
    if (stat(JoinPath(folder, name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

BatchPlan PlanBatch(const ConvertOptions& options) {
  BatchPlan plan;
  const bool extract = !options.extractFolder.empty();

  // Where the results go.
  bool outputIsFile = false;
  std::string outputFolder;
  if (extract) {
    plan.usageError = CheckFolder(options.extractFolder, "--extract folder");
    outputFolder = options.extractFolder;
  } else if (!options.output.empty()) {
    outputIsFile = NamesMp4File(options.output) && !IsFolder(options.output);
    if (outputIsFile) {
      if (options.inputs.size() != 1 || IsFolder(options.inputs.front()))
        plan.usageError = "-o names a file ('" + options.output +
                          "'), which needs exactly one recording, not a folder";
      else
        plan.usageError = CheckFolder(
            FolderOf(options.output).empty() ? "." : FolderOf(options.output), "the folder of -o");
    } else {
      plan.usageError = CheckFolder(options.output, "output folder");
    }
    outputFolder = options.output;
  }
  if (!plan.usageError.empty()) return plan;

  // Expand folders.
  for (const auto& input : options.inputs) {
    struct stat info {};
    if (stat(input.c_str(), &info) != 0) {
      plan.recordings.push_back(
          {input, {}, {}, Outcome::kFailed, input + ": " + std::strerror(errno)});
    } else if (S_ISDIR(info.st_mode)) {
      const auto names = ListRecordingsIn(input);
      if (names.empty())
        plan.recordings.push_back({input,
                                   {},
                                   {},
                                   Outcome::kFailed,
                                   input + ": no *.h264 or *.h265 recording in this folder"});
      for (const auto& name : names)
        plan.recordings.push_back({JoinPath(input, name), {}, {}, {}, {}});
    } else {
      plan.recordings.push_back({input, {}, {}, {}, {}});
    }
  }

  // Name the outputs and settle the conflicts.
  std::map<std::string, std::string> claimedBy;  // output key -> recording
  for (auto& planned : plan.recordings) {
    if (planned.settled) continue;
    const std::string name = FileNameOf(planned.recording);
    std::vector<std::string> names;
    if (extract) {
      const std::string extension = ExtensionOf(name);
      names = {StemOf(name) + "." + (extension.empty() ? "video" : extension),
               StemOf(name) + ".alaw", StemOf(name) + ".aac"};
      planned.targetFolder = outputFolder;
    } else if (outputIsFile) {
      names = {FileNameOf(options.output)};
      planned.targetFolder = FolderOf(options.output);
    } else {
      names = {Mp4NameFor(name)};
      planned.targetFolder = options.output.empty() ? FolderOf(planned.recording) : outputFolder;
    }
    for (const auto& outputName : names)
      planned.outputs.push_back(JoinPath(planned.targetFolder, outputName));

    for (std::size_t i = 0; i < names.size() && !planned.settled; ++i) {
      const std::string& output = planned.outputs[i];
      const auto [claim, fresh] =
          claimedBy.emplace(OutputKey(planned.targetFolder, names[i]), planned.recording);
      struct stat info {};
      if (SameFile(output, planned.recording)) {
        planned.settled = Outcome::kFailed;
        planned.message =
            planned.recording + ": its output " + output + " would replace the recording itself";
      } else if (!fresh) {
        planned.settled = Outcome::kFailed;
        planned.message = planned.recording + ": its output " + output +
                          " is already the output of " + claim->second;
      } else if (!options.overwrite && lstat(output.c_str(), &info) == 0) {
        planned.settled = Outcome::kSkipped;
        planned.message =
            planned.recording + ": " + output + " exists; not replaced (-y replaces it)";
      }
    }
  }
  return plan;
}

CliStages DefaultCliStages() {
  CliStages stages;
  stages.split = [](const std::string& recording, const std::string& alawOut,
                    const std::string& videoOut, int* fps, const ProgressFn& progress) {
    return SplitRecording(recording, alawOut, videoOut, fps, progress);
  };
  stages.encode = [](const std::string& alaw, const std::string& aac, const ProgressFn& progress) {
    return EncodeAacFile(alaw, aac, std::chrono::milliseconds(0), progress);
  };
  stages.mux = [](const std::string& video, const std::string& audio, const std::string& mp4,
                  int* fps, std::FILE* diagnostics, const ProgressFn& progress) {
    return MuxMp4File(video, audio, mp4, fps, diagnostics, progress);
  };
  return stages;
}

namespace {

struct Result {
  Outcome outcome;
  std::string message;
};

// Shows one stage of one recording on the worker's live line, redrawn only when
// the percentage moves.
class StageProgress {
 public:
  StageProgress(Console& console, int slot, std::string prefix)
      : console_(console), slot_(slot), prefix_(std::move(prefix)) {}

  ProgressFn Stage(const char* stage) {
    if (!console_.live()) return {};
    lastPercent_ = -1;
    Show(stage, 0);
    return [this, stage](std::uint64_t done, std::uint64_t total) {
      const int percent =
          total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
      if (percent != lastPercent_) Show(stage, percent);
    };
  }

 private:
  void Show(const char* stage, int percent) {
    lastPercent_ = percent;
    console_.SetLive(slot_, prefix_ + ": " + stage + " " + std::to_string(percent) + "%");
  }

  Console& console_;
  int slot_;
  std::string prefix_;
  int lastPercent_ = -1;
};

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// Moves the finished files from the private folder into place, all or none.
Result PlaceOutputs(const PlannedRecording& planned, const std::vector<std::string>& finished,
                    bool overwrite) {
  for (std::size_t i = 0; i < finished.size(); ++i) {
    const int error = PlaceFile(finished[i], planned.outputs[i], overwrite);
    if (error == 0) continue;
    for (std::size_t j = 0; j < i; ++j) unlink(planned.outputs[j].c_str());
    if (error == EEXIST)
      return {Outcome::kSkipped, planned.recording + ": " + planned.outputs[i] +
                                     " appeared meanwhile; not replaced (-y replaces it)"};
    return {Outcome::kFailed, planned.recording + ": cannot move the result to " +
                                  planned.outputs[i] + ": " + ErrnoText(error)};
  }
  return {Outcome::kConverted, {}};
}

Result ConvertOne(const PlannedRecording& planned, const BatchSettings& settings,
                  const CliStages& stages, TempRegistry& registry, StageProgress& progress) {
  const std::string& recording = planned.recording;
  auto failed = [&](const std::string& why) {
    return Result{Outcome::kFailed, recording + ": " + why};
  };

  // Intermediates of an MP4 conversion live in a private folder under the temporary
  // folder; extracted files are made in a private folder beside their final place,
  // so that moving them there is a rename.
  ScopedTempFolder work(registry, settings.extract ? planned.targetFolder : settings.tempParent,
                        settings.extract ? kPrivatePrefix : "mirovex-convert.");
  if (!work.ok())
    return failed("cannot create a temporary folder in " +
                  (settings.extract ? planned.targetFolder : settings.tempParent) + ": " +
                  ErrnoText(errno));

  std::vector<std::string> names;
  if (settings.extract) {
    for (const auto& output : planned.outputs) names.push_back(FileNameOf(output));
  } else {
    names = {"video." + ExtensionOf(FileNameOf(recording)), "audio.alaw", "audio.aac"};
  }
  const std::string videoPath = JoinPath(work.path(), names[0]);
  const std::string alawPath = JoinPath(work.path(), names[1]);
  const std::string aacPath = JoinPath(work.path(), names[2]);

  int fps = 0;
  const int split = stages.split(recording, alawPath, videoPath, &fps, progress.Stage("splitting"));
  if (split != kSplitOk) return failed(DescribeSplitResult(split));
  if (FileSize(videoPath) <= 0) return failed("not a recording: no video head found");

  const int encoded = stages.encode(alawPath, aacPath, progress.Stage("encoding audio"));
  if (encoded != kAacOk) return failed(DescribeAacResult(encoded));

  if (settings.extract)
    return PlaceOutputs(planned, {videoPath, alawPath, aacPath}, settings.overwrite);

  ScopedTempFolder staging(registry, planned.targetFolder, kPrivatePrefix);
  if (!staging.ok())
    return failed("cannot write in " + (planned.targetFolder.empty() ? "." : planned.targetFolder) +
                  ": " + ErrnoText(errno));
  const std::string mp4Path = JoinPath(staging.path(), FileNameOf(planned.outputs[0]));
  const std::string audioInput = FileSize(aacPath) > 0 ? aacPath : std::string();
  const int muxed = stages.mux(videoPath, audioInput, mp4Path, &fps,
                               settings.verbose ? stdout : nullptr, progress.Stage("writing MP4"));
  if (muxed != 1) return failed(DescribeMuxResult(muxed));
  return PlaceOutputs(planned, {mp4Path}, settings.overwrite);
}

std::string ConvertedLine(const PlannedRecording& planned, bool extract) {
  std::string line = planned.recording + (extract ? ": extracted to " : ": converted to ");
  for (std::size_t i = 0; i < planned.outputs.size(); ++i)
    line += (i ? ", " : "") + planned.outputs[i];
  return line;
}

}  // namespace

BatchCounts RunBatch(const std::vector<PlannedRecording>& recordings, const BatchSettings& settings,
                     const CliStages& stages, TempRegistry& registry, Console& console) {
  BatchCounts counts;
  std::vector<const PlannedRecording*> pending;
  for (const auto& planned : recordings) {
    if (!planned.settled) {
      pending.push_back(&planned);
      continue;
    }
    console.Error(planned.message);
    (*planned.settled == Outcome::kSkipped ? counts.skipped : counts.failed)++;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<int> converted{0}, failed{0}, skipped{0};
  auto worker = [&](int slot) {
    for (;;) {
      const std::size_t index = next.fetch_add(1);
      if (index >= pending.size()) break;
      const PlannedRecording& planned = *pending[index];
      StageProgress progress(console, slot, planned.recording);
      SetLogRecording(planned.recording);
      const Result result = ConvertOne(planned, settings, stages, registry, progress);
      SetLogRecording({});
      console.SetLive(slot, {});
      switch (result.outcome) {
        case Outcome::kConverted:
          ++converted;
          console.Note(ConvertedLine(planned, settings.extract));
          break;
        case Outcome::kFailed:
          ++failed;
          console.Error(result.message);
          break;
        case Outcome::kSkipped:
          ++skipped;
          console.Error(result.message);
          break;
      }
    }
  };

  const int workers =
      static_cast<int>(std::min<std::size_t>(std::max(settings.jobs, 1), pending.size()));
  std::vector<std::thread> threads;
  for (int slot = 1; slot < workers; ++slot) threads.emplace_back(worker, slot);
  if (workers > 0) worker(0);
  for (auto& thread : threads) thread.join();

  counts.converted += converted;
  counts.failed += failed;
  counts.skipped += skipped;
  return counts;
}

}  // namespace mirovex::cli
