#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace mirovex::cli {

// For its lifetime, the signals that would end the process (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and the other catchable ones) are taken by a thread of their own. The first
// one sets `cancel`, which the running conversions watch: they stop within moments and
// leave nothing, and the caller then reports and ends. A second one ends the process
// at once with status 130, after `onSecond`, which must be safe to call from that
// thread at any moment. Construct it before any thread that should not take the
// signals.
class InterruptGuard {
 public:
  InterruptGuard(std::atomic<bool>& cancel, std::function<void()> onSecond);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  std::atomic<bool>& cancel_;
  std::function<void()> onSecond_;
  std::atomic<bool> stop_{false};
  sigset_t previousMask_;
  std::thread watcher_;
};

}  // namespace mirovex::cli
