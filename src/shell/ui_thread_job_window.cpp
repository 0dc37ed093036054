/*
 * Hands a worker's window calls to the thread that m_pContext lives in. Status and message calls
 * go through RunOnUiThread and hold the worker until they are done, while progress leaves its
 * numbers in two atomics and posts at most one pending call. Both paths test m_bDetached before
 * queueing and again on delivery.
 */
#include "shell/ui_thread_job_window.h"

#include <QMetaObject>
#include <QThread>

CUiThreadJobWindow::CUiThreadJobWindow(QObject* context, IJobWindow& window)
    : m_pContext(context), m_window(window) {}

template <typename Fn>
void CUiThreadJobWindow::RunOnUiThread(Fn&& fn) {
  if (m_bDetached.load()) return;
  // A blocking queued call to the caller's own thread would deadlock, so here it runs directly.
  if (QThread::currentThread() == m_pContext->thread()) {
    fn();
    return;
  }
  // The window may be torn down while the call waits in the queue; then the call is
  // discarded and the worker is released without it.
  QMetaObject::invokeMethod(
      m_pContext,
      [this, &fn] {
        if (!m_bDetached.load()) fn();
      },
      Qt::BlockingQueuedConnection);
}

void CUiThreadJobWindow::SetStatus(const std::string& text) {
  RunOnUiThread([&] { m_window.SetStatus(text); });
}

void CUiThreadJobWindow::ShowMessage(const std::string& text) {
  RunOnUiThread([&] { m_window.ShowMessage(text); });
}

void CUiThreadJobWindow::ShowSuccess(const std::string& text, const std::string& mp4Path) {
  RunOnUiThread([&] { m_window.ShowSuccess(text, mp4Path); });
}

void CUiThreadJobWindow::SetProgress(std::uint64_t done, std::uint64_t total) {
  if (m_bDetached.load()) return;
  if (QThread::currentThread() == m_pContext->thread()) {
    m_window.SetProgress(done, total);
    return;
  }
  m_nProgressDone.store(done);
  m_nProgressTotal.store(total);
  // Reports of 10, 20 and 30 made before delivery post one call, which shows 30.
  if (m_bProgressPosted.exchange(true)) return;
  QMetaObject::invokeMethod(
      m_pContext,
      [this] {
        // Lowered before the numbers are read, so a report stored after the read posts a new call
        // instead of being lost.
        m_bProgressPosted.store(false);
        if (!m_bDetached.load())
          m_window.SetProgress(m_nProgressDone.load(), m_nProgressTotal.load());
      },
      Qt::QueuedConnection);
}
