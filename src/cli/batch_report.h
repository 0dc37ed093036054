#pragma once

// What a batch run tells and counts, shared by the run of single conversions and the
// join.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "cli/batch.h"
#include "cli/console.h"
#include "core/error.h"

namespace mirovex::cli {

// "<recording>: <what went wrong>"; sentences about the recording itself already begin
// with its name.
std::string ErrorLine(const std::string& recording, const core::ConvertError& error);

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

bool Cancelled(const BatchSettings& settings);

// `line` says what went wrong, naming the file.
Result Failure(std::string line, const core::ConvertError& error, const BatchSettings& settings);

// " (1 damaged spot left out, ...)" for what the conversion left out or added.
std::string SummaryNotes(const core::ConvertSummary& summary);

void Tell(const Result& result, Console& console);
void Count(const Result& result, BatchCounts& counts);

}  // namespace mirovex::cli
