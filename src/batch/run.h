#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "batch/plan.h"
#include "batch/report.h"
#include "core/convert.h"

// Running a batch: its items a few at a time with a cancel flag, or all of them joined
// into one MP4; each item ends in one report.

namespace mirovex::batch {

// The conversion, the extraction and the join; tests put stand-ins in their place.
struct Converter {
  std::function<core::ConvertResult(const core::ConvertRequest&, core::ConvertObserver*)> convert;
  std::function<std::expected<core::ExtractSummary, core::ConvertError>(const core::ExtractRequest&,
                                                                        core::ConvertObserver*)>
      extract;
  std::function<core::ConvertResult(const core::JoinRequest&, core::ConvertObserver*)> join;
  RecordingTest isRecording;
};

// core::ConvertRecording, core::ExtractRecording, core::JoinRecordings and
// core::IsRecording.
Converter CoreConverter();

// How the MP4s are named when they run.
enum class Naming {
  kPlanned,    // Item::outputs, replaced only with `overwrite`
  kTimeStamp,  // "%Y-%m-%d-%H-%M-%S.mp4" in `folder` after the start, -1, -2 when taken
  // In `folder`/Item::subfolder, named as naming.h says (the recording and its part),
  // -1, -2 when taken, also by another item. One already converted there (see
  // IsOutputOf) is skipped, unless `overwrite`: then it is converted under a new name.
  kAfterRecording,
};

struct RunSettings {
  Naming naming = Naming::kPlanned;
  std::string folder;  // kTimeStamp and kAfterRecording: the output folder
  bool overwrite = false;
  bool faststart = false;
  bool extract = false;  // kPlanned only: Item::outputs are the extracted files
  int workers = 1;       // items at once; at least one, at most one per item
  // Set to stop: the running items end as stopped, and no other starts.
  const std::atomic<bool>* cancel = nullptr;
  core::TimeRange range;  // of every item that has none of its own; of a join's time line
  // The indexes kept of the recordings (the window's list made them): handed to each
  // conversion, so a recording indexed before is not read for it again. May be null.
  core::IndexStore* indexes = nullptr;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

// Told what a run does, from its worker threads; one item's calls never overlap.
class Listener {
 public:
  virtual ~Listener() = default;
  // `item` starts on worker `slot` (0 .. workers - 1); the returned observer (may be
  // null) hears its conversion. A join is one item naming its MP4, index 0.
  virtual core::ConvertObserver* OnStarted(const Item& item, int slot) = 0;
  // Every item ends here once, converted or not: also the settled ones, as the run
  // begins, and those stopped before they started.
  virtual void OnFinished(const ItemReport& report, int slot) = 0;
  // Partial files of killed earlier runs were removed from `folder`.
  virtual void OnSwept(const std::string& /*folder*/, int /*removed*/) {}
  // `folder` holds `count` partial files that no run can prove dead (another
  // machine's, or an earlier boot's), the oldest `oldestAgeSeconds` old; they are left.
  virtual void OnForeignPartials(const std::string& /*folder*/, int /*count*/,
                                 std::int64_t /*oldestAgeSeconds*/) {}
};

// The number of items to run at once: `workers`, at most one per item, at least one.
int WorkerCount(int workers, std::size_t items);

// Open files one conversion holds at most (the recording twice, the MP4, a spare).
inline constexpr int kFilesPerConversion = 4;

// How many conversions the process's open-file limit leaves room for, after the files
// open now and a few the libraries open as they start: at least one. Raises the soft
// limit to the hard one first, as far as that goes. `limit` tells the soft limit.
int ConversionsWithinOpenFileLimit(long* limit = nullptr);

// Runs the items that are not settled yet, `settings.workers` at a time. First removes
// the partial files killed runs left in the output folders.
Counts RunBatch(const std::vector<Item>& items, const RunSettings& settings,
                const Converter& converter, Listener& listener);

// Makes one MP4 of `recordings` in their order: at `output` (kPlanned), or named in
// `settings.folder`. A recording that stands twice or cannot be read refuses the join
// before anything is written. Counts as one item.
ItemReport RunJoin(const std::vector<std::string>& recordings, const std::string& output,
                   const RunSettings& settings, const Converter& converter, Listener& listener);

}  // namespace mirovex::batch
