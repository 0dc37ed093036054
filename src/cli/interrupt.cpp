#include "cli/interrupt.h"

#include <pthread.h>
#include <unistd.h>

namespace mirovex::cli {
namespace {

// Every signal that ends a process by default and can be caught, but for those a
// failing call raises in the thread that made it (SIGPIPE, SIGXFSZ: the write fails
// and is reported as such) and the ones faults raise (SIGSEGV...). A closed terminal
// (SIGHUP) or a CPU limit must leave no partial file behind, as Ctrl-C does.
sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGPWR, SIGSTKFLT})
    sigaddset(&set, signal);
  return set;
}

}  // namespace

InterruptGuard::InterruptGuard(std::atomic<bool>& cancel, std::function<void()> onSecond)
    : cancel_(cancel), onSecond_(std::move(onSecond)) {
  const sigset_t signals = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &signals, &previousMask_);
  watcher_ = std::thread([this, signals] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      // The destructor wakes the thread with a signal of its own.
      if (stop_.load()) return;
      if (!cancel_.exchange(true)) continue;
      if (onSecond_) onSecond_();
      _exit(130);
    }
  });
}

InterruptGuard::~InterruptGuard() {
  stop_.store(true);
  pthread_kill(watcher_.native_handle(), SIGTERM);
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace mirovex::cli
