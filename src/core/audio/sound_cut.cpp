/*
 * Cuts timed pieces of sound to a window and passes them on in order, without gaps or overlaps.
 * Alaw() and Silence() both lead to Put(), which trims a piece and queues it; Flush() sends what
 * lies before a limit through Emit(), which has Gap() fill any hole first. position_ only moves
 * forward as sound goes out, and the places handed to out_ are counted from from_.
 */
#include "core/audio/sound_cut.h"

#include <algorithm>
#include <utility>

namespace mirovex::core {

SoundCut::SoundCut(PlacedSound& out, std::int64_t from, std::optional<std::int64_t> to,
                   bool fillFromStart)
    : out_(out), fillFromStart_(fillFromStart), from_(from), to_(to), floor_(from), limit_(from) {
  if (fillFromStart) position_ = firstAt_ = from;
}

void SoundCut::SetWindow(std::int64_t from, std::optional<std::int64_t> to) {
  from_ = floor_ = limit_ = from;
  to_ = to;
  if (fillFromStart_) position_ = firstAt_ = from;
  // What waits is cut to the window again.
  std::deque<Piece> waiting = std::exchange(waiting_, {});
  // Nothing goes out here: limit_ equals the new start, and Put() lets no piece begin before it.
  for (Piece& piece : waiting) Put(piece.at, piece.alaw, piece.samples);
}

bool SoundCut::Wants(std::int64_t at, std::int64_t samples) const {
  std::int64_t begin = std::max(at, floor_);
  if (position_) begin = std::max(begin, *position_);
  return at + samples > begin && (!to_ || begin < *to_);
}

bool SoundCut::Alaw(std::int64_t at, std::span<const std::uint8_t> alaw) {
  return Put(at, alaw, static_cast<std::int64_t>(alaw.size()));
}

bool SoundCut::Silence(std::int64_t at, std::int64_t samples) {
  return Put(at, {}, samples);
}

bool SoundCut::Put(std::int64_t at, std::span<const std::uint8_t> alaw, std::int64_t samples) {
  std::int64_t begin = std::max(at, floor_);
  if (position_) begin = std::max(begin, *position_);
  // A piece may overlap what still waits: with sound waiting up to 150, one given at 100 for 80
  // samples is kept as 150 to 180, and its A-law loses the first 50 bytes, one byte being one
  // sample.
  if (!waiting_.empty()) begin = std::max(begin, waiting_.back().at + waiting_.back().samples);
  std::int64_t end = at + samples;
  if (to_) end = std::min(end, *to_);
  if (end <= begin) return true;
  Piece piece{begin, {}, end - begin};
  if (!alaw.empty()) piece.alaw.assign(alaw.begin() + (begin - at), alaw.begin() + (end - at));
  waiting_.push_back(std::move(piece));
  return Flush(limit_);
}

bool SoundCut::Release(std::int64_t limit) {
  limit_ = std::max(limit_, limit);
  return Flush(limit_);
}

bool SoundCut::EndAt(std::int64_t end, bool fill) {
  if (to_) end = std::min(end, *to_);
  if (!Flush(end)) return false;
  waiting_.clear();
  if (fill && (!position_ || *position_ < end) && end > floor_) {
    if (!position_) position_ = firstAt_ = floor_;
    if (!Gap(end)) return false;
  }
  // Sound given later cannot reach back before this end, even when no silence was filled in.
  floor_ = std::max(floor_, end);
  limit_ = std::max(limit_, end);
  return true;
}

bool SoundCut::Flush(std::int64_t upTo) {
  while (!waiting_.empty() && waiting_.front().at < upTo) {
    Piece& piece = waiting_.front();
    const std::int64_t end = std::min(piece.at + piece.samples, upTo);
    if (!Emit(piece, piece.at, end)) return false;
    if (end == piece.at + piece.samples) {
      waiting_.pop_front();
    } else {
      // A piece across the limit is split: 50 samples at 100 with a limit of 120 send 20 and leave
      // 30 at 120. Silence holds no bytes to erase.
      if (!piece.alaw.empty())
        piece.alaw.erase(piece.alaw.begin(), piece.alaw.begin() + (end - piece.at));
      piece.samples -= end - piece.at;
      piece.at = end;
    }
  }
  return true;
}

bool SoundCut::Gap(std::int64_t to) {
  if (*position_ >= to) return true;
  const std::int64_t from = *position_;
  silence_ += to - from;
  position_ = to;
  return out_.Silence(from - from_, to - from);
}

bool SoundCut::Emit(const Piece& piece, std::int64_t from, std::int64_t to) {
  if (!position_) position_ = firstAt_ = from;
  if (!Gap(from)) return false;
  position_ = to;
  if (piece.alaw.empty()) {
    silence_ += to - from;
    return out_.Silence(from - from_, to - from);
  }
  return out_.Alaw(from - from_, std::span(piece.alaw)
                                     .subspan(static_cast<std::size_t>(from - piece.at),
                                              static_cast<std::size_t>(to - from)));
}

}  // namespace mirovex::core
