#include "core/video/access_units.h"

#include <algorithm>
#include <cstring>

#include "core/video/nal_units.h"

// Taking bytes in: the runs and their start codes, long zero runs left out, the bytes
// dropped after an oversized picture, and where each byte came from.

namespace mirovex::core {

bool AccessUnitAssembler::Append(std::span<const std::uint8_t> bytes) {
  return AppendBytes(bytes, nextOrigin_, nullptr);
}

bool AccessUnitAssembler::Append(std::span<const std::uint8_t> bytes, std::uint64_t origin) {
  return AppendBytes(bytes, origin, nullptr);
}

bool AccessUnitAssembler::Append(std::span<const std::uint8_t> bytes, std::uint64_t origin,
                                 std::span<const std::uint32_t> startCodes) {
  return AppendBytes(bytes, origin, &startCodes);
}

bool AccessUnitAssembler::AppendBytes(std::span<const std::uint8_t> bytes, std::uint64_t origin,
                                      const std::span<const std::uint32_t>* startCodes) {
  if (stopped_) return false;
  if (auStart_ > 0 && auStart_ >= buffer_.size() - auStart_) {
    // Drop what went out already; only the unfinished picture stays. Not before what
    // went out outweighs what stays, so a large picture arriving in many runs is not
    // moved to the front once per run.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(auStart_));
    consumed_ += auStart_;
    scan_ -= auStart_;
    probe_ -= std::min(probe_, auStart_);
    psStart_ -= std::min(psStart_, auStart_);
    auStart_ = 0;
    std::size_t keep = 0;  // the anchors before the last one at or before consumed_ go
    while (keep + 1 < anchors_.size() && anchors_[keep + 1].stream <= consumed_) ++keep;
    anchors_.erase(anchors_.begin(), anchors_.begin() + static_cast<std::ptrdiff_t>(keep));
  }
  if (dropping_) {
    startCodes = nullptr;  // they no longer match what is taken
    bytes = AfterDropped(bytes, origin);
    if (bytes.empty()) return true;
  }
  const std::size_t from = buffer_.size();
  Take(bytes, origin);
  if (onesKnown_) {
    if (startCodes != nullptr && buffer_.size() - from == bytes.size()) {
      NoteStartCodes(from, *startCodes);
    } else {
      // Unknown start codes, or zeros left out of the bytes: from here on, search.
      onesKnown_ = false;
      ones_ = {};
    }
  }
  if (codec_ == VideoCodec::kUnknown && !DecideCodec(false)) return true;
  if (!Scan(false)) return false;
  if (buffer_.size() - auStart_ > kMaxPictureBytes) return CapPicture();
  return true;
}

void AccessUnitAssembler::NoteStartCodes(std::size_t from,
                                         std::span<const std::uint32_t> startCodes) {
  if (onesNext_ > 4096 && onesNext_ * 2 > ones_.size()) {
    ones_.erase(ones_.begin(), ones_.begin() + static_cast<std::ptrdiff_t>(onesNext_));
    onesNext_ = 0;
  }
  const std::uint8_t* data = buffer_.data();
  const std::size_t size = buffer_.size();
  for (std::size_t one = std::max<std::size_t>(from, 2); one < std::min(from + 2, size); ++one)
    if (data[one] == 1 && data[one - 1] == 0 && data[one - 2] == 0)
      ones_.push_back(consumed_ + one);
  for (const std::uint32_t at : startCodes) ones_.push_back(consumed_ + from + at + 2);
}

bool AccessUnitAssembler::CapPicture() {
  const std::size_t cut = auStart_ + kMaxPictureBytes;
  psOpen_ = false;
  dropNal_ = false;
  Damage(VideoDamage::kOversizedPicture, cut);
  if (!Emit(cut)) return false;
  // Everything held goes; stream offsets count on past it.
  const std::uint64_t end = consumed_ + buffer_.size();
  buffer_.clear();
  startCodes_.clear();
  onesKnown_ = false;
  ones_ = {};
  consumed_ = end;
  auStart_ = scan_ = probe_ = psStart_ = 0;
  anchors_.clear();
  frameStarted_ = false;
  auKey_ = auHasSlice_ = auHasNal_ = false;
  zeroRun_ = zerosLeftOut_ = 0;
  dropping_ = true;
  droppedZeros_ = 0;
  return true;
}

std::span<const std::uint8_t> AccessUnitAssembler::AfterDropped(std::span<const std::uint8_t> bytes,
                                                                std::uint64_t& origin) {
  // A start code may begin with zeros that ended the bytes dropped before.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0) {
      ++droppedZeros_;
      continue;
    }
    if (bytes[i] == 1 && droppedZeros_ >= 2) {
      dropping_ = false;
      const std::size_t inBytes = std::min<std::size_t>(i, 2);
      const std::size_t carried = 2 - inBytes;  // zeros from an earlier Append
      // Those carried were counted as dropped; they are held again now.
      consumed_ += i - inBytes;
      consumed_ -= carried;
      static constexpr std::uint8_t kZeros[2] = {0, 0};
      if (carried > 0) Take({kZeros, carried}, origin + i - inBytes - carried);
      origin += i - inBytes;
      return bytes.subspan(i - inBytes);
    }
    droppedZeros_ = 0;
  }
  consumed_ += bytes.size();
  origin += bytes.size();
  return {};
}

void AccessUnitAssembler::Take(std::span<const std::uint8_t> bytes, std::uint64_t origin) {
  nextOrigin_ = origin + bytes.size();
  while (!bytes.empty()) {
    if (zeroRun_ >= kKeptZeros) {
      const std::size_t zeros = LeadingZeros(bytes);
      if (zeros > 0) {
        if (zerosLeftOut_ == 0) leftOutFrom_ = origin;
        zerosLeftOut_ += zeros;
        zeroRun_ += zeros;
        origin += zeros;
        bytes = bytes.subspan(zeros);
        continue;
      }
      if (zerosLeftOut_ > 0) {
        // More stream after the run: it was damage, not padding.
        sink_.OnDamage(VideoDamage::kZeroRun, leftOutFrom_ - kKeptZeros);
        zerosLeftOut_ = 0;
      }
      zeroRun_ = 0;  // bytes[0] is not a zero
    }
    const std::size_t take = UntilLongZeroRun(bytes, zeroRun_);
    const std::uint64_t stream = consumed_ + buffer_.size();
    if (anchors_.empty() || OriginOf(stream) != origin) {
      if (!anchors_.empty() && anchors_.back().stream == stream) anchors_.pop_back();
      anchors_.push_back({stream, origin});
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    origin += take;
    bytes = bytes.subspan(take);
  }
}

std::uint64_t AccessUnitAssembler::OriginOf(std::uint64_t stream) const {
  for (auto it = anchors_.rbegin(); it != anchors_.rend(); ++it)
    if (it->stream <= stream) return it->origin + (stream - it->stream);
  return stream;
}

void AccessUnitAssembler::Damage(VideoDamage kind, std::size_t index) {
  sink_.OnDamage(kind, OriginOf(consumed_ + index));
}

}  // namespace mirovex::core
