#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/report.h"
#include "shell/job/conversion_job.h"

// A list of recordings converted into one folder, a few at a time, each with its own
// state; the list's front end (the window) shows the rows. No Qt: tested without a
// display.

enum class RowState { kWaiting, kConverting, kDone, kFailed, kStopped };

// The damaged spots a row keeps, the first of them; the rest are only counted. A badly
// damaged recording may have one at every picture.
inline constexpr std::size_t kRowDamageKept = 10;

struct RowOutcome {
  RowState state = RowState::kDone;
  std::string mp4Path;                // kDone
  std::string failure;                // kFailed: FailureMessage's two lines
  std::uint64_t damagedSpots = 0;     // kDone: spots the conversion stepped over
  std::int64_t silenceAddedMs = 0;    // kDone: sound the recording lacks, given as silence
  std::uint64_t picturesLeftOut = 0;  // kDone: pictures no player could show
  // kDone: the first kRowDamageKept of the damaged spots, in the MP4's order.
  std::vector<mirovex::core::DamagedSpot> damage;
  // The row was part of a join: kDone names the one MP4 of the whole list, kFailed the
  // join's failure, and the counts above are the join's.
  bool joined = false;
};

// Told what the list does. Called on the list's worker threads, never two calls for one
// row at once; a row's calls come in the order started, progress..., finished.
class IBatchObserver {
 public:
  virtual ~IBatchObserver() = default;
  virtual void OnRowStarted(std::size_t row) = 0;
  // Bytes of the row's recording read so far of its size.
  virtual void OnRowProgress(std::size_t row, std::uint64_t done, std::uint64_t total) = 0;
  // Every row of the request ends here once, converted or not.
  virtual void OnRowFinished(std::size_t row, const RowOutcome& outcome) = 0;
};

struct BatchRequest {
  std::vector<std::string> recordings;
  std::string outputFolder;  // blanks at both ends are not part of it
  OutputNaming naming = OutputNaming::kTimeStamp;
  int workers = 2;  // conversions at once, at least one
  // Stops the running conversions; no further one starts and the rest end as stopped.
  const std::atomic<bool>* cancel = nullptr;
  // The indexes the window keeps of its recordings; may be null.
  mirovex::core::IndexStore* indexes = nullptr;
  // The part of each recording to convert, in the order of `recordings`; a recording
  // without one (or with an open range) is converted whole.
  std::vector<mirovex::core::TimeRange> ranges = {};
  // One MP4 from all the recordings in their order, named as `naming` says (after the
  // first recording); `ranges` and `workers` do not apply. Every row reports the join's
  // progress over its own bytes and ends with the join's outcome.
  bool join = false;
};

// What the list did, counted by its rows. The window knows no skipped row: an MP4
// name taken meanwhile fails its row.
struct BatchCounts : mirovex::batch::Counts {
  // Set when the list did not start at all (no or a wrong output folder): every row
  // stays waiting and this says why, in the current language.
  std::string refusal;
  // The run was a join: the counts are its rows, all with the same outcome.
  bool joined = false;
};

// The row's outcome from the batch's report of it, in the current language.
RowOutcome RowOutcomeOf(const mirovex::batch::ItemReport& report);

// Converts the request's recordings in their order, `workers` at a time, and returns
// once every row has finished. Rows are told their outcome as they end.
BatchCounts RunBatchJob(const BatchRequest& request, IBatchObserver& observer,
                        const JobOptions& options = {});

// "4 converted", "3 converted, 1 failed", "2 converted, 3 stopped"; for a join "4
// recordings joined into one MP4", "The recordings were not joined.", in the current
// language.
std::string BatchSummary(const BatchCounts& counts);
