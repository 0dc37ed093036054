#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/finder.h"
#include "batch/report.h"
#include "core/convert.h"

// Naming the outputs of a batch before it runs: beside each recording, into a
// folder, one named file, or the extracted files; and settling what cannot or must not
// be converted.

namespace mirovex::batch {

enum class Target {
  kBesideRecording,  // <folder of the recording>/<stem>.mp4
  kFolder,           // `output`/<subfolder>/<name>.mp4: the export's folders kept
  kFile,             // `output` is the MP4's path (one recording)
  kExtractFolder,    // `output`/<subfolder>/<stem>.<ext>, <stem>.alaw, <stem>.aac
};

// One recording of a batch and the files it is to give.
struct Item {
  std::string recording;  // as named in reports
  std::string folder;     // where its results go
  // The folders below the one the user added that lead to the recording
  // ("day1/CH01"): a folder's output keeps them. Made when the item runs.
  std::string subfolder;
  std::vector<std::string> outputs;   // the final paths
  std::optional<ItemReport> settled;  // known before converting: failed or refused
  // An extraction whose .alaw and .aac an interrupted run placed before its video file:
  // they are replaced.
  bool replaceLeftovers = false;
  core::TimeRange range;  // this item's part; open: the batch's
  std::size_t index = 0;  // its place in the batch
};

struct PlanRequest {
  std::vector<std::string> inputs;  // recordings and folders, in the order given
  Target target = Target::kBesideRecording;
  std::string output;  // the folder or the file of `target`
  bool overwrite = false;
  RecordingTest isRecording;  // for the files found in folders
  core::TimeRange range;      // of every recording: the MP4 names say it
};

struct Plan {
  std::vector<Item> items;
  // The files of folders that are no recording, and the folders holding none.
  std::vector<ItemReport> leftOut;
};

// Finds the recordings (a recording named twice, by any path, is planned once), names
// the outputs (see naming.h), and settles: recordings that are missing or no regular
// file, output folders that cannot be written, outputs that exist (without
// `overwrite`; kAlreadyConverted when the MP4 is this recording's), two recordings that
// would give the same file, an output that is the recording itself. The target's
// folder must have been checked by the caller; its subfolders are made as items run.
Plan PlanBatch(const PlanRequest& request);

// A join: the recordings in the order given and the one MP4 they make.
struct JoinPlan {
  std::vector<std::string> recordings;
  std::string output;
  // Known before joining; nothing is joined then. `problems` says why, one report
  // each: the recordings that cannot be used, then the join's own report.
  std::optional<ItemReport> settled;
  std::vector<ItemReport> problems;
  std::vector<ItemReport> leftOut;
};

// The target is kFile or kFolder; in a folder the MP4 is named after the first and
// the last recording ("first–last.mp4"). A recording named twice, or one that cannot be read,
// settles the whole join as failed, so no MP4 leaves a part out or holds one twice unnoticed.
JoinPlan PlanJoin(const PlanRequest& request);

// The first recording of `recordings` that stands there a second time, by any path:
// the report refusing the join, naming it and the path first given.
std::optional<ItemReport> RepeatedInJoin(const std::vector<std::string>& recordings);

}  // namespace mirovex::batch
