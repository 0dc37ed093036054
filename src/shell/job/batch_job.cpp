/*
 * Runs a list of recordings through the batch layer and turns its reports into row events, counts
 * and wording in the current language. RunBatchJob first refuses a blank or unusable output
 * folder, before a row is told anything, then hands the recordings over as separate items or as
 * one join. RowListener gives a started item an observer for its progress, converts the final
 * report with RowOutcomeOf and adds it to the counts. Those counts live in RunBatchJob and are
 * shared by reference, so the listener updates them under a mutex. BatchSummary puts the returned
 * counts into a sentence.
 */
#include "shell/job/batch_job.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "batch/run.h"
#include "core/error.h"
#include "core/files/preflight.h"
#include "lang/multi_language.h"

namespace batch = mirovex::batch;
namespace core = mirovex::core;

namespace {

class RowObserver : public core::ConvertObserver {
 public:
  RowObserver(IBatchObserver& observer, std::size_t row) : m_observer(observer), m_nRow(row) {}
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    m_observer.OnRowProgress(m_nRow, done, total);
  }

 private:
  IBatchObserver& m_observer;
  std::size_t m_nRow;
};

// The join's progress over all the recordings, handed to each row as the share of its
// own bytes: the rows before the one being read are full, those after it empty.
class JoinObserver : public core::ConvertObserver {
 public:
  // m_told takes its length from the member m_sizes, as the parameter has been moved from by then;
  // m_sizes must stay declared before m_told.
  JoinObserver(IBatchObserver& observer, std::vector<std::uint64_t> sizes)
      : m_observer(observer), m_sizes(std::move(sizes)), m_told(m_sizes.size(), 0) {
    for (const auto size : m_sizes) m_nTotal += size;
  }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    if (total == 0) return;
    // The core's total may count other bytes than the files' sizes: only the share counts.
    const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    // Rows of 100 and 300 bytes with half the join done: left starts at 200, the first row takes
    // 100 and is full, the second gets the other 100 of its 300.
    auto left = static_cast<std::uint64_t>(share * static_cast<double>(m_nTotal));
    for (std::size_t row = 0; row < m_sizes.size(); ++row) {
      const std::uint64_t rowDone = std::min(left, m_sizes[row]);
      left -= rowDone;
      // Rows whose figure has not moved stay silent; a row of size 0 never reports, as m_told
      // starts at 0 too.
      if (rowDone == m_told[row]) continue;
      m_told[row] = rowDone;
      m_observer.OnRowProgress(row, rowDone, m_sizes[row]);
    }
  }

 private:
  IBatchObserver& m_observer;
  std::vector<std::uint64_t> m_sizes;
  std::vector<std::uint64_t> m_told;
  std::uint64_t m_nTotal = 0;
};

// The list's rows as the batch's items: each row one item, or all of them one join.
class RowListener : public batch::Listener {
 public:
  // The row slots are made up front and the vector is never resized, so workers starting different
  // rows write to different elements and need no lock.
  RowListener(IBatchObserver& observer, std::size_t rows, BatchCounts& counts)
      : m_observer(observer), m_rowObservers(rows), m_counts(counts) {}

  // Call before the run starts: once m_joinObserver is set, OnStarted treats the start of an item
  // as the start of the whole list.
  void JoinOf(std::vector<std::uint64_t> sizes) {
    m_joinObserver = std::make_unique<JoinObserver>(m_observer, std::move(sizes));
  }

  // The observer returned stays owned by this listener, which must therefore outlive the run.
  core::ConvertObserver* OnStarted(const batch::Item& item, int) override {
    if (m_joinObserver) {
      for (std::size_t row = 0; row < m_rowObservers.size(); ++row) m_observer.OnRowStarted(row);
      return m_joinObserver.get();
    }
    m_observer.OnRowStarted(item.index);
    auto& observer = m_rowObservers.at(item.index);
    observer = std::make_unique<RowObserver>(m_observer, item.index);
    return observer.get();
  }

  void OnFinished(const batch::ItemReport& report, int) override {
    // The report is const, so the outcome is corrected on a copy; the counts and the row's outcome
    // both come from it and cannot disagree.
    batch::ItemReport counted = report;
    // Must come before the cancel test below, so that a skipped item whose error is a cancel still
    // ends as stopped, not failed.
    if (counted.outcome == batch::Outcome::kSkipped) counted.outcome = batch::Outcome::kFailed;
    // The window only ever stops a run through its flag: a stopped core is a stopped row.
    if (counted.error && counted.error->cause == core::ErrorCause::kCancelled)
      counted.outcome = batch::Outcome::kStopped;
    const RowOutcome outcome = RowOutcomeOf(counted);
    if (!report.joined) return Finish(report.index, counted, outcome);
    // One join report is counted once per row: a list of four that converts ends with converted at
    // 4, the number BatchSummary prints.
    for (std::size_t row = 0; row < m_rowObservers.size(); ++row) Finish(row, counted, outcome);
  }

 private:
  void Finish(std::size_t row, const batch::ItemReport& report, const RowOutcome& outcome) {
    {
      std::lock_guard lock(m_mutex);
      m_counts.Add(report);
    }
    // Called after the lock is released, so a slow observer does not hold up the other workers'
    // counts.
    m_observer.OnRowFinished(row, outcome);
  }

  IBatchObserver& m_observer;
  std::vector<std::unique_ptr<RowObserver>> m_rowObservers;
  std::unique_ptr<JoinObserver> m_joinObserver;
  std::mutex m_mutex;
  BatchCounts& m_counts;
};

batch::Converter ConverterOf(const JobOptions& options) {
  batch::Converter converter;
  converter.convert = options.convert;
  converter.join = options.join;
  return converter;
}

}  // namespace

RowOutcome RowOutcomeOf(const batch::ItemReport& report) {
  RowOutcome outcome;
  outcome.joined = report.joined;
  switch (report.outcome) {
    case batch::Outcome::kConverted:
      outcome.state = RowState::kDone;
      outcome.mp4Path = report.outputs.empty() ? report.summary.mp4Path : report.outputs.front();
      outcome.damagedSpots = report.summary.damagedSpots;
      // The minimum keeps the end iterator inside the vector: 3 spots copy 3, 25 copy the first
      // 10.
      outcome.damage.assign(
          report.summary.damage.begin(),
          report.summary.damage.begin() +
              static_cast<std::ptrdiff_t>(std::min(report.summary.damage.size(), kRowDamageKept)));
      outcome.silenceAddedMs = report.summary.silenceAddedMs;
      outcome.picturesLeftOut = report.summary.picturesLeftOut;
      break;
    case batch::Outcome::kStopped:
      outcome.state = RowState::kStopped;
      break;
    case batch::Outcome::kFailed:
    case batch::Outcome::kSkipped:
      outcome.state = RowState::kFailed;
      outcome.failure = ReportFailureMessage(report);
      break;
  }
  return outcome;
}

BatchCounts RunBatchJob(const BatchRequest& request, IBatchObserver& observer,
                        const JobOptions& options) {
  BatchCounts counts;
  const std::string strOutPath = TrimBlanks(request.outputFolder);
  if (strOutPath.empty()) {
    counts.refusal = CMultiLanguage::GetString("Translate.NoPath");
    return counts;
  }
  const std::string folder = core::ExpandHome(strOutPath);
  if (auto ok = core::CheckOutputFolder(folder); !ok) {
    counts.refusal = FailureMessage(ok.error());
    return counts;
  }

  batch::RunSettings settings;
  settings.naming = request.naming == OutputNaming::kAfterRecording ? batch::Naming::kAfterRecording
                                                                    : batch::Naming::kTimeStamp;
  settings.folder = folder;
  settings.workers = request.workers;
  settings.cancel = request.cancel;
  settings.indexes = request.indexes;
  settings.now = options.now;
  RowListener listener(observer, request.recordings.size(), counts);

  if (request.join) {
    counts.joined = true;
    std::vector<std::string> recordings;
    std::vector<std::uint64_t> sizes;
    for (const auto& typed : request.recordings) {
      recordings.push_back(core::ExpandHome(TrimBlanks(typed)));
      std::error_code ignored;
      // With the error code a missing file does not throw here; its size becomes 0, which keeps
      // the sizes lined up with the rows.
      const auto size = std::filesystem::file_size(recordings.back(), ignored);
      sizes.push_back(ignored ? 0 : static_cast<std::uint64_t>(size));
    }
    listener.JoinOf(std::move(sizes));
    batch::RunJoin(recordings, {}, settings, ConverterOf(options), listener);
    return counts;
  }

  std::vector<batch::Item> items;
  for (std::size_t row = 0; row < request.recordings.size(); ++row) {
    batch::Item item;
    item.recording = core::ExpandHome(TrimBlanks(request.recordings[row]));
    item.folder = folder;
    // The listener finds the row again by this index, whatever order the workers finish in.
    item.index = row;
    // The ranges may be fewer than the recordings; rows past their end keep the item's default
    // range.
    if (row < request.ranges.size()) item.range = request.ranges[row];
    items.push_back(std::move(item));
  }
  batch::RunBatch(items, settings, ConverterOf(options), listener);
  return counts;
}

// Does not look at the refusal, so a caller tests that first.
std::string BatchSummary(const BatchCounts& counts) {
  if (counts.joined) {
    if (counts.converted == 0)
      return CMultiLanguage::GetString(counts.failed > 0 ? "Translate.JoinFailed"
                                                         : "Translate.Stopped");
    std::string text = CMultiLanguage::GetString("Translate.ListJoined");
    if (const auto at = text.find("%1"); at != std::string::npos)
      text.replace(at, 2, std::to_string(counts.converted));
    return text;
  }
  const char* key = counts.failed > 0 && counts.stopped > 0 ? "Translate.ListFailedStopped"
                    : counts.failed > 0                     ? "Translate.ListFailed"
                    : counts.stopped > 0                    ? "Translate.ListStopped"
                                                            : "Translate.ListConverted";
  // %1 converted, %2 failed, %3 stopped: each language orders them as it needs.
  std::string text = CMultiLanguage::GetString(key);
  // The order must match the marks. With 3 converted and 1 failed, %1 becomes 3 and %2 becomes 1;
  // a mark the text lacks is passed over.
  const int values[] = {counts.converted, counts.failed, counts.stopped};
  for (int i = 0; i < 3; ++i) {
    const std::string mark = "%" + std::to_string(i + 1);
    if (const auto at = text.find(mark); at != std::string::npos)
      text.replace(at, mark.size(), std::to_string(values[i]));
  }
  return text;
}
