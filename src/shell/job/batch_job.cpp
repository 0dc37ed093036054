#include "shell/job/batch_job.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/error.h"
#include "core/files/partial_files.h"
#include "core/files/preflight.h"
#include "lang/multi_language.h"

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

RowOutcome Stopped() {
  RowOutcome outcome;
  outcome.state = RowState::kStopped;
  return outcome;
}

RowOutcome Failed(const core::ConvertError& error) {
  RowOutcome outcome;
  outcome.state = RowState::kFailed;
  outcome.failure = FailureMessage(error);
  return outcome;
}

// Hands out the rows in order and the MP4 names the list has given, so that two rows
// converting at once never aim at one file.
class RowQueue {
 public:
  explicit RowQueue(std::size_t rows) : m_nRows(rows) {}

  std::optional<std::size_t> Next() {
    std::lock_guard lock(m_mutex);
    if (m_nNext >= m_nRows) return std::nullopt;
    return m_nNext++;
  }
  std::string ReserveAfterRecording(const std::string& folder, const std::string& recording) {
    std::lock_guard lock(m_mutex);
    std::string path = Mp4PathAfterRecording(folder, recording, m_taken);
    m_taken.insert(path);
    return path;
  }

 private:
  std::mutex m_mutex;
  std::size_t m_nRows;
  std::size_t m_nNext = 0;
  std::set<std::string> m_taken;
};

RowOutcome Done(const core::ConvertSummary& summary, bool joined) {
  RowOutcome done;
  done.mp4Path = summary.mp4Path;
  done.damagedSpots = summary.damagedSpots;
  done.silenceAddedMs = summary.silenceAddedMs;
  done.picturesLeftOut = summary.picturesLeftOut;
  done.joined = joined;
  return done;
}

// The join's progress over all the recordings, handed to each row as the share of its
// own bytes: the rows before the one being read are full, those after it empty.
class JoinObserver : public core::ConvertObserver {
 public:
  JoinObserver(IBatchObserver& observer, std::vector<std::uint64_t> sizes)
      : m_observer(observer), m_sizes(std::move(sizes)), m_told(m_sizes.size(), 0) {
    for (const auto size : m_sizes) m_nTotal += size;
  }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    if (total == 0) return;
    // The core's total may count other bytes than the files' sizes: only the share counts.
    const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    auto left = static_cast<std::uint64_t>(share * static_cast<double>(m_nTotal));
    for (std::size_t row = 0; row < m_sizes.size(); ++row) {
      const std::uint64_t rowDone = std::min(left, m_sizes[row]);
      left -= rowDone;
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

BatchCounts RunJoin(const BatchRequest& batch, const std::string& folder, IBatchObserver& observer,
                    const JobOptions& options) {
  BatchCounts counts;
  counts.joined = true;
  const std::size_t rows = batch.recordings.size();
  const auto finishAll = [&](const RowOutcome& outcome) {
    int& count = outcome.state == RowState::kDone     ? counts.converted
                 : outcome.state == RowState::kFailed ? counts.failed
                                                      : counts.stopped;
    for (std::size_t row = 0; row < rows; ++row) {
      ++count;
      observer.OnRowFinished(row, outcome);
    }
    return counts;
  };
  const auto failAll = [&](const core::ConvertError& error) {
    RowOutcome outcome = Failed(error);
    outcome.joined = true;
    return finishAll(outcome);
  };

  core::JoinRequest request;
  request.cancel = batch.cancel;
  std::vector<std::uint64_t> sizes;
  for (const auto& typed : batch.recordings) {
    request.recordings.push_back(core::ExpandHome(TrimBlanks(typed)));
    if (auto error = core::CheckRecording(request.recordings.back())) return failAll(*error);
    std::error_code ignored;
    const auto size = std::filesystem::file_size(request.recordings.back(), ignored);
    sizes.push_back(ignored ? 0 : static_cast<std::uint64_t>(size));
  }
  if (request.recordings.empty() || (batch.cancel != nullptr && batch.cancel->load()))
    return finishAll(Stopped());
  if (batch.naming == OutputNaming::kAfterRecording) {
    request.naming = core::Naming::kExactPath;
    request.output = Mp4PathAfterRecording(folder, request.recordings.front());
  } else {
    request.naming = core::Naming::kTimeStampInFolder;
    request.output = folder;
    request.nameTime = options.now();
  }

  for (std::size_t row = 0; row < rows; ++row) observer.OnRowStarted(row);
  JoinObserver joinObserver(observer, std::move(sizes));
  const core::ConvertResult result = options.join(request, &joinObserver);
  if (result) return finishAll(Done(*result, true));
  if (result.error().cause == core::ErrorCause::kCancelled) return finishAll(Stopped());
  return failAll(result.error());
}

}  // namespace

BatchCounts RunBatchJob(const BatchRequest& batch, IBatchObserver& observer,
                        const JobOptions& options) {
  BatchCounts counts;
  const std::string strOutPath = TrimBlanks(batch.outputFolder);
  if (strOutPath.empty()) {
    counts.refusal = CMultiLanguage::GetString("Translate.NoPath");
    return counts;
  }
  const std::string folder = core::ExpandHome(strOutPath);
  if (auto error = core::CheckOutputFolder(folder)) {
    counts.refusal = FailureMessage(*error);
    return counts;
  }
  core::RemoveStalePartials(folder);
  if (batch.join) return RunJoin(batch, folder, observer, options);

  const auto cancelled = [&] { return batch.cancel != nullptr && batch.cancel->load(); };
  std::mutex countMutex;
  const auto finish = [&](std::size_t row, const RowOutcome& outcome) {
    {
      std::lock_guard lock(countMutex);
      switch (outcome.state) {
        case RowState::kDone:
          ++counts.converted;
          break;
        case RowState::kFailed:
          ++counts.failed;
          break;
        default:
          ++counts.stopped;
          break;
      }
    }
    observer.OnRowFinished(row, outcome);
  };

  RowQueue queue(batch.recordings.size());
  const auto convertRow = [&](std::size_t row) {
    if (cancelled()) return finish(row, Stopped());
    core::ConvertRequest request;
    request.recording = core::ExpandHome(TrimBlanks(batch.recordings[row]));
    request.cancel = batch.cancel;
    if (row < batch.ranges.size()) request.range = batch.ranges[row];
    if (auto error = core::CheckRecording(request.recording)) return finish(row, Failed(*error));
    if (batch.naming == OutputNaming::kAfterRecording) {
      request.naming = core::Naming::kExactPath;
      request.output = queue.ReserveAfterRecording(folder, request.recording);
    } else {
      request.naming = core::Naming::kTimeStampInFolder;
      request.output = folder;
      request.nameTime = options.now();
    }
    observer.OnRowStarted(row);
    RowObserver rowObserver(observer, row);
    const core::ConvertResult result = options.convert(request, &rowObserver);
    if (result) return finish(row, Done(*result, false));
    if (result.error().cause == core::ErrorCause::kCancelled) return finish(row, Stopped());
    finish(row, Failed(result.error()));
  };

  const std::size_t workerCount =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(batch.workers, 1)), 1,
                              std::max<std::size_t>(batch.recordings.size(), 1));
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < workerCount; ++i)
      workers.emplace_back([&] {
        while (const auto row = queue.Next()) convertRow(*row);
      });
  }
  return counts;
}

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
  const int values[] = {counts.converted, counts.failed, counts.stopped};
  for (int i = 0; i < 3; ++i) {
    const std::string mark = "%" + std::to_string(i + 1);
    if (const auto at = text.find(mark); at != std::string::npos)
      text.replace(at, mark.size(), std::to_string(values[i]));
  }
  return text;
}
