/*
 * Checks that calls made on a worker thread reach a job window on the UI thread, in order. Each
 * case wraps a RecordingWindow in a CUiThreadJobWindow, makes calls either through RunOnWorker or
 * directly, and then reads what the recorder noted. The recorder takes no lock, so its notes are
 * read only after the worker has been joined.
 */
#include <QThread>
#include <QtTest>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/ui_thread_job_window.h"

namespace {

// A window that notes each call and the thread it came on.
class RecordingWindow : public IJobWindow {
 public:
  struct Call {
    std::string what;
    QThread* thread;
  };
  std::vector<Call> calls;
  std::uint64_t lastDone = 0;
  std::uint64_t lastTotal = 0;

  void SetStatus(const std::string& text) override { Note("status " + text); }
  void ShowMessage(const std::string& text) override { Note("message " + text); }
  // The note leaves out the numbers and only the latest pair is kept, since intermediate reports
  // may be dropped and their count is not fixed.
  void SetProgress(std::uint64_t done, std::uint64_t total) override {
    Note("progress");
    lastDone = done;
    lastTotal = total;
  }

 private:
  void Note(std::string what) { calls.push_back({std::move(what), QThread::currentThread()}); }
};

// Runs `job` on a worker thread while this thread keeps serving its events.
void RunOnWorker(const std::function<void()>& job) {
  // The worker sets this last, which ends the event loop below. Joining at once instead would
  // deadlock as soon as a call waits for the UI thread.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    job();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  // One more round delivers what was posted just before the worker finished, which the loop may
  // have left in the queue.
  QCoreApplication::processEvents();
}

}  // namespace

class UiThreadJobWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void workerCallsRunOnTheUiThreadInOrder() {
    QObject context;
    RecordingWindow window;
    CUiThreadJobWindow marshalled(&context, window);
    RunOnWorker([&] {
      marshalled.SetStatus("one");
      marshalled.ShowMessage("two");
      marshalled.SetStatus("three");
    });
    QCOMPARE(window.calls.size(), 3u);
    const char* expected[] = {"status one", "message two", "status three"};
    for (std::size_t i = 0; i < window.calls.size(); ++i) {
      QCOMPARE(window.calls[i].what, std::string(expected[i]));
      QCOMPARE(window.calls[i].thread, QThread::currentThread());
    }
  }

  // Progress never holds the worker up; a burst collapses, the latest value arrives,
  // and a status set after it is never overtaken by it.
  void progressIsPostedAndCollapsed() {
    QObject context;
    RecordingWindow window;
    CUiThreadJobWindow marshalled(&context, window);
    RunOnWorker([&] {
      for (std::uint64_t done = 1; done <= 10000; ++done) marshalled.SetProgress(done, 10000);
      marshalled.SetStatus("next stage");
    });
    // Comes before back(), which must not be called on an empty vector.
    QVERIFY(!window.calls.empty());
    QCOMPARE(window.calls.back().what, std::string("status next stage"));
    QCOMPARE(window.lastDone, 10000u);
    QCOMPARE(window.lastTotal, 10000u);
    // Without collapsing there would be 10001 notes, 10000 for progress and one for the status.
    QVERIFY(window.calls.size() < 10000);
    for (const auto& call : window.calls) QCOMPARE(call.thread, QThread::currentThread());
  }

  void callsOnTheUiThreadGoStraightThrough() {
    QObject context;
    RecordingWindow window;
    CUiThreadJobWindow marshalled(&context, window);
    marshalled.SetStatus("here");
    // No events are processed before this check, so the call must have run directly; a posted one
    // would not have arrived yet.
    QCOMPARE(window.calls.size(), 1u);
    marshalled.SetProgress(5, 10);
    QCOMPARE(window.lastDone, 5u);
  }

  void detachedWindowIsLeftAlone() {
    QObject context;
    RecordingWindow window;
    CUiThreadJobWindow marshalled(&context, window);
    // Detached before the worker starts, so all three kinds of call have to be dropped, and the
    // worker must still run to its end for RunOnWorker to return.
    marshalled.Detach();
    RunOnWorker([&] {
      marshalled.SetStatus("gone");
      marshalled.ShowMessage("gone");
      marshalled.SetProgress(1, 2);
    });
    QVERIFY(window.calls.empty());
  }
};

QTEST_MAIN(UiThreadJobWindowTest)
#include "test_ui_thread_job_window.moc"
