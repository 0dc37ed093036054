#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/probe.h"

// Reads the facts of the recordings a list is given, on a thread of its own: first the
// quick facts of every recording waiting (a look at its head, so each row fills in at
// once), then its index (the one whole read of it) for its length.
class CFactProber {
 public:
  using Facts = std::expected<mirovex::core::RecordingFacts, mirovex::core::ConvertError>;
  using Probe = std::function<Facts(const std::string&, const mirovex::core::ProbeOptions&)>;
  // Called on the prober's thread for each probe done, the quick one first.
  using Report = std::function<void(const std::string& path, const Facts& facts)>;

  explicit CFactProber(Report report, Probe probe = DefaultProbe(nullptr));
  // Stops the probe that runs and drops the rest.
  ~CFactProber();
  CFactProber(const CFactProber&) = delete;
  CFactProber& operator=(const CFactProber&) = delete;

  void Add(const std::string& path);
  // Returns once nothing is waiting or running; for tests.
  void WaitIdle();

  // The core's probe; the whole one through `indexes`, which keeps the index it reads.
  static Probe DefaultProbe(mirovex::core::IndexStore* indexes);

 private:
  void Run();

  Report m_report;
  Probe m_probe;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::string> m_quick;
  std::deque<std::string> m_whole;
  bool m_bBusy = false;
  bool m_bQuit = false;
  std::atomic<bool> m_bCancel{false};
  std::thread m_thread;
};
