/*
 * Encodes 16-bit samples to AAC with libfaac on a thread of its own. After Start, the caller hands
 * in samples with Push and gets finished frames through a callback, run on the caller's thread by
 * Push, Poll, WaitFrames and Finish. Two bounded queues, `input_` and `frames_`, link the threads;
 * both are guarded by `mutex_`, and `changed_` announces every kind of change. Finish ends the
 * input and delivers all that remains, while Stop and the destructor abandon it. Beside this stand
 * a filter that cuts the encoder's name out of raw frames and the A-law conversion.
 */
#include "core/audio/aac_stream.h"

#include <faac.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "core/audio/alaw.h"
#include "core/audio/faac_settings.h"

namespace mirovex::core {
namespace {

constexpr unsigned int kChannels = kFaacChannels;
// Bounds the drain at the end of Run, should the encoder keep answering with nothing or keep
// giving frames.
constexpr int kMaxDrainCalls = 16;
// Timed waits sleep no longer than this before the cancel flag is looked at again, so a cancel is
// noticed even if nothing signals `changed_`.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

constexpr unsigned kFillElement = 6;  // ID_FIL
constexpr std::string_view kEncoderName = "libfaac";

// Reads bits from the highest of each byte down: the first 3 bits of 0xDE (11011110) give 6. There
// is no bounds check, so callers must first make sure that `at + count` lies within the data.
unsigned Bits(std::span<const std::uint8_t> data, std::size_t at, unsigned count) {
  unsigned value = 0;
  for (unsigned i = 0; i < count; ++i, ++at)
    value = value << 1 | ((data[at / 8] >> (7 - at % 8)) & 1u);
  return value;
}

}  // namespace

// Works in place and returns the new size. A frame that doesn't begin with a complete fill element
// holding the name keeps its size and bytes.
std::size_t DropEncoderName(std::span<std::uint8_t> frame) {
  const std::size_t bits = frame.size() * 8;
  if (bits < 7 || Bits(frame, 0, 3) != kFillElement) return frame.size();
  std::size_t at = 3;
  std::size_t count = Bits(frame, at, 4);
  at += 4;
  // A count of 15 announces a further byte that extends it: 15 followed by 20 means 15 + 20 - 1 =
  // 34 bytes.
  if (count == 15) {
    if (bits < at + 8) return frame.size();
    count += Bits(frame, at, 8) - 1;
    at += 8;
  }
  const std::size_t end = at + 8 * count;
  if (end > bits) return frame.size();
  // The name sits behind an extension type and further fields, so at any bit.
  bool named = false;
  // Tries each of the 8 bit offsets. Reading one byte less than `count` keeps even shift 7 inside
  // the element, and the test for `count > 0` keeps `count - 1` from wrapping round.
  for (unsigned shift = 0; shift < 8 && !named && count > 0; ++shift) {
    std::string payload(count - 1, '\0');
    for (std::size_t i = 0; i + 1 < count; ++i)
      payload[i] = static_cast<char>(Bits(frame, at + shift + 8 * i, 8));
    named = payload.find(kEncoderName) != std::string::npos;
  }
  if (!named) return frame.size();
  // Everything after the element moves up to the frame's start; the last byte is
  // padded with zeros, as the frame's own alignment is.
  const std::size_t kept = bits - end;
  // Copying forward in place works because each bit is written at a lower position than it is read
  // from, so no bit is overwritten before its turn.
  for (std::size_t i = 0; i < kept; ++i) {
    const unsigned bit = Bits(frame, end + i, 1);
    std::uint8_t& byte = frame[i / 8];
    const unsigned shift = 7 - i % 8;
    byte = static_cast<std::uint8_t>((byte & ~(1u << shift)) | bit << shift);
  }
  // Rounded up to whole bytes. With 13 bits kept the size is 2, and the mask 0xFF << 3 clears the
  // 3 stale bits at the end.
  const std::size_t size = (kept + 7) / 8;
  if (kept % 8 != 0) frame[size - 1] &= static_cast<std::uint8_t>(0xFF << (8 - kept % 8));
  return size;
}

// Appends one sample per A-law byte behind what `pcm` already holds; the block's position isn't
// used.
void AudioPlacer::Place(std::span<const std::uint8_t> alaw, const AudioBlockPosition&,
                        std::vector<std::int16_t>& pcm) {
  const std::size_t at = pcm.size();
  pcm.resize(at + alaw.size());
  AlawBufferToPcm16(pcm.data() + at, alaw.data(), static_cast<int>(alaw.size()));
}

// Start fills this in before the thread exists. `inputSamples` is the frame length Run collects
// before each encoder call, and `output` is sized to the largest frame the library announces.
struct AacEncoderThread::Faac {
  UniqueFaac handle;
  unsigned long inputSamples = 0;
  std::vector<unsigned char> output;
};

// Each queue gets a depth of at least 1; with 0 it would always count as full, and both sides
// would wait for room that never comes.
AacEncoderThread::AacEncoderThread(AacOutput output, const std::atomic<bool>* cancel,
                                   AacQueueDepths depths)
    : output_(output),
      cancel_(cancel),
      depths_{std::max<std::size_t>(depths.input, 1), std::max<std::size_t>(depths.output, 1)} {}

AacEncoderThread::~AacEncoderThread() {
  Stop();
}

// The flag is set under the mutex so that Run can't miss it between testing its condition and
// falling asleep. Samples still queued are dropped. Calling it again, or after Finish, is harmless
// because only a joinable thread is joined.
void AacEncoderThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool AacEncoderThread::Start() {
  auto faac = std::make_unique<Faac>();
  unsigned long maxBytes = 0;
  faac->handle.reset(faacEncOpen(kAacSampleRate, kChannels, &faac->inputSamples, &maxBytes));
  if (!faac->handle || faac->inputSamples == 0 || maxBytes == 0) return false;
  if (!ConfigureFaac(faac->handle.get())) return false;
  faac->output.resize(maxBytes);
  // AudioSpecificConfig: object type, sampling frequency index, channel configuration.
  const unsigned objectType = 2;       // AAC LC
  const unsigned frequencyIndex = 11;  // 8000 Hz
  // Packs 5 bits of object type, 4 of frequency index and 4 of channels: 2 and 11 give 0x15 for
  // the first byte, and with one channel the second is 0x88.
  config_ = {static_cast<std::uint8_t>(objectType << 3 | frequencyIndex >> 1),
             static_cast<std::uint8_t>((frequencyIndex & 1) << 7 | kChannels << 3)};
  faac_ = std::move(faac);
  // Started last, since Run uses `faac_` without a lock. When Start returns false, no thread was
  // created.
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Runs on the encoder thread and blocks while the caller is behind in taking frames. False means
// stopped or cancelled, which Run treats as the end.
bool AacEncoderThread::PushFrame(std::vector<std::uint8_t> frame) {
  std::unique_lock lock(mutex_);
  while (frames_.size() >= depths_.output && !stop_) {
    if (cancelled()) return false;
    encoderWaitsForRoom_ = true;
    changed_.wait_for(lock, kCancelPoll);
    encoderWaitsForRoom_ = false;
  }
  if (stop_) return false;
  frames_.push_back(std::move(frame));
  lock.unlock();
  changed_.notify_all();
  return true;
}

// No bytes from the encoder is a success: it may hold samples back for later frames. A `count` of
// 0 feeds nothing and only asks for what it still holds.
bool AacEncoderThread::EncodeFrame(std::int16_t* samples, unsigned count, bool* produced) {
  // With 16-bit input the library reads the buffer as int16_t despite the type.
  auto* input = reinterpret_cast<int32_t*>(samples);
  const int bytes = faacEncEncode(faac_->handle.get(), input, count, faac_->output.data(),
                                  static_cast<unsigned>(faac_->output.size()));
  if (produced) *produced = bytes > 0;
  if (bytes < 0) return false;
  if (bytes == 0) return true;
  unsigned char* data = faac_->output.data();
  std::size_t size = static_cast<std::size_t>(bytes);
  if (output_ == AacOutput::kRaw) {
    // ADTS header: 7 bytes, 9 with its CRC (protection_absent 0).
    const std::size_t header = size >= 2 && (data[1] & 1) == 0 ? 9 : 7;
    if (size < header) return false;
    data += header;
    size = DropEncoderName({data, size - header});
  }
  // Remembered for a silence that goes on (see Run).
  sameTwice_ = lastFrame_.size() == size && std::equal(data, data + size, lastFrame_.begin());
  // Replaced only after the comparison above, which needs the previous frame.
  lastFrame_.assign(data, data + size);
  return PushFrame(std::vector<std::uint8_t>(data, data + size));
}

// Chunks needn't match the frame length: with frames of 1024 samples, two chunks of 800 give one
// frame and leave 576 waiting in `frame`.
void AacEncoderThread::Run() {
  std::vector<std::int16_t> frame(faac_->inputSamples);
  std::size_t filled = 0;
  bool anySamples = false;
  bool framesMade = false;
  bool ok = true;
  for (;;) {
    std::vector<std::int16_t> chunk;
    {
      std::unique_lock lock(mutex_);
      // Announced under the lock so that WaitFrames can tell that the samples pushed so far will
      // give no more frames.
      if (input_.empty() && !inputDone_) {
        idle_ = true;
        changed_.notify_all();
      }
      changed_.wait(lock, [&] { return stop_ || inputDone_ || !input_.empty(); });
      idle_ = false;
      if (stop_) return;
      // The end of input counts only once the queue is empty, so chunks pushed before Finish are
      // still encoded.
      if (input_.empty()) break;  // input done
      chunk = std::move(input_.front());
      input_.pop_front();
      if (pusherWaitsForRoom_) changed_.notify_all();
    }
    std::size_t used = 0;
    while (ok && used < chunk.size()) {
      const std::size_t take = std::min(chunk.size() - used, frame.size() - filled);
      std::copy_n(chunk.data() + used, take, frame.data() + filled);
      filled += take;
      used += take;
      anySamples = true;
      if (filled < frame.size()) continue;
      if (cancelled()) ok = false;
      // A silence the encoder has settled into gives the same frame again and again,
      // and leaves it as it was: its frames are that frame, not encoded afresh, so an
      // hour of silence costs no more than a second. The bytes are those encoding gives.
      const bool silent =
          std::all_of(frame.begin(), frame.end(), [](std::int16_t x) { return x == 0; });
      silentFrames_ = silent ? silentFrames_ + 1 : 0;
      // The repeat leaves `lastFrame_` and `sameTwice_` alone, so it goes on until a sample other
      // than zero resets the count.
      if (ok && silent && silentFrames_ > kSettledSilentFrames && sameTwice_) {
        ok = PushFrame(lastFrame_);
        filled = 0;
        continue;
      }
      bool produced = false;
      ok = ok && EncodeFrame(frame.data(), static_cast<unsigned>(filled), &produced);
      framesMade = framesMade || produced;
      filled = 0;
    }
    if (!ok) break;
  }
  // The tail shorter than a frame goes out as a last, shorter frame; then the encoder
  // gives back what it holds. Its first calls may return nothing yet, so an empty
  // answer only ends the drain once it has given something back.
  if (ok && filled > 0) {
    bool produced = false;
    ok = EncodeFrame(frame.data(), static_cast<unsigned>(filled), &produced);
    framesMade = framesMade || produced;
  }
  // An encoder that was never given samples isn't drained, so empty input gives no frames.
  if (ok && anySamples) {
    std::int16_t none[1] = {};
    for (int call = 0; ok && call < kMaxDrainCalls; ++call) {
      bool produced = false;
      ok = EncodeFrame(none, 0, &produced);
      if (!produced && framesMade) break;
      framesMade = framesMade || produced;
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Both flags change under one lock: whoever sees the encoder done also sees whether it failed.
    encoderDone_ = true;
    failed_ = !ok;
  }
  changed_.notify_all();
}

// The lock parameter isn't used; it shows that the caller must hold `mutex_`. `out` must come in
// empty, because the swap would put its old frames back into the queue.
bool AacEncoderThread::TakeFrames(std::unique_lock<std::mutex>&,
                                  std::deque<std::vector<std::uint8_t>>& out) {
  out.swap(frames_);
  if (!out.empty() && encoderWaitsForRoom_) changed_.notify_all();
  return !failed_;
}

// Called without the lock, so a slow callback doesn't hold up the encoder. A frame is counted
// before it is handed over, even if the callback then refuses it.
bool AacEncoderThread::Deliver(std::deque<std::vector<std::uint8_t>>& frames,
                               const AacFrameFn& onFrame) {
  for (const auto& frame : frames) {
    ++framesOut_;
    if (!onFrame(frame)) return false;
  }
  frames.clear();
  return true;
}

// While the input queue is full it keeps delivering frames. Without that, the encoder could wait
// for room in `frames_` while the caller waits for room in `input_`, and neither would move.
bool AacEncoderThread::Push(std::vector<std::int16_t> pcm, const AacFrameFn& onFrame) {
  std::deque<std::vector<std::uint8_t>> ready;
  for (;;) {
    std::unique_lock lock(mutex_);
    if (!TakeFrames(lock, ready) || encoderDone_) return false;
    const bool room = input_.size() < depths_.input;
    if (room) {
      input_.push_back(std::move(pcm));
    } else if (ready.empty()) {
      pusherWaitsForRoom_ = true;
      changed_.wait_for(lock, kCancelPoll);
      pusherWaitsForRoom_ = false;
    }
    lock.unlock();
    if (room) changed_.notify_all();
    if (!Deliver(ready, onFrame)) return false;
    if (room) return true;
    if (cancelled()) return false;
  }
}

// Takes what is ready and doesn't wait for more.
bool AacEncoderThread::Poll(const AacFrameFn& onFrame) {
  std::deque<std::vector<std::uint8_t>> ready;
  {
    std::unique_lock lock(mutex_);
    if (!TakeFrames(lock, ready)) return false;
  }
  return Deliver(ready, onFrame);
}

// `count` is a total since the start, not a number of further frames: after 10 delivered, 12 waits
// for two more. It also returns true with fewer when the encoder has used up its input.
bool AacEncoderThread::WaitFrames(std::uint64_t count, const AacFrameFn& onFrame) {
  std::deque<std::vector<std::uint8_t>> ready;
  for (;;) {
    std::unique_lock lock(mutex_);
    const auto have = [&] { return framesOut_ + ready.size() + frames_.size(); };
    // Idle with nothing queued either way: every frame the samples so far give is out.
    const auto settled = [&] { return encoderDone_ || (idle_ && input_.empty()); };
    if (have() < count && frames_.empty() && !settled() && !failed_)
      changed_.wait_for(lock, kCancelPoll);
    const bool ok = TakeFrames(lock, ready);
    // Decided under the lock and before Deliver, while the frames just taken are still counted in
    // `ready` and not yet in `framesOut_`.
    const bool done = have() >= count || (settled() && frames_.empty());
    lock.unlock();
    if (!ok) return false;
    if (!Deliver(ready, onFrame)) return false;
    if (done) return true;
    if (cancelled()) return false;
  }
}

bool AacEncoderThread::Finish(const AacFrameFn& onFrame) {
  {
    std::lock_guard lock(mutex_);
    inputDone_ = true;
  }
  changed_.notify_all();
  std::deque<std::vector<std::uint8_t>> ready;
  for (;;) {
    std::unique_lock lock(mutex_);
    if (frames_.empty() && !encoderDone_) changed_.wait_for(lock, kCancelPoll);
    const bool ok = TakeFrames(lock, ready);
    // The last frames may have just moved into `ready`, so they are delivered before the loop
    // ends.
    const bool done = encoderDone_ && frames_.empty();
    lock.unlock();
    if (!ok) return false;
    if (!Deliver(ready, onFrame)) return false;
    if (done) break;
    if (cancelled()) return false;
  }
  // Reached only after Run has set `encoderDone_`, so the join is short. On the failing returns
  // above, the thread is left for Stop to join.
  if (thread_.joinable()) thread_.join();
  return true;
}

}  // namespace mirovex::core
