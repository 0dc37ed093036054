#include "core/video/access_units.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/video/nal_units.h"

namespace mirovex::core {
namespace {

// Bytes after a start code's first zero needed to judge its NAL unit: the H.264
// slice's first_mb_in_slice is read from at most six bytes after the header.
constexpr std::size_t kH264Need = 3 + 1 + 6;
constexpr std::size_t kH265Need = 3 + 2 + 1;
// Stream bytes looked through for a parameter set before the codec is guessed.
constexpr std::size_t kCodecSearchBytes = std::size_t{8} << 20;

}  // namespace

bool AccessUnitAssembler::parameterSetsComplete() const {
  return codec_ == VideoCodec::kH265 ? psSeen_ == 7 : (psSeen_ & 6) == 6;
}

bool AccessUnitAssembler::DecideCodec(bool finishing) {
  const std::uint8_t* data = buffer_.data();
  const std::size_t size = buffer_.size();
  while (probe_ < size) {
    const void* one = std::memchr(data + probe_, 0x01, size - probe_);
    if (!one) {
      probe_ = size;
      break;
    }
    const std::size_t p = static_cast<const std::uint8_t*>(one) - data;
    if (p < 2 || data[p - 1] != 0 || data[p - 2] != 0) {
      probe_ = p + 1;
      continue;
    }
    if (size - p < 3) {
      probe_ = p;  // its header is still to come
      break;
    }
    codec_ = ParameterSetCodec(data[p + 1], data[p + 2]);
    if (codec_ != VideoCodec::kUnknown) return true;
    if (!firstHeaderSeen_) {
      firstHeaderSeen_ = true;
      firstHeader_[0] = data[p + 1];
      firstHeader_[1] = data[p + 2];
    }
    probe_ = p + 1;
  }
  if (!finishing && size < kCodecSearchBytes) return false;
  // No parameter set: the picture units say what they can.
  codec_ = hint_;
  if (codec_ == VideoCodec::kUnknown && firstHeaderSeen_)
    codec_ = CodecFromNalHeader(firstHeader_, hint_);
  if (codec_ == VideoCodec::kUnknown) codec_ = VideoCodec::kH264;
  return true;
}

bool AccessUnitAssembler::Finish() {
  if (stopped_) return false;
  if (dropping_) return true;
  if (codec_ == VideoCodec::kUnknown) DecideCodec(true);
  if (!Scan(true)) return false;
  CloseNal(buffer_.size());
  if (dropNal_) {
    dropNal_ = false;
    auStart_ = buffer_.size();
  }
  if (zerosLeftOut_ > 0) {
    sink_.OnDamage(VideoDamage::kZeroPadding, leftOutFrom_ - kKeptZeros);
    zerosLeftOut_ = 0;
  }
  // Zeros after the last picture are padding, not picture data.
  std::size_t end = buffer_.size();
  while (end > auStart_ && buffer_[end - 1] == 0) --end;
  if (auStart_ >= end) return true;
  if (!auHasSlice_) {
    const std::size_t first = static_cast<std::size_t>(
        std::find_if(buffer_.begin() + static_cast<std::ptrdiff_t>(auStart_), buffer_.end(),
                     [](std::uint8_t b) { return b != 0; }) -
        buffer_.begin());
    Damage(started_ ? VideoDamage::kPictureWithoutSlice : VideoDamage::kJunkBeforeStream, first);
    auStart_ = buffer_.size();
    return true;
  }
  return Emit(end);
}

void AccessUnitAssembler::CloseNal(std::size_t end) {
  if (dropNal_) {
    // A bad unit before any picture: it goes with nothing.
    dropNal_ = false;
    auStart_ = end;
  }
  if (!psOpen_) return;
  psOpen_ = false;
  while (end > psStart_ && buffer_[end - 1] == 0) --end;
  if (end <= psStart_) return;
  const std::span<const std::uint8_t> nal(buffer_.data() + psStart_, end - psStart_);
  const std::optional<int> id = ParameterSetId(codec_, psKind_, nal);
  if (!id) {
    Damage(VideoDamage::kBadParameterSet, psStart_);
    return;
  }
  psSeen_ |= static_cast<unsigned>(psKind_);
  // Kinds 1, 2, 4 sort VPS, SPS, PPS; ids stay under 256.
  latestSets_[psKind_ * 256 + *id].assign(nal.begin(), nal.end());
  parameterSets_.clear();
  static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
  for (const auto& [key, set] : latestSets_) {
    parameterSets_.insert(parameterSets_.end(), std::begin(kStartCode), std::end(kStartCode));
    parameterSets_.insert(parameterSets_.end(), set.begin(), set.end());
  }
}

bool AccessUnitAssembler::Emit(std::size_t end) {
  if (!auHasSlice_) {
    // Nothing a decoder could show: not a picture.
    Damage(VideoDamage::kPictureWithoutSlice, auStart_);
    auStart_ = end;
    auKey_ = false;
    auHasNal_ = false;
    return true;
  }
  Picture picture;
  picture.data = {buffer_.data() + auStart_, end - auStart_};
  // The start codes judged so far are all the picture holds unless an oversized one is
  // cut before the scan reached its end.
  const std::uint64_t first = consumed_ + auStart_;
  const std::uint64_t last = consumed_ + end;
  picture.startCodesKnown = scan_ >= end;
  pictureStartCodes_.clear();
  std::size_t used = 0;
  for (; used < startCodes_.size() && startCodes_[used] < last; ++used)
    if (startCodes_[used] >= first)
      pictureStartCodes_.push_back(static_cast<std::uint32_t>(startCodes_[used] - first));
  startCodes_.erase(startCodes_.begin(), startCodes_.begin() + static_cast<std::ptrdiff_t>(used));
  if (picture.startCodesKnown) picture.startCodes = pictureStartCodes_;
  picture.key = auKey_;
  picture.number = pictures_++;
  picture.streamOffset = consumed_ + auStart_;
  picture.origin = OriginOf(picture.streamOffset);
  picture.originEnd = OriginOf(consumed_ + end - 1) + 1;
  auStart_ = end;
  auKey_ = false;
  auHasSlice_ = false;
  auHasNal_ = false;
  if (!sink_.OnPicture(picture)) {
    stopped_ = true;
    return false;
  }
  return true;
}

bool AccessUnitAssembler::Scan(bool finishing) {
  if (codec_ == VideoCodec::kUnknown) return true;
  const std::uint8_t* data = buffer_.data();
  const std::size_t size = buffer_.size();
  while (scan_ < size) {
    const std::size_t p = NextStartCodeOne();
    if (p == SIZE_MAX) {
      scan_ = size;
      break;
    }
    if (p < 2 || data[p - 1] != 0 || data[p - 2] != 0) {
      scan_ = p + 1;
      continue;
    }
    bool ready = true;
    scan_ = p;  // what comes before is looked at; a picture cut here knows its start codes
    if (!OnStartCode(p - 2, finishing, ready)) return false;
    if (!ready) break;  // judged once more bytes are in
    startCodes_.push_back(consumed_ + p - 2);
    scan_ = p + 1;
  }
  return true;
}

std::size_t AccessUnitAssembler::NextStartCodeOne() {
  const std::uint64_t from = consumed_ + scan_;
  if (onesKnown_) {
    while (onesNext_ < ones_.size() && ones_[onesNext_] < from) ++onesNext_;
    return onesNext_ < ones_.size() ? static_cast<std::size_t>(ones_[onesNext_] - consumed_)
                                    : SIZE_MAX;
  }
  const void* one = std::memchr(buffer_.data() + scan_, 0x01, buffer_.size() - scan_);
  return one ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - buffer_.data())
             : SIZE_MAX;
}

bool AccessUnitAssembler::OnStartCode(std::size_t z, bool finishing, bool& ready) {
  const std::uint8_t* data = buffer_.data();
  const std::size_t available = buffer_.size() - z;
  const bool h265 = codec_ == VideoCodec::kH265;
  const std::size_t need = h265 ? kH265Need : kH264Need;
  if (available < need && !finishing) {
    // H.264 slices may be decided on fewer bytes; everything else waits.
    if (h265 || available < 5) {
      ready = false;
      return true;
    }
  }
  // The H.264 parser gives a zero before the start code to the picture it starts; the
  // H.265 parser leaves it at the end of the picture before.
  const std::size_t boundary = z - (!h265 && z > auStart_ && data[z - 1] == 0 ? 1 : 0);
  const int h264Type = available >= 4 ? data[z + 3] & 0x1F : 0;
  if (!h265 && available >= 5 && (h264Type == 1 || h264Type == 2 || h264Type == 5) &&
      (data[z + 3] & 0x80) == 0) {
    std::uint32_t mb = 0;
    if (!ReadFirstMb(data + z + 4, available - 4, mb) && !finishing) {
      ready = false;
      return true;
    }
  }

  if (!started_) {
    // Bytes before the first start code belong to no picture; zeros there are harmless
    // and stay, as a raw-stream demuxer keeps them.
    started_ = true;
    const std::uint8_t* begin = data + auStart_;
    const std::uint8_t* end = data + boundary;
    const auto nonZero = [](std::uint8_t b) { return b != 0; };
    const std::uint8_t* first = std::find_if(begin, end, nonZero);
    if (first != end) {
      Damage(VideoDamage::kJunkBeforeStream, static_cast<std::size_t>(first - data));
      const auto last =
          std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), nonZero);
      auStart_ = static_cast<std::size_t>(last.base() - data);
    }
  }

  // The unit before this start code ends here.
  CloseNal(boundary);
  if (available < 4 || (h265 && available < kH265Need)) return true;  // finishing: too short

  const std::uint8_t b0 = data[z + 3];
  const bool bad =
      h265 ? (b0 & 0x80) != 0 || (data[z + 4] & 7) == 0 : (b0 & 0x80) != 0 || (b0 & 0x1F) == 0;
  if (bad) {
    // Kept as data in the picture it stands in; before any picture it goes.
    Damage(VideoDamage::kBadNalUnit, z + 3);
    if (!auHasNal_) dropNal_ = true;
    return true;
  }

  bool cut = false;
  bool key = false;
  bool slice = false;
  int psKind = 0;
  if (h265) {
    const int type = (b0 >> 1) & 0x3F;
    const int layer = ((b0 & 1) << 5) | (data[z + 4] >> 3);
    if (layer > 0) return true;
    if ((type >= 32 && type <= 37) || type == 39 || (type >= 41 && type <= 44) ||
        (type >= 48 && type <= 55)) {
      cut = frameStarted_;
      if (cut) frameStarted_ = false;
      psKind = type == 32 ? 1 : type == 33 ? 2 : type == 34 ? 4 : 0;
    } else if (type <= 9 || (type >= 16 && type <= 21)) {
      key = type >= 16 && type <= 23;
      slice = true;
      if (data[z + 5] >> 7) {
        if (frameStarted_) cut = true;
        frameStarted_ = true;
      }
    }
  } else {
    const int type = b0 & 0x1F;
    if (type == 6 || type == 7 || type == 8 || type == 9) {
      cut = frameStarted_;
      if (cut) frameStarted_ = false;
      psKind = type == 7 ? 2 : type == 8 ? 4 : 0;
    } else if (type == 1 || type == 2 || type == 5) {
      std::uint32_t mb = 0;
      if (!ReadFirstMb(data + z + 4, available - 4, mb)) return true;  // finishing: no payload
      key = type == 5;
      slice = true;
      if (frameStarted_ && mb <= lastMb_) cut = true;
      frameStarted_ = true;
      lastMb_ = mb;
    }
  }

  if (cut && !Emit(boundary)) return false;
  auHasNal_ = true;
  if (slice) auHasSlice_ = true;
  if (key) auKey_ = true;
  if (psKind != 0 && collecting_) {
    psStart_ = z + 3;
    psKind_ = psKind;
    psOpen_ = true;
  }
  return true;
}

}  // namespace mirovex::core
