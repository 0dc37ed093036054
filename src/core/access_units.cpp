/*
 * Cuts an H.264 or H.265 byte stream, given in pieces, into pictures and hands them to a sink.
 * Append joins new bytes to the unfinished picture, Scan looks for start codes, and OnStartCode
 * decides from the unit behind a start code whether a new picture begins there; if so, Emit passes
 * on the one before. Finish judges what was held back and gives out the last picture. Parameter
 * sets are also copied aside until a picture goes out with the set complete. Once the sink returns
 * false, nothing more is taken.
 */
#include "core/access_units.h"

#include <algorithm>
#include <cstring>

namespace mirovex::core {
namespace {

// Bytes after a start code's first zero needed to judge its NAL unit: the H.264
// slice's first_mb_in_slice is read from at most six bytes after the header.
constexpr std::size_t kH264Need = 3 + 1 + 6;
// Two header bytes, then the byte whose top bit marks the first slice of a picture.
constexpr std::size_t kH265Need = 3 + 2 + 1;

// Only `text` is folded to lower case, so `tail` must be given in lower case.
bool EndsWith(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

bool H264Plausible(std::uint8_t b0) {
  const int type = b0 & 0x1F;
  return (b0 & 0x80) == 0 &&
         (type == 1 || type == 5 || type == 6 || type == 7 || type == 8 || type == 9);
}

// Demands a clear forbidden bit and layer 0: the layer's top bit is the lowest bit of b0, its
// other five sit in b1 above the three bits of temporal id plus one, which must not be 0.
bool H265Plausible(std::uint8_t b0, std::uint8_t b1) {
  const int type = (b0 >> 1) & 0x3F;
  const bool known = type <= 9 || (type >= 16 && type <= 21) || (type >= 32 && type <= 35) ||
                     type == 39 || type == 40;
  return (b0 & 0x81) == 0 && b1 >= 1 && b1 <= 7 && known;
}

// first_mb_in_slice as libavcodec's H.264 parser reads it from the raw bytes after the
// slice's header: decided once a bit is left after the code, or after six bytes.
bool ReadFirstMb(const std::uint8_t* bytes, std::size_t available, std::uint32_t& mb) {
  const std::size_t limit = std::min<std::size_t>(available, 6);
  for (std::size_t n = 1; n <= limit; ++n) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 6; ++i) bits = (bits << 8) | (i < n ? bytes[i] : 0);
    bits <<= 16;  // left-aligned in 64 bits
    const std::uint32_t head = static_cast<std::uint32_t>(bits >> 32);
    const int log = head == 0 ? 31 : __builtin_clz(head);
    // The code is `log` zeros, a one and `log` more bits. Byte 0x28 (00101000) has log 2 and used
    // 5; its value bits 101 are 5, so mb is 4. Byte 0x01 has log 7 and needs 15 bits, so the loop
    // takes in another byte.
    const int used = 2 * log + 1;
    if (static_cast<int>(8 * n) - used > 0 || n > 5) {
      const std::uint64_t code = (bits << log) >> (64 - (log + 1));
      mb = static_cast<std::uint32_t>(code - 1);
      return true;
    }
  }
  return false;
}

}  // namespace

VideoCodec CodecFromExtension(std::string_view path) {
  for (std::string_view ext : {".h264", ".264", ".avc"})
    if (EndsWith(path, ext)) return VideoCodec::kH264;
  for (std::string_view ext : {".h265", ".265", ".hevc"})
    if (EndsWith(path, ext)) return VideoCodec::kH265;
  return VideoCodec::kUnknown;
}

VideoCodec CodecFromNalHeader(std::span<const std::uint8_t> nal, VideoCodec hint) {
  if (nal.size() < 2) return hint;
  const bool h264 = H264Plausible(nal[0]);
  const bool h265 = H265Plausible(nal[0], nal[1]);
  // The bytes 0x26 0x01 pass both tests, as H.264 type 6 and as H.265 type 19, so the hint has to
  // decide.
  if (h264 && h265) return hint != VideoCodec::kUnknown ? hint : VideoCodec::kH264;
  if (h265) return VideoCodec::kH265;
  if (h264) return VideoCodec::kH264;
  return hint;
}

// psSeen_ gathers 1 for a VPS, 2 for an SPS and 4 for a PPS; H.264 has no VPS, so 2 and 4 are
// enough.
bool AccessUnitAssembler::parameterSetsComplete() const {
  return codec_ == VideoCodec::kH265 ? psSeen_ == 7 : (psSeen_ & 6) == 6;
}

bool AccessUnitAssembler::Append(std::span<const std::uint8_t> bytes) {
  if (stopped_) return false;
  // Emit only moves auStart_; the erasing waits until here, so the bytes given to the sink stay
  // put for the rest of that call. Every index into buffer_ must move back by the same amount.
  if (auStart_ > 0) {
    // Drop what went out already; only the unfinished picture stays.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(auStart_));
    consumed_ += auStart_;
    scan_ -= auStart_;
    // May be left over from a set that was closed and is now dropped, hence the clamp at 0.
    psStart_ -= std::min(psStart_, auStart_);
    auStart_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return Scan(false);
}

bool AccessUnitAssembler::Finish() {
  if (stopped_) return false;
  if (!Scan(true)) return false;
  CloseNal(buffer_.size());
  if (auStart_ < buffer_.size()) return Emit(buffer_.size());
  return true;
}

// Copies the open parameter set up to `end`, without its trailing zeros and behind a four-byte
// start code. With no set open it does nothing, so judging the same start code again adds no
// second copy.
void AccessUnitAssembler::CloseNal(std::size_t end) {
  if (!psOpen_) return;
  psOpen_ = false;
  while (end > psStart_ && buffer_[end - 1] == 0) --end;
  if (end <= psStart_) return;
  static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
  parameterSets_.insert(parameterSets_.end(), std::begin(kStartCode), std::end(kStartCode));
  parameterSets_.insert(parameterSets_.end(),
                        buffer_.begin() + static_cast<std::ptrdiff_t>(psStart_),
                        buffer_.begin() + static_cast<std::ptrdiff_t>(end));
}

bool AccessUnitAssembler::Emit(std::size_t end) {
  Picture picture;
  picture.data = {buffer_.data() + auStart_, end - auStart_};
  picture.key = auKey_;
  picture.number = pictures_++;
  // With 1000 bytes dropped so far and the picture at 200 in the buffer, the offset is 1200.
  picture.streamOffset = consumed_ + auStart_;
  auStart_ = end;
  auKey_ = false;
  if (collecting_ && parameterSetsComplete()) collecting_ = false;
  if (!sink_.OnPicture(picture)) {
    stopped_ = true;
    return false;
  }
  return true;
}

bool AccessUnitAssembler::Scan(bool finishing) {
  const std::uint8_t* data = buffer_.data();
  const std::size_t size = buffer_.size();
  while (scan_ < size) {
    // Searching for the 1 and then looking back at two zeros also finds a start code split between
    // two Append calls, as its zeros are still in the buffer.
    const void* one = std::memchr(data + scan_, 0x01, size - scan_);
    if (!one) {
      scan_ = size;
      break;
    }
    const std::size_t p = static_cast<const std::uint8_t*>(one) - data;
    if (p < 2 || data[p - 1] != 0 || data[p - 2] != 0) {
      scan_ = p + 1;
      continue;
    }
    bool ready = true;
    if (!OnStartCode(p - 2, finishing, ready)) return false;
    if (!ready) {
      scan_ = p;  // judged once more bytes are in
      break;
    }
    scan_ = p + 1;
  }
  return true;
}

bool AccessUnitAssembler::OnStartCode(std::size_t z, bool finishing, bool& ready) {
  const std::uint8_t* data = buffer_.data();
  const std::size_t available = buffer_.size() - z;
  if (codec_ == VideoCodec::kUnknown) {
    if (available < 5) {
      ready = finishing;
      return true;
    }
    codec_ = CodecFromNalHeader({data + z + 3, 2}, hint_);
    if (codec_ == VideoCodec::kUnknown) codec_ = VideoCodec::kH264;
  }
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

  // The unit before this start code ends here.
  CloseNal(boundary);

  bool cut = false;
  bool key = false;
  int psKind = 0;
  if (h265) {
    if (available < kH265Need) return true;  // finishing: too short to be judged
    const int type = (data[z + 3] >> 1) & 0x3F;
    const int layer = ((data[z + 3] & 1) << 5) | (data[z + 4] >> 3);
    if (layer > 0) return true;
    if ((type >= 32 && type <= 37) || type == 39 || (type >= 41 && type <= 44) ||
        (type >= 48 && type <= 55)) {
      // Only the first such unit after a slice cuts. In slice, VPS, SPS, PPS, slice the cut is at
      // the VPS, and the cleared flag keeps the rest in the new picture.
      cut = frameStarted_;
      if (cut) frameStarted_ = false;
      psKind = type == 32 ? 1 : type == 33 ? 2 : type == 34 ? 4 : 0;
    } else if (type <= 9 || (type >= 16 && type <= 21)) {
      key = type >= 16 && type <= 23;
      // A slice without this bit continues the current picture.
      if (data[z + 5] >> 7) {
        if (frameStarted_) cut = true;
        frameStarted_ = true;
      }
    }
  } else {
    if (available < 4) return true;
    const int type = data[z + 3] & 0x1F;
    if (type == 6 || type == 7 || type == 8 || type == 9) {
      cut = frameStarted_;
      if (cut) frameStarted_ = false;
      psKind = type == 7 ? 2 : type == 8 ? 4 : 0;
    } else if (type == 1 || type == 2 || type == 5) {
      std::uint32_t mb = 0;
      // Nothing but the closed parameter set has changed by now, so the start code can be judged
      // again from the beginning when more bytes arrive.
      if (!ReadFirstMb(data + z + 4, available - 4, mb)) {
        if (!finishing) ready = false;
        return true;
      }
      key = type == 5;
      // Slices starting at macroblocks 0, 40, 80 and then 0 are cut at the second 0; pictures of
      // one slice each repeat 0, hence the equality.
      if (frameStarted_ && mb <= lastMb_) cut = true;
      frameStarted_ = true;
      lastMb_ = mb;
    }
  }

  // Emit must come first: it clears auKey_, and the key flag and the parameter set below belong to
  // the picture that starts here.
  if (cut && !Emit(boundary)) return false;
  if (key) auKey_ = true;
  if (psKind != 0 && collecting_) {
    psSeen_ |= static_cast<unsigned>(psKind);
    psStart_ = z + 3;
    psOpen_ = true;
  }
  return true;
}

}  // namespace mirovex::core
