#pragma once

// What the command line tells of each item of a batch, in English, and the live lines
// and diagnostics while it runs.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  // `onBytes` hears how far the conversion has read, in bytes of its recording.
  using BytesHeard = std::function<void(std::uint64_t done, std::uint64_t total)>;
  ConsoleObserver(Console& console, int slot, std::string recording, bool verbose,
                  const char* scanning = "converting", BytesHeard onBytes = {})
      : console_(console),
        slot_(slot),
        recording_(std::move(recording)),
        verbose_(verbose),
        scanning_(scanning),
        phase_(scanning),
        onBytes_(std::move(onBytes)) {}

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
    if (onBytes_) onBytes_(done, total);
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
  BytesHeard onBytes_;
};

// "1:05", "1:02:03": a time left, to the second.
std::string DurationText(std::chrono::seconds left);

// The run's line: "3 of 12" and, once there is something to go by, the time left
// ("3 of 12, 1:05 left"), from the bytes read so far against all to be read.
std::string OverallText(std::size_t finished, std::size_t items, std::uint64_t bytesDone,
                        std::uint64_t bytesTotal, std::chrono::steady_clock::duration elapsed);

// Tells a batch on the console as it runs, and keeps every report (for --json). The
// items are told in the order given, each once those before it have been, whatever
// order they finish in.
class ConsoleListener : public batch::Listener {
 public:
  ConsoleListener(Console& console, int workers, bool verbose, bool join)
      : console_(console),
        observers_(static_cast<std::size_t>(std::max(workers, 1))),
        slotBytes_(observers_.size()),
        verbose_(verbose),
        join_(join) {}

  // The items that will run and the bytes of their recordings: for the run's line.
  void ExpectRun(std::size_t items, std::uint64_t bytes);

  core::ConvertObserver* OnStarted(const batch::Item& item, int slot) override;
  void OnFinished(const batch::ItemReport& report, int slot) override;
  void OnSwept(const std::string& folder, int removed) override;
  void OnForeignPartials(const std::string& folder, int count,
                         std::int64_t oldestAgeSeconds) override;

  // Tells and keeps a report that is not the batch's item (a file left out).
  void Tell(const batch::ItemReport& report);
  // Tells the items still held back for one before them, in their order.
  void TellHeldBack();

  std::vector<batch::ItemReport> Reports() const;
  // Items that ran to their end (converted, failed or refused while running).
  std::size_t Finished() const;

 private:
  void HeardBytes(int slot, std::uint64_t done, std::uint64_t total);
  void ShowOverallLocked();

  Console& console_;
  std::vector<std::unique_ptr<ConsoleObserver>> observers_;
  bool verbose_;
  bool join_;
  mutable std::mutex mutex_;
  std::vector<batch::ItemReport> reports_;

  std::mutex orderMutex_;  // held while telling, so the order holds across threads
  std::map<std::size_t, batch::ItemReport> heldBack_;
  std::size_t nextToTell_ = 0;

  mutable std::mutex progressMutex_;
  struct SlotBytes {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };
  std::vector<SlotBytes> slotBytes_;
  std::size_t runItems_ = 0;
  std::size_t finished_ = 0;
  std::uint64_t bytesTotal_ = 0;
  std::uint64_t bytesFinished_ = 0;
  std::optional<std::chrono::steady_clock::time_point> started_;
};

// The --json report: an object with the counts and, in "recordings", one object per
// recording (a join's recordings each with the join's outcome).
std::string JsonReport(const std::vector<batch::ItemReport>& reports, const batch::Counts& counts,
                       bool interrupted);

}  // namespace mirovex::cli
