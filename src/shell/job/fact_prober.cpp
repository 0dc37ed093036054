/*
 * Probes recordings in two stages on one worker thread: Add queues a path for a head probe, and
 * success queues it again for the whole one. The mutex guards both queues and the busy and quit
 * flags, and is released while a probe or report runs.
 */
#include "shell/job/fact_prober.h"

namespace core = mirovex::core;

CFactProber::Probe CFactProber::DefaultProbe(core::IndexStore* indexes) {
  return [indexes](const std::string& path, core::ProbeOptions options) {
    options.indexes = indexes;
    return core::ProbeRecording(path, options);
  };
}

// The thread starts last, as Run uses the other members at once.
CFactProber::CFactProber(Report report, Probe probe)
    : m_report(std::move(report)), m_probe(std::move(probe)), m_thread([this] { Run(); }) {}

CFactProber::~CFactProber() {
  {
    std::lock_guard lock(m_mutex);
    m_bQuit = true;
  }
  // Run looks at m_bQuit only between probes; this flag reaches one already running.
  m_bCancel.store(true);
  m_wake.notify_all();
  m_thread.join();
}

void CFactProber::Add(const std::string& path) {
  {
    std::lock_guard lock(m_mutex);
    m_quick.push_back(path);
  }
  m_wake.notify_all();
}

void CFactProber::WaitIdle() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return m_quick.empty() && m_whole.empty() && !m_bBusy; });
}

void CFactProber::Run() {
  std::unique_lock lock(m_mutex);
  while (true) {
    m_wake.wait(lock, [this] { return m_bQuit || !m_quick.empty() || !m_whole.empty(); });
    if (m_bQuit) return;
    // Heads go first: with A and B waiting, the order is A head, B head, A whole, B whole.
    const bool quick = !m_quick.empty();
    std::deque<std::string>& queue = quick ? m_quick : m_whole;
    const std::string path = queue.front();
    queue.pop_front();
    m_bBusy = true;
    lock.unlock();

    const Facts facts =
        m_probe(path, {.depth = quick ? core::ProbeDepth::kHead : core::ProbeDepth::kWhole,
                       .cancel = &m_bCancel});
    const bool cancelled = !facts && facts.error().cause == core::ErrorCause::kCancelled;
    if (!cancelled) m_report(path, facts);

    // One lock spans clearing m_bBusy and queueing the whole probe, so WaitIdle cannot return
    // between the two stages.
    lock.lock();
    m_bBusy = false;
    // Only a recording gets its length counted.
    if (quick && facts) m_whole.push_back(path);
    if (m_quick.empty() && m_whole.empty()) m_idle.notify_all();
  }
}
