#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/recording/recording_scanner.h"

// The sound's way from A-law blocks to AAC frames: placing the blocks on the sound's
// timeline, then FAAC on a thread of its own.

namespace mirovex::core {

// Puts each A-law block's samples where they belong on the sound's timeline and gives
// out PCM to encode, in timeline order. Samples now simply run on from 0 block after
// block; a placement that follows the video can fill holes with silence here.
class AudioPlacer {
 public:
  virtual ~AudioPlacer() = default;
  // Appends the 16-bit PCM that `alaw` (placed at `at`) adds to the timeline to `pcm`.
  virtual void Place(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at,
                     std::vector<std::int16_t>& pcm);
  // The end of the recording: appends whatever is still owed.
  virtual void Finish(std::vector<std::int16_t>& /*pcm*/) {}
};

// Settings the files made so far were encoded with: AAC-LC, 8000 Hz mono.
inline constexpr int kAacSampleRate = 8000;
inline constexpr int kAacFrameSamples = 1024;
// Samples the encoder's output lags its input: FAAC's first frame carries no sound
// (libavcodec decodes nothing from it); the first sample comes out of the second.
inline constexpr int kAacEncoderDelay = 1024;
// Frames of input FAAC holds before it gives a frame back: frame k comes out once
// (k + kAacOutputLag) * kAacFrameSamples samples have gone in. Every frame given
// back before the drain has at least one more behind it.
inline constexpr int kAacOutputLag = 4;

// FAAC's first frame opens with a fill element naming the encoder ("libfaac 1.30").
// FFmpeg's AAC decoder, which GStreamer uses too, then drops the encoder delay itself,
// on top of the MP4's edit list, and plays the sound 128 ms early. Takes that element
// out of the raw frame in place; returns the frame's new size (its old one when the
// frame opens with no such element).
std::size_t DropEncoderName(std::span<std::uint8_t> frame);

enum class AacOutput {
  kRaw,  // raw frames, as an MP4 carries them (without the encoder's name)
  // Each frame behind its ADTS header, as an .aac file holds them; the name stays,
  // as it is what tells a decoder of such a file, which has no edit list, to drop
  // the delay.
  kAdts,
};

// Receives one encoded frame; returns false to stop.
using AacFrameFn = std::function<bool(std::span<const std::uint8_t> frame)>;

// FAAC on its own thread, fed PCM through a bounded queue and giving frames back
// through another. Frames are exactly those EncodeAacFile writes for the same
// samples (same settings, same frame cuts, same drain).
// How many chunks of samples, and how many frames, the two queues hold before the side
// that fills them waits.
struct AacQueueDepths {
  std::size_t input = 64;
  std::size_t output = 64;
};

class AacEncoderThread {
 public:
  AacEncoderThread(AacOutput output, const std::atomic<bool>* cancel, AacQueueDepths depths = {});
  ~AacEncoderThread();
  AacEncoderThread(const AacEncoderThread&) = delete;
  AacEncoderThread& operator=(const AacEncoderThread&) = delete;

  // Opens and configures the encoder and starts its thread.
  bool Start();
  // The 2-byte AudioSpecificConfig of the stream (valid after Start).
  const std::vector<std::uint8_t>& decoderConfig() const { return config_; }

  // Hands samples over; frames finished meanwhile go to `onFrame`. Waits while the
  // queue is full. False once the encoder failed, `onFrame` said stop or the run was
  // cancelled.
  bool Push(std::vector<std::int16_t> pcm, const AacFrameFn& onFrame);
  // Hands over the frames finished so far without waiting.
  bool Poll(const AacFrameFn& onFrame);
  // Hands over frames, waiting until `count` have been handed over in all, or until
  // the encoder has used every sample pushed so far without getting there (what it
  // gives then depends on the samples alone). False once the encoder failed,
  // `onFrame` said stop or the run was cancelled.
  bool WaitFrames(std::uint64_t count, const AacFrameFn& onFrame);
  // No more samples: the rest is encoded and the encoder drained; every frame goes to
  // `onFrame` before this returns.
  bool Finish(const AacFrameFn& onFrame);

  bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
  std::uint64_t framesOut() const { return framesOut_; }

 private:
  struct Faac;
  void Run();
  bool EncodeFrame(std::int16_t* samples, unsigned count, bool* produced);
  bool PushFrame(std::vector<std::uint8_t> frame);
  bool Deliver(std::deque<std::vector<std::uint8_t>>& frames, const AacFrameFn& onFrame);
  bool TakeFrames(std::unique_lock<std::mutex>& lock, std::deque<std::vector<std::uint8_t>>& out);
  void Stop();

  AacOutput output_;
  const std::atomic<bool>* cancel_;
  AacQueueDepths depths_;
  std::unique_ptr<Faac> faac_;
  std::vector<std::uint8_t> config_;
  std::uint64_t framesOut_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::int16_t>> input_;
  std::deque<std::vector<std::uint8_t>> frames_;
  bool inputDone_ = false;
  bool encoderDone_ = false;
  bool failed_ = false;
  bool stop_ = false;
  bool idle_ = false;  // the thread waits for samples, having used all it was given
  // Who waits for room in a full queue: only then does taking from it wake anyone.
  bool encoderWaitsForRoom_ = false;
  bool pusherWaitsForRoom_ = false;
  // The last frame made, whether it came twice in a row, and the frames of silence
  // given in a row, for a silence that goes on.
  std::vector<std::uint8_t> lastFrame_;
  bool sameTwice_ = false;
  int silentFrames_ = 0;
  static constexpr int kSettledSilentFrames = 8;
  std::thread thread_;
};

}  // namespace mirovex::core
