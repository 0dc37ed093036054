/*
 * Turns the inputs and options into a plan before anything is converted: which recordings to read,
 * where each output goes and which ones are settled already. PlanBatch and PlanJoin first check
 * the target folder, and a usage error ends planning there. ExpandInputs then lists folders, drops
 * repeats and marks unusable inputs as failed. Last come the output conflicts, found by device and
 * inode or by resolved folder, because one file can be spelt in several ways. A settled entry
 * carries its message and is not meant to be converted.
 */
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
#include <set>
#include <utility>

#include "cli/batch_report.h"
#include "cli/file_names.h"
#include "core/error.h"
#include "core/files/preflight.h"

namespace mirovex::cli {
namespace {

std::string Lowered(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold for bytes above 0x7f.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat does not follow links, so a dangling symbolic link at the output path counts as existing
// and is not replaced without -y.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Compares device and inode, so links and different spellings of one file match. If either path
// cannot be examined the answer is false, as for an output not yet written.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat infoA {
  }, infoB{};
  return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 &&
         infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// Identifies an output however the folder was spelt ("out", "./out/").
std::string OutputKey(const std::string& folder, const std::string& name) {
  char resolved[PATH_MAX];
  // The folder alone is resolved, because the output itself may not exist yet. If resolving fails,
  // the spelling given serves as the key.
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

// Expands folders; refuses what is not a readable regular file, by its name and
// without opening it (a FIFO would block). A recording named twice is planned once.
std::vector<PlannedRecording> ExpandInputs(const std::vector<std::string>& inputs);

}  // namespace

std::string Mp4NameFor(const std::string& recordingName) {
  return StemOf(recordingName) + ".mp4";
}

// Lists one folder without descending into subfolders and returns bare names, which the caller
// joins to the folder. A folder that cannot be opened gives the same empty list as one without
// recordings.
std::vector<std::string> ListRecordingsIn(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    const std::string extension = Lowered(ExtensionOf(name));
    // The extension is compared in lower case, so "CAM.H264" is taken too.
    if (extension != "h264" && extension != "h265") continue;
    struct stat info {};
    // Subfolders named like recordings and links that lead nowhere are passed over. Pipes and
    // other special files stay in the list, and ExpandInputs puts them to core::CheckRecording.
    if (stat(JoinPath(folder, name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    names.push_back(name);
  }
  // readdir promises no order; sorting makes the plan, and which recording claims an output first,
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Keeps the order of the inputs, with a folder's recordings sorted in its place. Failures become
// settled entries in the same list, so they are reported in turn with the rest.
std::vector<PlannedRecording> ExpandInputs(const std::vector<std::string>& inputs) {
  std::vector<PlannedRecording> recordings;
  std::set<std::pair<dev_t, ino_t>> seen;
  auto add = [&](const std::string& recording) {
    struct stat info {};
    // The file is marked as seen before it is checked, so an unusable one named twice is reported
    // once. When stat fails there is no inode to compare, and the path goes on to CheckRecording.
    if (stat(recording.c_str(), &info) == 0 && !seen.emplace(info.st_dev, info.st_ino).second)
      return;
    if (const auto error = core::CheckRecording(recording)) {
      recordings.push_back({recording, {}, {}, Outcome::kFailed, ErrorLine(recording, *error)});
      return;
    }
    recordings.push_back({recording, {}, {}, {}, {}});
  };
  for (const auto& input : inputs) {
    // A path that does not exist is not a folder either, so it goes through add like a file.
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

// Plans one entry per recording. A recording can be settled by ExpandInputs, an unwritable folder,
// an output conflict or an existing output; those left unsettled are the ones to convert.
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
    // A folder that exists under an MP4 name is used as a folder.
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
  // Returning here leaves the recordings empty, so a wrong target is reported without looking into
  // the inputs.
  if (!plan.usageError.empty()) return plan;

  plan.recordings = ExpandInputs(options.inputs);

  // Name the outputs and settle the conflicts.
  std::map<std::string, std::string> claimedBy;  // output key -> recording
  // Holds the answer for each folder, success included, so a hundred recordings bound for one
  // folder cause a single check.
  std::map<std::string, std::optional<core::ConvertError>> folderChecks;
  for (auto& planned : plan.recordings) {
    // Recordings that failed earlier keep their message and claim no output names.
    if (planned.settled) continue;
    const std::string name = FileNameOf(planned.recording);
    std::vector<std::string> names;
    if (extract) {
      // "cam.h264" gives cam.h264, cam.alaw and cam.aac. The video name must stay first, as
      // outputs[0] decides below whether the extraction was already done.
      const std::string extension = ExtensionOf(name);
      names = {StemOf(name) + "." + (extension.empty() ? "video" : extension),
               StemOf(name) + ".alaw", StemOf(name) + ".aac"};
      planned.targetFolder = outputFolder;
    } else if (outputIsFile) {
      names = {FileNameOf(options.output)};
      planned.targetFolder = FolderOf(options.output);
    } else {
      names = {Mp4NameFor(name)};
      // Without -o the MP4 goes next to its recording, so the target folder can differ from one
      // recording to the next.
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
      // emplace leaves an existing entry alone, so the first recording keeps the name. With
      // a/cam.h264 and b/cam.h264 both going to out, the second finds out/cam.mp4 taken and
      // claim->second is a/cam.h264.
      const auto [claim, fresh] =
          claimedBy.emplace(OutputKey(planned.targetFolder, names[i]), planned.recording);
      // Tested whatever -y says, since writing would destroy the source. Extracting cam.h264 into
      // its own folder ends here, because the video file would have the same name.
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
    // This affects the wording only: the skip was decided by outputs[0] alone, and the message
    // mentions the other files only if they are there too.
    const bool complete = std::all_of(planned.outputs.begin(), planned.outputs.end(), Exists);
    planned.message = planned.recording + ": " + planned.outputs[0] +
                      (extract && complete ? " and the other extracted files exist" : " exists") +
                      "; not replaced (-y replaces it)";
  }
  return plan;
}

// Plans a single output from many recordings, so one unusable recording settles the whole join.
// Tests that end in failure come before the one that ends in a skip.
JoinPlan PlanJoin(const ConvertOptions& options) {
  JoinPlan plan;
  const bool outputIsFile = NamesMp4File(options.output) && !IsFolder(options.output);
  const std::string folder = outputIsFile ? FolderOf(options.output) : options.output;
  plan.usageError = outputIsFile ? CheckFolder(folder.empty() ? "." : folder, "the folder of -o")
                                 : CheckFolder(options.output, "output folder");
  if (!plan.usageError.empty()) return plan;

  // Messages are gathered instead of stopping at the first, so one run names each unusable
  // recording.
  for (const auto& planned : ExpandInputs(options.inputs)) {
    if (planned.settled)
      plan.messages.push_back(planned.message);
    else
      plan.recordings.push_back(planned.recording);
  }
  // Named after the first recording given, also when that one cannot be read.
  const std::string first = plan.recordings.empty() ? options.inputs.front() : plan.recordings[0];
  // In a folder the MP4 is named after the first usable recording: a.h264 and b.h264 give a.mp4.
  plan.output = outputIsFile ? options.output : JoinPath(folder, Mp4NameFor(FileNameOf(first)));
  // Captures the plan by reference and returns a copy, so each check below can settle and return
  // in one statement.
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
  // The output is compared with each part, not just the one it is named after, since overwriting a
  // later part would lose it as well.
  for (const auto& recording : plan.recordings)
    if (SameFile(plan.output, recording))
      return settle(Outcome::kFailed, plan.output + " would replace the recording itself");
  // Comes last, so an output that is one of the recordings is a failure and not a harmless skip.
  if (!options.overwrite && Exists(plan.output))
    return settle(Outcome::kSkipped, plan.output + " exists; not replaced (-y replaces it)");
  return plan;
}

}  // namespace mirovex::cli
