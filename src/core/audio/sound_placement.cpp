#include "core/audio/sound_placement.h"

#include <string>

#include "core/audio/aac_stream.h"

namespace mirovex::core {
namespace {

// A-law waiting for the picture it follows to be cut out; past this the oldest block
// is placed after the pictures found so far (about two minutes of sound).
constexpr std::size_t kMaxPendingAudioBytes = std::size_t{1} << 20;
// Sound known ahead of the block being placed: where it may sit is judged over this
// much of what follows (10 s of A-law, 80 kB). Longer copes with longer stalls of a
// recorder's sound, but its frames then trail their pictures further in the file.
constexpr std::int64_t kAudioLookAheadSamples = std::int64_t{10} * kAacSampleRate;

std::string Ms(std::int64_t samples) {
  return std::to_string(samples * 1000 / kAacSampleRate) + " ms";
}

}  // namespace

SoundPlacement::SoundPlacement(PlacedSound& out, std::function<int()> timelineFps)
    : out_(out), timelineFps_(std::move(timelineFps)) {}

bool SoundPlacement::Add(std::span<const std::uint8_t> alaw, std::uint64_t videoBytesBefore,
                         std::int64_t picturesCut) {
  pending_.push_back({std::vector<std::uint8_t>(alaw.begin(), alaw.end()), videoBytesBefore, {}});
  pendingBytes_ += alaw.size();
  while (pendingBytes_ > kMaxPendingAudioBytes)
    if (!Place(picturesCut)) return false;
  return true;
}

void SoundPlacement::OnPicture(std::uint64_t streamOffset, std::int64_t number) {
  while (followed_ < pending_.size() && pending_[followed_].videoBytesBefore <= streamOffset)
    pending_[followed_++].picturesBefore = number;
}

bool SoundPlacement::PlaceFollowed() {
  while (followed_ > 0)
    if (!Place(0)) return false;
  return true;
}

bool SoundPlacement::Finish(std::int64_t pictures) {
  while (!pending_.empty())
    if (!Place(pictures)) return false;
  if (!timeline_) return true;
  timeline_->Finish(pictures);
  return FeedDecided();
}

void SoundPlacement::Report(const Observer& observer) const {
  if (!timeline_) return;
  const AudioTimeline& timeline = *timeline_;
  if (timeline.startSample() > 0)
    observer.OnDiagnostic("the sound starts " + Ms(timeline.startSample()) +
                          " after the first picture");
  if (timeline.holes() > 0)
    observer.OnDiagnostic("the sound has " + std::to_string(timeline.holes()) + " gap(s); " +
                          Ms(timeline.silenceSamples()) +
                          " of silence keep the sound after them in place");
  if (timeline.largestDrift() != 0)
    observer.OnDiagnostic("largest drift of the sound from the pictures: " +
                          Ms(timeline.largestDrift()) + " (left as recorded)");
}

// The oldest waiting block, behind the pictures it follows (else `picturesBefore`):
// on to the timeline, which decides where it sits once enough of what follows is known.
bool SoundPlacement::Place(std::int64_t picturesBefore) {
  PendingBlock& block = pending_.front();
  if (block.picturesBefore) picturesBefore = *block.picturesBefore;
  if (followed_ > 0) --followed_;
  if (!timeline_) timeline_.emplace(timelineFps_(), kAacSampleRate, kAudioLookAheadSamples);
  timeline_->Add(picturesBefore, static_cast<std::int64_t>(block.alaw.size()));
  pendingBytes_ -= block.alaw.size();
  placed_.push_back(std::move(block.alaw));
  pending_.pop_front();
  return FeedDecided();
}

// Every block whose place is decided, with the silence before it.
bool SoundPlacement::FeedDecided() {
  while (std::optional<std::int64_t> silence = timeline_->Take()) {
    const std::vector<std::uint8_t>& alaw = placed_.front();
    const std::int64_t at = timeline_->endSample() - static_cast<std::int64_t>(alaw.size());
    if (*silence > 0 && !out_.Silence(at - *silence, *silence)) return false;
    if (!out_.Alaw(at, alaw)) return false;
    placed_.pop_front();
  }
  return true;
}

}  // namespace mirovex::core
