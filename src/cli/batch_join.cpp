/*
 * Carries out a join that has already been planned, as one item. The plan's messages are printed
 * first, and a settled plan ends there with one count. Otherwise leftovers are swept from the
 * output folder, the request is built from plan and settings, and the converter runs under an
 * observer on live slot 0. The outcome becomes a Result that is told and counted, unless the run
 * was cancelled.
 */
#include "cli/batch.h"

#include <algorithm>

#include "cli/batch_report.h"
#include "cli/error_words.h"
#include "cli/file_names.h"
#include "cli/library_log.h"
#include "core/files/partial_files.h"

namespace mirovex::cli {

BatchCounts RunJoin(const JoinPlan& plan, const BatchSettings& settings, const Converter& converter,
                    Console& console) {
  BatchCounts counts;
  for (const auto& message : plan.messages) console.Error(message);
  if (plan.settled) {
    (*plan.settled == Outcome::kSkipped ? counts.skipped : counts.failed)++;
    return counts;
  }
  // A bare file name has no folder part, so "." stands for the current folder.
  const std::string folder = FolderOf(plan.output).empty() ? "." : FolderOf(plan.output);
  const int removed = core::RemoveStalePartials(folder);
  if (removed > 0 && settings.verbose)
    console.Note(folder + ": removed " + std::to_string(removed) +
                 " partial file(s) left by an interrupted conversion");
  // Checked after the sweep, so a cancelled run still removes leftovers but starts no conversion
  // and returns zero counts.
  if (Cancelled(settings)) return counts;

  core::JoinRequest request;
  request.recordings = plan.recordings;
  request.output = plan.output;
  // The plan has already chosen the final path, so the converter gets it as it stands.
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
  // The live line is cleared before the result is told.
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
    // The comparison is by exact spelling, which works for an error that repeats a path as the
    // request gave it.
    const bool aboutRecording = std::find(plan.recordings.begin(), plan.recordings.end(),
                                          error.path) != plan.recordings.end();
    result = Failure(aboutRecording ? DescribeError(error) : ErrorLine(plan.output, error), error,
                     settings);
  }
  // A cancelled join is neither told nor counted, so the counts stay zero.
  if (result.cancelled) return counts;
  Tell(result, console);
  Count(result, counts);
  return counts;
}

}  // namespace mirovex::cli
