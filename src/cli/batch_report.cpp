#include "cli/batch_report.h"

#include <utility>
#include <vector>

#include "cli/error_words.h"

namespace mirovex::cli {
namespace {

std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string ErrorLine(const std::string& recording, const core::ConvertError& error) {
  if (error.path == recording) return DescribeError(error);
  return recording + ": " + DescribeError(error);
}

bool Cancelled(const BatchSettings& settings) {
  return settings.cancel != nullptr && settings.cancel->load();
}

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

}  // namespace mirovex::cli
