#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/error.h"

// What became of each item of a batch, as facts a front end puts into its own words.

namespace mirovex::batch {

enum class Outcome { kConverted, kFailed, kSkipped, kStopped };

// Why the batch itself did not convert an item; the core's reasons are in
// ItemReport::error.
enum class Refusal {
  kNone,
  kNotRecording,         // found in a folder, but no recording by its content (skipped)
  kNotRegularFile,       // found in a folder: a pipe, device or socket (skipped)
  kLinkLoop,             // found in a folder: a symbolic link leading round in a loop (skipped)
  kNoRecordingInFolder,  // a folder with no recording in it or its subfolders
  kOutputExists,         // the output is there and may not be replaced (skipped)
  kAlreadyConverted,     // the output is there and was made of this recording (skipped)
  kOutputTaken,          // another recording of the batch gives the same file: `other`
  kOutputIsRecording,    // the output would replace the recording itself
  kRepeatedInJoin,       // a recording stands twice in a join: `other`, by the path first given
  kJoinPartUnusable,     // the join is not made, as one of its recordings cannot be used
};

struct ItemReport {
  // The recording; for a join, all of them in their order.
  std::vector<std::string> recordings;
  // Where the results go or went: the MP4, or the three extracted files (video, A-law,
  // AAC). Empty when the item was left out before it was named.
  std::vector<std::string> outputs;
  Outcome outcome = Outcome::kFailed;
  Refusal refusal = Refusal::kNone;
  std::optional<core::ConvertError> error;  // the core's reason, when it gave one
  std::string other;                        // see Refusal
  std::string conflict;           // the output (or, in a join, the recording) a refusal is about
  bool extracted = false;         // outputs are the extracted files
  bool joined = false;            // one MP4 from all `recordings`
  bool wholeSetExists = false;    // kOutputExists of an extraction: all three
  bool conflictIsFolder = false;  // kOutputExists: `conflict` is a folder, which nothing replaces
  core::TimeRange range;          // the part asked for
  core::ConvertSummary summary;   // kConverted: what the conversion left out or added
  std::size_t index = 0;          // the item's place in the batch
};

struct Counts {
  int converted = 0;
  int failed = 0;
  int skipped = 0;
  int stopped = 0;
  std::uint64_t damagedSpots = 0;  // of the converted items

  void Add(const ItemReport& report);
};

}  // namespace mirovex::batch
