/*
 * Runs a single conversion or a list batch on a std::thread and brings its reports to the owning
 * thread by queued calls. StartSingle and StartList set the shared state, then start the worker,
 * which sets m_bWorkerDone and queues a closing call that runs Finish and emits the finished
 * signal. A new run must wait for Finish, since assigning to a joinable std::thread terminates the
 * program. Queued calls share m_pDetached and do nothing once destruction has begun.
 */
#include "shell/conversion_run.h"

#include <QCoreApplication>
#include <QTimer>

#include "shell/ui_thread_job_window.h"

namespace {

// How often a list run's bar and times are brought up to date.
constexpr int kTickMs = 250;

}  // namespace

// Carries the list's row reports from its worker threads over to the run's thread.
class CConversionRun::ListObserver : public IBatchObserver {
 public:
  ListObserver(CConversionRun* run, std::vector<int> rows)
      : m_run(run), m_rows(std::move(rows)), m_detached(run->m_pDetached) {}

  void OnRowStarted(std::size_t row) override {
    // Batch indexes become list rows here: with m_rows {4, 7}, batch row 1 is reported as row 7.
    Post([run = m_run, row = m_rows[row], join = m_run->m_bJoin] {
      emit run->rowStarted(row, join);
    });
  }
  void OnRowProgress(std::size_t row, std::uint64_t done, std::uint64_t total) override {
    Post(
        [run = m_run, row = m_rows[row], done, total] { emit run->rowProgress(row, done, total); });
  }
  void OnRowFinished(std::size_t row, const RowOutcome& outcome) override {
    Post([run = m_run, row = m_rows[row], outcome] { emit run->rowFinished(row, outcome); });
  }

 private:
  template <typename Fn>
  void Post(Fn&& fn) {
    // The flag is tested on delivery, not on posting, because the destructor's event loop can
    // still deliver calls queued earlier.
    QMetaObject::invokeMethod(
        m_run,
        [detached = m_detached, fn = std::forward<Fn>(fn)] {
          if (!detached->load()) fn();
        },
        Qt::QueuedConnection);
  }

  CConversionRun* m_run;
  std::vector<int> m_rows;
  std::shared_ptr<std::atomic<bool>> m_detached;
};

CConversionRun::CConversionRun(IJobWindow& window, QObject* parent)
    : QObject(parent), m_jobWindow(std::make_unique<CUiThreadJobWindow>(this, window)) {
  m_ticker = new QTimer(this);
  m_ticker->setInterval(kTickMs);
  connect(m_ticker, &QTimer::timeout, this, &CConversionRun::tick);
}

CConversionRun::~CConversionRun() {
  m_pDetached->store(true);
  if (!m_worker.joinable()) return;
  // Going away under a running conversion: stop it, and let the job end without its
  // window, serving any call that already waits on this thread.
  m_bCancel.store(true);
  m_jobWindow->Detach();
  while (!m_bWorkerDone.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  m_worker.join();
}

void CConversionRun::StartSingle(JobRequest request, JobOptions options) {
  m_bCancel.store(false);
  m_bJoin = false;
  m_rows.clear();
  m_bRunning = true;
  // Must come before the thread starts: a quick worker's true would otherwise be overwritten, and
  // the destructor would wait forever.
  m_bWorkerDone.store(false);
  // The worker holds a pointer into this object, which stays valid because the destructor joins
  // the worker first.
  request.cancel = &m_bCancel;
  m_worker = std::thread(
      [this, request = std::move(request), options = std::move(options), detached = m_pDetached] {
        RunConversionJob(request, *m_jobWindow, options);
        m_bWorkerDone.store(true);
        QMetaObject::invokeMethod(
            this,
            [this, detached] {
              if (detached->load()) return;
              Finish();
              emit singleFinished();
            },
            Qt::QueuedConnection);
      });
}

void CConversionRun::StartList(BatchRequest batch, std::vector<int> rows, JobOptions options) {
  m_bCancel.store(false);
  m_bJoin = batch.join;
  m_rows = std::move(rows);
  m_bRunning = true;
  m_clock.start();
  m_ticker->start();
  m_bWorkerDone.store(false);
  batch.cancel = &m_bCancel;
  m_worker = std::thread([this, batch = std::move(batch), options = std::move(options),
                          observer = std::make_shared<ListObserver>(this, m_rows),
                          detached = m_pDetached] {
    const BatchCounts counts = RunBatchJob(batch, *observer, options);
    m_bWorkerDone.store(true);
    QMetaObject::invokeMethod(
        this,
        [this, counts, detached] {
          if (detached->load()) return;
          // Finish comes before the signal, so a slot can start the next run at once.
          Finish();
          emit listFinished(counts);
        },
        Qt::QueuedConnection);
  });
}

void CConversionRun::Finish() {
  if (m_worker.joinable()) m_worker.join();
  m_ticker->stop();
  m_bRunning = false;
}
