/*
 * Turns a request into outputs and verdicts before anything is converted. Expand finds the
 * recordings and settles those that cannot be used; PlanBatch then gives each remaining item its
 * own outputs, while PlanJoin gives all of them one. Both test the output folder, clashes with a
 * recording and files already there, in that order, and the first obstacle becomes the settled
 * report. An item or join left unsettled is one to convert. The disk is only looked at here, so
 * the verdicts hold for the moment of planning.
 */
#include "batch/plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "batch/naming.h"
#include "batch/paths.h"
#include "core/files/preflight.h"

namespace mirovex::batch {
namespace {

// Uses lstat, so a dangling link counts as existing: its name is occupied although it leads
// nowhere.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Follows links, unlike Exists, so a link to a folder is a folder here.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Compares device and inode, which also matches hard links and links under other names. False when
// either path cannot be looked at, as with an output not yet made.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat infoA {
  }, infoB{};
  return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 &&
         infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// Identifies an output however its folder was spelt ("out", "./out/").
std::string OutputKey(const std::string& output) {
  // Only the folder is resolved, because the output itself usually does not exist yet. When the
  // folder does not exist either, as with a subfolder still to be made, the path as spelt is the
  // key.
  char resolved[PATH_MAX];
  if (realpath(FolderOf(output).c_str(), resolved)) return JoinPath(resolved, FileNameOf(output));
  return output;
}

// Base of the reports built here; callers add outputs, conflict or error afterwards.
ItemReport Settled(std::vector<std::string> recordings, Outcome outcome, Refusal refusal) {
  ItemReport report;
  report.recordings = std::move(recordings);
  report.outcome = outcome;
  report.refusal = refusal;
  return report;
}

// The reason lies in `error`, so the refusal stays kNone.
ItemReport Failed(const std::string& recording, const core::ConvertError& error) {
  ItemReport report = Settled({recording}, Outcome::kFailed, Refusal::kNone);
  report.error = error;
  return report;
}

struct Expanded {
  std::vector<Item> items;
  std::vector<ItemReport> leftOut;
};

// Files named by the user are taken as named; a folder's files by their content. What
// is not a readable regular file is settled by its name, without opening it (a FIFO
// would block). A recording named twice is kept twice only when `keepRepeats`.
Expanded Expand(const PlanRequest& request, bool keepRepeats) {
  Expanded expanded;
  const FoundRecordings found =
      FindRecordings(request.inputs, request.isRecording, NamedFiles::kAsNamed);
  // Files are told apart by device and inode, so "a.h264" and "./a.h264" are one recording. A file
  // that stat cannot reach is not entered and goes on to CheckRecording, which means a missing
  // file named twice is reported twice.
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::size_t i = 0; i < found.recordings.size(); ++i) {
    const std::string& recording = found.recordings[i];
    struct stat info {};
    if (stat(recording.c_str(), &info) == 0 && !seen.emplace(info.st_dev, info.st_ino).second &&
        !keepRepeats)
      continue;
    Item item;
    item.recording = recording;
    item.subfolder = found.subfolders[i];
    // Counts the items kept so far, so a dropped repeat leaves no gap in the numbering.
    item.index = expanded.items.size();
    // An unusable recording stays in the list with its report: PlanBatch passes over it, and
    // PlanJoin needs it to fail the whole join.
    if (const auto ok = core::CheckRecording(recording); !ok)
      item.settled = Failed(recording, ok.error());
    expanded.items.push_back(std::move(item));
  }
  for (const LeftOut& left : found.leftOut) {
    // A folder without recordings counts as a failure; the other things left out are merely
    // skipped.
    const bool folder = left.reason == LeftOutReason::kNoRecordingInFolder;
    const Refusal refusal = folder ? Refusal::kNoRecordingInFolder
                            : left.reason == LeftOutReason::kNotRegularFile
                                ? Refusal::kNotRegularFile
                            : left.reason == LeftOutReason::kLinkLoop ? Refusal::kLinkLoop
                                                                      : Refusal::kNotRecording;
    expanded.leftOut.push_back(
        Settled({left.path}, folder ? Outcome::kFailed : Outcome::kSkipped, refusal));
  }
  return expanded;
}

}  // namespace

// Items are handled in order and share two tables: the outputs claimed so far and the folders
// already checked. The first recording to claim an output keeps it, even if it is itself refused
// later on, and a later one is told whose output it is.
Plan PlanBatch(const PlanRequest& request) {
  const bool extract = request.target == Target::kExtractFolder;
  Expanded expanded = Expand(request, false);
  Plan plan{std::move(expanded.items), std::move(expanded.leftOut)};

  std::map<std::string, std::string> claimedBy;  // output key -> recording
  // Many items usually share a folder, so each folder's verdict, good or bad, is kept and reused.
  std::map<std::string, core::Status> folderChecks;
  for (Item& item : plan.items) {
    if (item.settled) continue;
    const std::string name = FileNameOf(item.recording);
    switch (request.target) {
      case Target::kBesideRecording:
        item.outputs = {SiblingPath(item.recording, Mp4NameFor({item.recording}, request.range))};
        break;
      case Target::kFolder:
        item.outputs = {JoinPath(JoinPath(request.output, item.subfolder),
                                 Mp4NameFor({item.recording}, request.range))};
        break;
      case Target::kFile:
        item.outputs = {request.output};
        break;
      case Target::kExtractFolder: {
        // "cam.h264" gives cam.h264, cam.alaw and cam.aac; "cam" gives cam.video in place of the
        // first. The video must come first, because the tests below take outputs.front() for the
        // file that shows a finished extraction.
        const std::string extension = ExtensionOf(name);
        for (const std::string& outputName :
             {StemOf(name) + "." + (extension.empty() ? "video" : extension),
              StemOf(name) + ".alaw", StemOf(name) + ".aac"})
          item.outputs.push_back(JoinPath(JoinPath(request.output, item.subfolder), outputName));
        break;
      }
    }
    item.folder = FolderOf(item.outputs.front());
    // Copies item.outputs into the report, so it may be called only once the outputs are named.
    const auto refuse = [&](Outcome outcome, Refusal refusal, const std::string& conflict) {
      ItemReport report = Settled({item.recording}, outcome, refusal);
      report.outputs = item.outputs;
      report.extracted = extract;
      report.conflict = conflict;
      item.settled = std::move(report);
    };

    // A folder that cannot be written is reported before any recording is read; a
    // subfolder still to be made is as good as the folder it is made in.
    const std::string checked =
        !item.subfolder.empty() && !Exists(item.folder) ? request.output : item.folder;
    auto check = folderChecks.find(checked);
    if (check == folderChecks.end())
      check = folderChecks.emplace(checked, core::CheckOutputFolder(checked)).first;
    if (!check->second) {
      // Every item bound for this folder gets the same error, each in a report of its own.
      item.settled = Failed(item.recording, check->second.error());
      item.settled->outputs = item.outputs;
      continue;
    }

    for (const std::string& output : item.outputs) {
      // The claim is made before the tests, so an output stays claimed whatever they find. Tested
      // first, and regardless of `overwrite`, is whether the output is the recording itself, since
      // writing there would destroy the source.
      const auto [claim, fresh] = claimedBy.emplace(OutputKey(output), item.recording);
      if (SameFile(output, item.recording)) {
        refuse(Outcome::kFailed, Refusal::kOutputIsRecording, output);
      } else if (!fresh) {
        refuse(Outcome::kFailed, Refusal::kOutputTaken, output);
        item.settled->other = claim->second;
      }
      // Stops at the first clash, so the report names that one and the remaining outputs are left
      // unclaimed.
      if (item.settled) break;
    }
    // Nothing replaces a folder, -y or not.
    if (item.settled || (request.overwrite && !IsFolder(item.outputs.front())) ||
        !Exists(item.outputs.front())) {
      // The extraction places its video file last: without it, an .alaw or .aac is
      // what an interrupted extraction left, and a new one replaces it.
      item.replaceLeftovers = extract && !item.settled && !request.overwrite &&
                              std::any_of(item.outputs.begin() + 1, item.outputs.end(), Exists);
      continue;
    }
    // Only MP4s are compared with their mark; an extraction whose video file is there goes on to
    // kOutputExists.
    if (!extract && IsOutputOf(item.outputs.front(), {item.recording}, request.range)) {
      refuse(Outcome::kSkipped, Refusal::kAlreadyConverted, item.outputs.front());
      continue;
    }
    refuse(Outcome::kSkipped, Refusal::kOutputExists, item.outputs.front());
    item.settled->conflictIsFolder = IsFolder(item.outputs.front());
    // Tells a complete set from one where the video file is there but an .alaw or .aac is not.
    item.settled->wholeSetExists =
        extract && std::all_of(item.outputs.begin(), item.outputs.end(), Exists);
  }
  return plan;
}

// Remembers the first path seen for each device and inode. For a, b, ./a the third entry meets the
// first: `conflict` is "./a" and `other` is "a". A recording that cannot be looked at is passed
// over, and the search ends at the first repeat.
std::optional<ItemReport> RepeatedInJoin(const std::vector<std::string>& recordings) {
  std::map<std::pair<dev_t, ino_t>, std::string> firstPath;
  for (const std::string& recording : recordings) {
    struct stat info {};
    if (stat(recording.c_str(), &info) != 0) continue;
    const auto [first, fresh] = firstPath.emplace(std::pair{info.st_dev, info.st_ino}, recording);
    if (fresh) continue;
    ItemReport report = Settled(recordings, Outcome::kFailed, Refusal::kRepeatedInJoin);
    report.joined = true;
    report.conflict = recording;
    report.other = first->second;
    return report;
  }
  return std::nullopt;
}

// Any unusable part settles the join, and the output is named before the tests so that each report
// can show it.
JoinPlan PlanJoin(const PlanRequest& request) {
  JoinPlan plan;
  // Repeats are kept here, otherwise RepeatedInJoin would have nothing to find and a part named
  // twice would be dropped silently.
  Expanded expanded = Expand(request, true);
  plan.leftOut = std::move(expanded.leftOut);
  for (Item& item : expanded.items) {
    if (item.settled)
      plan.problems.push_back(std::move(*item.settled));
    else
      plan.recordings.push_back(item.recording);
  }
  // A folder without recordings is no part that can be used either.
  std::erase_if(plan.leftOut, [&plan](const ItemReport& report) {
    // The predicate also does the moving: it copies the report to `problems` before the element is
    // erased from `leftOut`.
    if (report.refusal != Refusal::kNoRecordingInFolder) return false;
    plan.problems.push_back(report);
    return true;
  });

  // Named after the first and the last recording given, also when one cannot be read.
  const std::vector<std::string> ends =
      plan.recordings.empty()
          ? std::vector<std::string>{request.inputs.front()}
          : std::vector<std::string>{plan.recordings.front(), plan.recordings.back()};
  // One recording stands at both ends, and the comparison below reduces it to a single name:
  // "a.mp4", not "a–a.mp4". With no usable recording the first input lends its name, so the
  // request must hold at least one.
  const bool toFile = request.target == Target::kFile;
  plan.output = toFile ? request.output
                       : JoinPath(request.output, Mp4NameFor(ends.size() == 2 && ends[0] == ends[1]
                                                                 ? std::vector<std::string>{ends[0]}
                                                                 : ends,
                                                             request.range));
  // Stores the report in `plan` and returns a copy of the plan. Callers with more to add ignore
  // that copy, complete plan.settled and return `plan` themselves.
  const auto settle = [&plan](Outcome outcome, Refusal refusal) {
    ItemReport report = Settled(plan.recordings, outcome, refusal);
    report.outputs = {plan.output};
    report.joined = true;
    plan.settled = std::move(report);
    return plan;
  };
  // Comes first, since the later tests would judge an incomplete list of parts.
  if (!plan.problems.empty()) return settle(Outcome::kFailed, Refusal::kJoinPartUnusable);
  if (auto repeated = RepeatedInJoin(plan.recordings)) {
    repeated->outputs = {plan.output};
    plan.settled = std::move(repeated);
    return plan;
  }
  if (const auto ok = core::CheckOutputFolder(FolderOf(plan.output)); !ok) {
    settle(Outcome::kFailed, Refusal::kNone);
    plan.settled->error = ok.error();
    return plan;
  }
  // Checked against every part and whatever `overwrite` says, as the MP4 would replace a recording
  // it is made from.
  for (const std::string& recording : plan.recordings)
    if (SameFile(plan.output, recording)) {
      settle(Outcome::kFailed, Refusal::kOutputIsRecording);
      plan.settled->conflict = plan.output;
      return plan;
    }
  // `overwrite` lets an existing file pass, but not a folder. A file bearing the mark of these
  // parts over this range is reported as converted already, anything else as in the way.
  if ((!request.overwrite || IsFolder(plan.output)) && Exists(plan.output)) {
    if (!IsFolder(plan.output) && IsOutputOf(plan.output, plan.recordings, request.range)) {
      settle(Outcome::kSkipped, Refusal::kAlreadyConverted);
      plan.settled->conflict = plan.output;
      return plan;
    }
    settle(Outcome::kSkipped, Refusal::kOutputExists);
    plan.settled->conflict = plan.output;
    plan.settled->conflictIsFolder = IsFolder(plan.output);
  }
  return plan;
}

}  // namespace mirovex::batch
