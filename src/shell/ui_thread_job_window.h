#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <string>

#include "shell/job/conversion_job.h"

// Lets a conversion job on a worker thread use a window that lives on the UI thread.
// Status changes and message boxes run on the UI thread while the
// worker waits; progress reports are posted without waiting, and reports that pile
// up before the UI thread gets to them collapse into the latest one.
class CUiThreadJobWindow : public IJobWindow {
 public:
  // `context` is the QObject whose thread owns `window`, usually the window itself.
  CUiThreadJobWindow(QObject* context, IJobWindow& window);

  void SetStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowSuccess(const std::string& text, const std::string& mp4Path) override;
  void SetProgress(std::uint64_t done, std::uint64_t total) override;

  // From now on the operations reach the window no more: they are dropped. For a window that goes
  // away while a job runs.
  void Detach() { m_bDetached.store(true); }

 private:
  template <typename Fn>
  void RunOnUiThread(Fn&& fn);

  QObject* m_pContext;
  IJobWindow& m_window;
  std::atomic<bool> m_bDetached{false};
  std::atomic<std::uint64_t> m_nProgressDone{0};
  std::atomic<std::uint64_t> m_nProgressTotal{0};
  std::atomic<bool> m_bProgressPosted{false};
};
