/*
 * Runs a batch of planned recordings through a converter on a small pool of threads and counts the
 * outcomes. RunBatch first tells the recordings that planning already settled, then sweeps the
 * target folders, and only then starts its workers. The workers share one index into the pending
 * list and one set of counts, both guarded by the same mutex. For its recording a worker calls
 * ConvertOne, which turns the settings into an extract or convert request and the answer into a
 * Result with its message.
 */
#include "cli/batch.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "cli/batch_report.h"
#include "cli/file_names.h"
#include "cli/library_log.h"
#include "core/files/partial_files.h"

namespace mirovex::cli {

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

// Clamps the job count to the number of recordings, but never below 1: 8 jobs for 3 recordings
// give 3, and 0 jobs give 1. No recordings also give 1, so RunBatch tests for an empty list
// itself.
int WorkerCount(int jobs, std::size_t recordings) {
  return static_cast<int>(
      std::max<std::size_t>(1, std::min<std::size_t>(std::max(jobs, 1), recordings)));
}

namespace {

std::string ConvertedLine(const PlannedRecording& planned, bool extract,
                          const core::ConvertSummary& summary = {},
                          const core::TimeRange& range = {}) {
  std::string line = planned.recording + (extract ? ": extracted to " : ": converted to ");
  for (std::size_t i = 0; i < planned.outputs.size(); ++i)
    line += (i ? ", " : "") + planned.outputs[i];
  if (!range.whole()) line += ", " + RangeText(range);
  return line + SummaryNotes(summary);
}

Result ConvertOne(const PlannedRecording& planned, const BatchSettings& settings,
                  const Converter& converter, core::ConvertObserver& observer) {
  if (settings.extract) {
    core::ExtractRequest request;
    request.recording = planned.recording;
    request.folder = planned.targetFolder.empty() ? "." : planned.targetFolder;
    request.stem = StemOf(FileNameOf(planned.recording));
    // Extraction may also replace existing files when the plan marks them as leftovers; a
    // conversion goes by the overwrite setting alone.
    request.overwrite = settings.overwrite || planned.replaceLeftovers;
    request.cancel = settings.cancel;
    const auto extracted = converter.extract(request, &observer);
    if (!extracted)
      return Failure(ErrorLine(planned.recording, extracted.error()), extracted.error(), settings);
    return {Outcome::kConverted, ConvertedLine(planned, true)};
  }
  core::ConvertRequest request;
  request.recording = planned.recording;
  // A recording that is to be converted must have at least one planned output; the name is taken
  // exactly as planned.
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
      // Points into the caller's vector, which therefore must stay unchanged until the workers are
      // joined.
      pending.push_back(&planned);
      folders.insert(planned.targetFolder.empty() ? "." : planned.targetFolder);
      continue;
    }
    console.Error(planned.message);
    (*planned.settled == Outcome::kSkipped ? counts.skipped : counts.failed)++;
  }

  // The set gives each folder once, and the sweep ends before any worker starts, so it cannot meet
  // a partial file of this run.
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
        // Cancellation is checked before an item is taken, so after an interrupt no worker starts
        // another recording.
        if (next >= pending.size() || Cancelled(settings)) return;
        planned = pending[next++];
      }
      ConsoleObserver observer(console, slot, planned->recording, settings.verbose);
      SetLogRecording(planned->recording);
      const Result result = ConvertOne(*planned, settings, converter, observer);
      SetLogRecording({});
      console.SetLive(slot, {});
      // A cancelled item is neither told nor counted, so after an interrupt the counts can add up
      // to less than the number of recordings.
      if (result.cancelled) return;
      Tell(result, console);
      std::lock_guard lock(countsMutex);
      Count(result, counts);
    }
  };

  const int workers = pending.empty() ? 0 : WorkerCount(settings.jobs, pending.size());
  std::vector<std::jthread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  // The calling thread serves as slot 0, so 4 workers need only 3 extra threads.
  for (int slot = 1; slot < workers; ++slot) threads.emplace_back(worker, slot);
  if (workers > 0) worker(0);
  // Must stay before the return, since the workers still write to the counts until they are
  // joined.
  threads.clear();  // joins
  return counts;
}

}  // namespace mirovex::cli
