#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

// What a run tells its caller while it goes. Below convert.h so that the helpers a
// conversion and an extraction share need not include the conversion itself.

namespace mirovex::core {

// The steps a run goes through, in this order.
enum class Phase {
  kScanning,        // the pass over the recording
  kFinishingAudio,  // the end of the recording reached; the sound's tail is encoded
  kWritingIndex,    // the MP4's index is written and the file put in place
};

// Told what a run does. Called on the run's own thread; keep the calls cheap.
class ConvertObserver {
 public:
  virtual ~ConvertObserver() = default;
  virtual void OnPhase(Phase) {}
  // Bytes of the recording scanned so far of its size.
  virtual void OnProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
  // A diagnostic line (damaged spots, clock drift), for verbose output only.
  virtual void OnDiagnostic(std::string_view /*line*/) {}
};

// A run's view of its caller's observer, which may be absent.
class Observer {
 public:
  explicit Observer(ConvertObserver* observer) : observer_(observer) {}
  void OnPhase(Phase phase) const {
    if (observer_) observer_->OnPhase(phase);
  }
  void OnProgress(std::uint64_t done, std::uint64_t total) const {
    if (observer_) observer_->OnProgress(done, total);
  }
  void OnDiagnostic(std::string_view line) const {
    if (observer_) observer_->OnDiagnostic(line);
  }

 private:
  ConvertObserver* observer_;
};

inline bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

}  // namespace mirovex::core
