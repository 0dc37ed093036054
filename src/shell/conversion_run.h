#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "shell/job/batch_job.h"
#include "shell/job/conversion_job.h"

class QTimer;
class CUiThreadJobWindow;

// One run of the window at a time on a worker thread: a single conversion, which talks
// to its window through IJobWindow, or a list run, whose rows are reported as signals.
// Everything it emits is emitted on the thread that owns it (the UI thread). Destroyed
// while running, it stops the run and waits for it, still serving the job's calls.
class CConversionRun : public QObject {
  Q_OBJECT

 public:
  // `window` receives the single conversion's reports, carried over to this thread.
  CConversionRun(IJobWindow& window, QObject* parent = nullptr);
  ~CConversionRun() override;

  // The request's cancel flag is the run's own.
  void StartSingle(JobRequest request, JobOptions options);
  // `rows` names, for each of the batch's recordings, the list row it reports as.
  void StartList(BatchRequest batch, std::vector<int> rows, JobOptions options);

  bool IsRunning() const { return m_bRunning; }
  // Stop asked for: the run ends soon, its rows as stopped.
  void Cancel() { m_bCancel.store(true); }
  bool IsCancelling() const { return m_bCancel.load(); }
  // The list run's rows, and how long it has been going.
  const std::vector<int>& Rows() const { return m_rows; }
  qint64 ElapsedMs() const { return m_clock.elapsed(); }

 signals:
  void rowStarted(int row, bool joining);
  void rowProgress(int row, quint64 done, quint64 total);
  void rowFinished(int row, const RowOutcome& outcome);
  // Every few hundred milliseconds of a list run, for its bar and times.
  void tick();
  void singleFinished();
  void listFinished(const BatchCounts& counts);

 private:
  class ListObserver;
  // Called on the UI thread once the worker is done: joins it and ends the run.
  void Finish();

  std::unique_ptr<CUiThreadJobWindow> m_jobWindow;
  std::shared_ptr<std::atomic<bool>> m_pDetached = std::make_shared<std::atomic<bool>>(false);
  std::thread m_worker;
  std::atomic<bool> m_bWorkerDone{true};
  std::atomic<bool> m_bCancel{false};
  bool m_bRunning = false;
  bool m_bJoin = false;
  std::vector<int> m_rows;
  QElapsedTimer m_clock;
  QTimer* m_ticker = nullptr;
};
