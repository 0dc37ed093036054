#pragma once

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

}  // namespace mirovex::core
