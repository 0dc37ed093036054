#include "core/audio/early_sound.h"

#include "core/audio/alaw.h"

namespace mirovex::core {
namespace {

// PCM handed over at a time, as the audio track does.
constexpr std::size_t kPcmChunk = 8192;
// The encoder is slower than the index: up to 16 MB of samples wait for it (about 17
// minutes of sound), so the index never waits for it on an ordinary recording.
constexpr AacQueueDepths kDepths{.input = 1024, .output = 1024};
// Frames made before the plan is known; beyond this the early sound gives up rather
// than hold more.
constexpr std::size_t kMaxFrameBytes = std::size_t{24} << 20;

}  // namespace

EarlySound::EarlySound(const std::atomic<bool>* cancel)
    : cancel_(cancel), onFrame_([this](std::span<const std::uint8_t> frame) {
        frames_.emplace_back(frame.begin(), frame.end());
        frameBytes_ += frame.size();
        return true;
      }) {}

// Started by the first block: a recording without sound costs nothing.
bool EarlySound::Start() {
  auto encoder = std::make_unique<AacEncoderThread>(AacOutput::kRaw, cancel_, kDepths);
  if (!encoder->Start()) return false;
  encoder_ = std::move(encoder);
  return true;
}

void EarlySound::Add(std::uint32_t source, std::uint64_t origin,
                     std::span<const std::uint8_t> alaw) {
  if (abandoned_ || alaw.empty()) return;
  if (!encoder_ && !Start()) {
    Abandon();
    return;
  }
  blocks_.push_back({source, static_cast<std::uint32_t>(alaw.size()), origin});
  const std::size_t end = pcm_.size();
  pcm_.resize(end + alaw.size());
  AlawBufferToPcm16(pcm_.data() + end, alaw.data(), static_cast<int>(alaw.size()));
  if (pcm_.size() >= kPcmChunk) PushPending();
}

void EarlySound::PushPending() {
  if (pcm_.empty() || !usable()) return;
  const auto samples = static_cast<std::int64_t>(pcm_.size());
  std::vector<std::int16_t> chunk;
  chunk.reserve(2 * kPcmChunk);
  chunk.swap(pcm_);
  if (!encoder_->Push(std::move(chunk), onFrame_) || frameBytes_ > kMaxFrameBytes) {
    Abandon();
    return;
  }
  samples_ += samples;
}

void EarlySound::Abandon() {
  abandoned_ = true;
  encoder_.reset();
  frames_.clear();
  pcm_.clear();
}

EarlySound::Handover EarlySound::Take() {
  PushPending();
  Handover handover;
  if (!usable()) return handover;
  handover.encoder = std::move(encoder_);
  handover.frames = std::move(frames_);
  handover.samples = samples_;
  abandoned_ = true;
  return handover;
}

}  // namespace mirovex::core
