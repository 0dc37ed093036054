#pragma once

// What the command line tells of each item of a batch, in English, and the live lines
// and diagnostics while it runs.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/report.h"
#include "batch/run.h"
#include "cli/console.h"
#include "core/convert.h"
#include "core/error.h"

namespace mirovex::cli {

// "<recording>: <what went wrong>"; sentences about the recording itself already begin
// with its name.
std::string ErrorLine(const std::string& recording, const core::ConvertError& error);

// The line that tells what became of `report`: converted, or why not. Empty for a
// stopped item: an interrupt is told once for the whole run.
std::string ReportLine(const batch::ItemReport& report);

// Said even with -q: the MP4 is fine, but not what the recording holds now. Empty when
// there is nothing to warn of.
std::string WarningLine(const batch::ItemReport& report);

// "<recording> at 1:23.400: <what was damaged and what became of it>".
std::string DamageLine(const core::DamagedSpot& spot);

// A short fixed name for a kind of damage, for scripts ("bad-nal-unit").
std::string_view DamageKindName(core::DamageKind kind);

// " (1 damaged spot left out, ...)" for what the conversion left out or added.
std::string SummaryNotes(const core::ConvertSummary& summary);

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

// Tells a batch on the console as it runs, and keeps every report (for --json).
class ConsoleListener : public batch::Listener {
 public:
  ConsoleListener(Console& console, int workers, bool verbose, bool join)
      : console_(console),
        observers_(static_cast<std::size_t>(std::max(workers, 1))),
        verbose_(verbose),
        join_(join) {}

  core::ConvertObserver* OnStarted(const batch::Item& item, int slot) override;
  void OnFinished(const batch::ItemReport& report, int slot) override;
  void OnSwept(const std::string& folder, int removed) override;

  // Tells and keeps a report that is not the batch's item (a file left out).
  void Tell(const batch::ItemReport& report);

  std::vector<batch::ItemReport> Reports() const;

 private:
  Console& console_;
  std::vector<std::unique_ptr<ConsoleObserver>> observers_;
  bool verbose_;
  bool join_;
  mutable std::mutex mutex_;
  std::vector<batch::ItemReport> reports_;
};

// The --json report: an object with the counts and, in "recordings", one object per
// recording (a join's recordings each with the join's outcome).
std::string JsonReport(const std::vector<batch::ItemReport>& reports, const batch::Counts& counts,
                       bool interrupted);

}  // namespace mirovex::cli
