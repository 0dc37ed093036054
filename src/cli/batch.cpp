#include "cli/batch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "cli/console.h"
#include "cli/error_words.h"
#include "cli/library_log.h"
#include "core/error.h"
#include "core/files/partial_files.h"
#include "core/files/preflight.h"

namespace mirovex::cli {
namespace {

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

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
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

std::string CheckFolder(const std::string& path, const char* what) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::string(what) + " '" + path + "' is not a folder";
  return {};
}

// "<recording>: <what went wrong>"; sentences about the recording itself already begin
// with its name.
std::string ErrorLine(const std::string& recording, const core::ConvertError& error) {
  if (error.path == recording) return DescribeError(error);
  return recording + ": " + DescribeError(error);
}

// Expands folders; refuses what is not a readable regular file, by its name and
// without opening it (a FIFO would block). A recording named twice is planned once.
std::vector<PlannedRecording> ExpandInputs(const std::vector<std::string>& inputs);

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

namespace {

std::vector<PlannedRecording> ExpandInputs(const std::vector<std::string>& inputs) {
  std::vector<PlannedRecording> recordings;
  std::set<std::pair<dev_t, ino_t>> seen;
  auto add = [&](const std::string& recording) {
    struct stat info {};
    if (stat(recording.c_str(), &info) == 0 && !seen.emplace(info.st_dev, info.st_ino).second)
      return;
    if (const auto error = core::CheckRecording(recording)) {
      recordings.push_back({recording, {}, {}, Outcome::kFailed, ErrorLine(recording, *error)});
      return;
    }
    recordings.push_back({recording, {}, {}, {}, {}});
  };
  for (const auto& input : inputs) {
    if (!IsFolder(input)) {
      add(input);
      continue;
    }
    const auto names = ListRecordingsIn(input);
    if (names.empty())
      recordings.push_back({input,
                            {},
                            {},
                            Outcome::kFailed,
                            input + ": no *.h264 or *.h265 recording in this folder"});
    for (const auto& name : names) add(JoinPath(input, name));
  }
  return recordings;
}

}  // namespace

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

  plan.recordings = ExpandInputs(options.inputs);

  // Name the outputs and settle the conflicts.
  std::map<std::string, std::string> claimedBy;  // output key -> recording
  std::map<std::string, std::optional<core::ConvertError>> folderChecks;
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

    // A folder that cannot be written is reported before any recording is read.
    const std::string folder = planned.targetFolder.empty() ? "." : planned.targetFolder;
    auto check = folderChecks.find(folder);
    if (check == folderChecks.end())
      check = folderChecks.emplace(folder, core::CheckOutputFolder(folder)).first;
    if (check->second) {
      planned.settled = Outcome::kFailed;
      planned.message = ErrorLine(planned.recording, *check->second);
      continue;
    }

    for (std::size_t i = 0; i < names.size() && !planned.settled; ++i) {
      const std::string& output = planned.outputs[i];
      const auto [claim, fresh] =
          claimedBy.emplace(OutputKey(planned.targetFolder, names[i]), planned.recording);
      if (SameFile(output, planned.recording)) {
        planned.settled = Outcome::kFailed;
        planned.message =
            planned.recording + ": its output " + output + " would replace the recording itself";
      } else if (!fresh) {
        planned.settled = Outcome::kFailed;
        planned.message = planned.recording + ": its output " + output +
                          " is already the output of " + claim->second;
      }
    }
    if (planned.settled || options.overwrite || !Exists(planned.outputs[0])) {
      // The extraction places its video file last: without it, an .alaw or .aac is
      // what an interrupted extraction left, and a new one replaces it.
      planned.replaceLeftovers =
          extract && !planned.settled && !options.overwrite &&
          std::any_of(planned.outputs.begin() + 1, planned.outputs.end(), Exists);
      continue;
    }
    planned.settled = Outcome::kSkipped;
    const bool complete = std::all_of(planned.outputs.begin(), planned.outputs.end(), Exists);
    planned.message = planned.recording + ": " + planned.outputs[0] +
                      (extract && complete ? " and the other extracted files exist" : " exists") +
                      "; not replaced (-y replaces it)";
  }
  return plan;
}

JoinPlan PlanJoin(const ConvertOptions& options) {
  JoinPlan plan;
  const bool outputIsFile = NamesMp4File(options.output) && !IsFolder(options.output);
  const std::string folder = outputIsFile ? FolderOf(options.output) : options.output;
  plan.usageError = outputIsFile ? CheckFolder(folder.empty() ? "." : folder, "the folder of -o")
                                 : CheckFolder(options.output, "output folder");
  if (!plan.usageError.empty()) return plan;

  for (const auto& planned : ExpandInputs(options.inputs)) {
    if (planned.settled)
      plan.messages.push_back(planned.message);
    else
      plan.recordings.push_back(planned.recording);
  }
  // Named after the first recording given, also when that one cannot be read.
  const std::string first = plan.recordings.empty() ? options.inputs.front() : plan.recordings[0];
  plan.output = outputIsFile ? options.output : JoinPath(folder, Mp4NameFor(FileNameOf(first)));
  const auto settle = [&plan](Outcome outcome, std::string message) {
    plan.settled = outcome;
    plan.messages.push_back(std::move(message));
    return plan;
  };
  if (!plan.messages.empty()) {
    plan.settled = Outcome::kFailed;
    plan.messages.push_back(plan.output + ": not written, as a recording to join cannot be used");
    return plan;
  }
  if (const auto error = core::CheckOutputFolder(folder.empty() ? "." : folder))
    return settle(Outcome::kFailed, ErrorLine(plan.output, *error));
  for (const auto& recording : plan.recordings)
    if (SameFile(plan.output, recording))
      return settle(Outcome::kFailed, plan.output + " would replace the recording itself");
  if (!options.overwrite && Exists(plan.output))
    return settle(Outcome::kSkipped, plan.output + " exists; not replaced (-y replaces it)");
  return plan;
}

Converter CoreConverter() {
  return {[](const core::ConvertRequest& request, core::ConvertObserver* observer) {
            return core::ConvertRecording(request, observer);
          },
          [](const core::ExtractRequest& request, core::ConvertObserver* observer) {
            return core::ExtractRecording(request, observer);
          },
          [](const core::JoinRequest& request, core::ConvertObserver* observer) {
            return core::JoinRecordings(request, observer);
          }};
}

int WorkerCount(int jobs, std::size_t recordings) {
  return static_cast<int>(
      std::max<std::size_t>(1, std::min<std::size_t>(std::max(jobs, 1), recordings)));
}

namespace {

struct Result {
  Outcome outcome = Outcome::kFailed;
  std::string message;
  std::uint64_t damagedSpots = 0;
  bool cancelled = false;
  // Said even with -q: the MP4 is fine, but not what the recording holds now.
  std::string warning{};
};

// One conversion's live line (phase and percentage, redrawn only when the
// percentage moves) and, with -v, its diagnostic lines.
class ConsoleObserver : public core::ConvertObserver {
 public:
  ConsoleObserver(Console& console, int slot, std::string recording, bool verbose,
                  const char* scanning = "converting")
      : console_(console),
        slot_(slot),
        recording_(std::move(recording)),
        verbose_(verbose),
        scanning_(scanning),
        phase_(scanning) {}

  void OnPhase(core::Phase phase) override {
    switch (phase) {
      case core::Phase::kScanning:
        phase_ = scanning_;
        break;
      case core::Phase::kFinishingAudio:
        phase_ = "finishing the audio";
        break;
      case core::Phase::kWritingIndex:
        phase_ = "writing the MP4 index";
        break;
    }
    Show();
  }

  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    const int percent = total == 0 ? 0 : static_cast<int>(std::min(done, total) * 100 / total);
    if (percent == percent_) return;
    percent_ = percent;
    Show();
  }

  void OnDiagnostic(std::string_view line) override {
    if (verbose_) console_.Note(recording_ + ": " + std::string(line));
  }

 private:
  void Show() {
    if (!console_.live()) return;
    console_.SetLive(slot_, recording_ + ": " + phase_ + " " + std::to_string(percent_) + "%");
  }

  Console& console_;
  int slot_;
  std::string recording_;
  bool verbose_;
  const char* scanning_;
  std::string phase_;
  int percent_ = 0;
};

bool Cancelled(const BatchSettings& settings) {
  return settings.cancel != nullptr && settings.cancel->load();
}

// `line` says what went wrong, naming the file.
Result Failure(std::string line, const core::ConvertError& error, const BatchSettings& settings) {
  // Stopped by the interrupt: reported once for the whole run.
  if (error.cause == core::ErrorCause::kCancelled && Cancelled(settings))
    return {Outcome::kFailed, {}, 0, true};
  // The output appeared while converting: refused like one that was there before.
  const Outcome outcome =
      error.cause == core::ErrorCause::kOutputExists ? Outcome::kSkipped : Outcome::kFailed;
  if (outcome == Outcome::kSkipped) line += "; not replaced (-y replaces it)";
  return {outcome, std::move(line)};
}

std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// " (1 damaged spot left out, ...)" for what the conversion left out or added.
std::string SummaryNotes(const core::ConvertSummary& summary) {
  std::vector<std::string> told;
  if (summary.damagedSpots > 0)
    told.push_back(Counted(summary.damagedSpots, "damaged spot", "damaged spots") + " left out");
  if (summary.silenceAddedMs > 0) {
    const std::int64_t tenths = (summary.silenceAddedMs + 50) / 100;
    told.push_back(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
                   " s of silence added where the recording has no sound");
  }
  if (summary.picturesLeftOut > 0)
    told.push_back(Counted(summary.picturesLeftOut, "picture", "pictures") +
                   " no player could show left out");
  std::string notes;
  for (std::size_t i = 0; i < told.size(); ++i) notes += (i ? ", " : " (") + told[i];
  if (!told.empty()) notes += ")";
  return notes;
}

std::string ConvertedLine(const PlannedRecording& planned, bool extract,
                          const core::ConvertSummary& summary = {},
                          const core::TimeRange& range = {}) {
  std::string line = planned.recording + (extract ? ": extracted to " : ": converted to ");
  for (std::size_t i = 0; i < planned.outputs.size(); ++i)
    line += (i ? ", " : "") + planned.outputs[i];
  if (!range.whole()) line += ", " + RangeText(range);
  return line + SummaryNotes(summary);
}

void Tell(const Result& result, Console& console) {
  if (result.outcome == Outcome::kConverted)
    console.Note(result.message);
  else
    console.Error(result.message);
  if (!result.warning.empty()) console.Error(result.warning);
}

void Count(const Result& result, BatchCounts& counts) {
  switch (result.outcome) {
    case Outcome::kConverted:
      ++counts.converted;
      counts.damagedSpots += result.damagedSpots;
      break;
    case Outcome::kFailed:
      ++counts.failed;
      break;
    case Outcome::kSkipped:
      ++counts.skipped;
      break;
  }
}

Result ConvertOne(const PlannedRecording& planned, const BatchSettings& settings,
                  const Converter& converter, core::ConvertObserver& observer) {
  if (settings.extract) {
    core::ExtractRequest request;
    request.recording = planned.recording;
    request.folder = planned.targetFolder.empty() ? "." : planned.targetFolder;
    request.stem = StemOf(FileNameOf(planned.recording));
    request.overwrite = settings.overwrite || planned.replaceLeftovers;
    request.cancel = settings.cancel;
    const auto extracted = converter.extract(request, &observer);
    if (!extracted)
      return Failure(ErrorLine(planned.recording, extracted.error()), extracted.error(), settings);
    return {Outcome::kConverted, ConvertedLine(planned, true)};
  }
  core::ConvertRequest request;
  request.recording = planned.recording;
  request.output = planned.outputs[0];
  request.naming = core::Naming::kExactPath;
  request.overwrite = settings.overwrite;
  request.faststart = settings.faststart;
  request.cancel = settings.cancel;
  request.range = settings.range;
  const auto converted = converter.convert(request, &observer);
  if (!converted)
    return Failure(ErrorLine(planned.recording, converted.error()), converted.error(), settings);
  Result result{Outcome::kConverted, ConvertedLine(planned, false, *converted, settings.range),
                converted->damagedSpots};
  if (converted->recordingShrank)
    result.warning = planned.recording +
                     ": warning: the recording got shorter while it was read; the MP4 holds only "
                     "what was read";
  return result;
}

}  // namespace

BatchCounts RunBatch(const std::vector<PlannedRecording>& recordings, const BatchSettings& settings,
                     const Converter& converter, Console& console) {
  BatchCounts counts;
  std::vector<const PlannedRecording*> pending;
  std::set<std::string> folders;
  for (const auto& planned : recordings) {
    if (!planned.settled) {
      pending.push_back(&planned);
      folders.insert(planned.targetFolder.empty() ? "." : planned.targetFolder);
      continue;
    }
    console.Error(planned.message);
    (*planned.settled == Outcome::kSkipped ? counts.skipped : counts.failed)++;
  }

  for (const auto& folder : folders) {
    const int removed = core::RemoveStalePartials(folder);
    if (removed > 0 && settings.verbose)
      console.Note(folder + ": removed " + std::to_string(removed) +
                   " partial file(s) left by an interrupted conversion");
  }

  std::mutex countsMutex;
  std::size_t next = 0;
  auto worker = [&](int slot) {
    for (;;) {
      const PlannedRecording* planned = nullptr;
      {
        std::lock_guard lock(countsMutex);
        if (next >= pending.size() || Cancelled(settings)) return;
        planned = pending[next++];
      }
      ConsoleObserver observer(console, slot, planned->recording, settings.verbose);
      SetLogRecording(planned->recording);
      const Result result = ConvertOne(*planned, settings, converter, observer);
      SetLogRecording({});
      console.SetLive(slot, {});
      if (result.cancelled) return;
      Tell(result, console);
      std::lock_guard lock(countsMutex);
      Count(result, counts);
    }
  };

  const int workers = pending.empty() ? 0 : WorkerCount(settings.jobs, pending.size());
  std::vector<std::jthread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int slot = 1; slot < workers; ++slot) threads.emplace_back(worker, slot);
  if (workers > 0) worker(0);
  threads.clear();  // joins
  return counts;
}

}  // namespace mirovex::cli

namespace mirovex::cli {

BatchCounts RunJoin(const JoinPlan& plan, const BatchSettings& settings, const Converter& converter,
                    Console& console) {
  BatchCounts counts;
  for (const auto& message : plan.messages) console.Error(message);
  if (plan.settled) {
    (*plan.settled == Outcome::kSkipped ? counts.skipped : counts.failed)++;
    return counts;
  }
  const std::string folder = FolderOf(plan.output).empty() ? "." : FolderOf(plan.output);
  const int removed = core::RemoveStalePartials(folder);
  if (removed > 0 && settings.verbose)
    console.Note(folder + ": removed " + std::to_string(removed) +
                 " partial file(s) left by an interrupted conversion");
  if (Cancelled(settings)) return counts;

  core::JoinRequest request;
  request.recordings = plan.recordings;
  request.output = plan.output;
  request.naming = core::Naming::kExactPath;
  request.overwrite = settings.overwrite;
  request.faststart = settings.faststart;
  request.cancel = settings.cancel;
  request.range = settings.range;
  if (settings.verbose)
    for (std::size_t i = 0; i < plan.recordings.size(); ++i)
      console.Note(plan.recordings[i] + ": part " + std::to_string(i + 1) + " of " +
                   std::to_string(plan.recordings.size()) + " of " + plan.output);

  ConsoleObserver observer(console, 0, plan.output, settings.verbose, "joining");
  SetLogRecording(plan.output);
  const core::ConvertResult joined = converter.join(request, &observer);
  SetLogRecording({});
  console.SetLive(0, {});

  Result result;
  if (joined) {
    std::string line = "joined " + std::to_string(plan.recordings.size()) +
                       (plan.recordings.size() == 1 ? " recording" : " recordings") + " into " +
                       plan.output;
    if (!settings.range.whole()) line += ", " + RangeText(settings.range);
    result = {Outcome::kConverted, line + SummaryNotes(*joined), joined->damagedSpots};
    if (joined->recordingShrank)
      result.warning = plan.output +
                       ": warning: a recording got shorter while it was read; the MP4 holds only "
                       "what was read";
  } else {
    // A sentence about one of the recordings names it; any other names the MP4.
    const core::ConvertError& error = joined.error();
    const bool aboutRecording = std::find(plan.recordings.begin(), plan.recordings.end(),
                                          error.path) != plan.recordings.end();
    result = Failure(aboutRecording ? DescribeError(error) : ErrorLine(plan.output, error),
                     error, settings);
  }
  if (result.cancelled) return counts;
  Tell(result, console);
  Count(result, counts);
  return counts;
}

}  // namespace mirovex::cli
