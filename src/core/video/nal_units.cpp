/*
 * Reads raw H.264 and H.265 bytes without a full parse: it measures zero runs a word at a time,
 * and it tells codecs, parameter set ids and a slice's first macroblock from a unit's first bytes.
 * Codec detection goes from strong evidence to weak. CodecFromStream looks for a parameter set
 * header that fits one codec, then takes the caller's hint, and last judges the first unit by
 * whether its header is plausible.
 */
#include "core/video/nal_units.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "core/video/h264_syntax.h"
#include "core/video/h265_syntax.h"

namespace mirovex::core {
namespace {

// Word counts on this: the first byte in memory lands in the lowest bits, so countr_zero measures
// zeros at a word's start and countl_zero those at its end.
static_assert(std::endian::native == std::endian::little);

std::uint64_t Word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Only `text` is lowered, so `tail` must be given in lower case.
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

bool H265Plausible(std::uint8_t b0, std::uint8_t b1) {
  const int type = (b0 >> 1) & 0x3F;
  const bool known = type <= 9 || (type >= 16 && type <= 21) || (type >= 32 && type <= 35) ||
                     type == 39 || type == 40;
  // Mask 0x81 covers the forbidden bit and the layer id's top bit; b1 from 1 to 7 means that the
  // other layer bits are 0 and the temporal id plus 1 is not.
  return (b0 & 0x81) == 0 && b1 >= 1 && b1 <= 7 && known;
}

}  // namespace

std::size_t LeadingZeros(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t word = Word(bytes.data() + i);
    if (word != 0) return i + static_cast<std::size_t>(std::countr_zero(word) / 8);
  }
  while (i < bytes.size() && bytes[i] == 0) ++i;
  return i;
}

std::size_t UntilLongZeroRun(std::span<const std::uint8_t> bytes, std::uint64_t& run) {
  std::size_t i = 0;
  while (i + 8 <= bytes.size()) {
    // Coded video seldom holds a zero word: 32 bytes without one cannot reach the
    // run's limit, and only their last word's trailing zeros carry on.
    if (i + 32 <= bytes.size() && run + 8 < kKeptZeros) {
      const std::uint64_t w0 = Word(bytes.data() + i), w1 = Word(bytes.data() + i + 8),
                          w2 = Word(bytes.data() + i + 16), w3 = Word(bytes.data() + i + 24);
      if (w0 != 0 && w1 != 0 && w2 != 0 && w3 != 0) {
        run = static_cast<std::uint64_t>(std::countl_zero(w3) / 8);
        i += 32;
        continue;
      }
    }
    const std::uint64_t word = Word(bytes.data() + i);
    const std::uint64_t lead =
        word == 0 ? 8 : static_cast<std::uint64_t>(std::countr_zero(word) / 8);
    if (run + lead >= kKeptZeros) {
      // Takes just the zeros still allowed: with run at 60 and 5 more leading this word, 4 are
      // taken and run stops at 64.
      const std::size_t take = i + static_cast<std::size_t>(kKeptZeros - run);
      run = kKeptZeros;
      return take;
    }
    run = word == 0 ? run + 8 : static_cast<std::uint64_t>(std::countl_zero(word) / 8);
    i += 8;
  }
  for (; i < bytes.size(); ++i) {
    run = bytes[i] == 0 ? run + 1 : 0;
    if (run >= kKeptZeros) return i + 1;
  }
  return bytes.size();
}

VideoCodec ParameterSetCodec(std::uint8_t b0, std::uint8_t b1) {
  if ((b0 & 0x80) == 0 && (b0 & 0x1F) == 7) return VideoCodec::kH264;
  // 0x40 and 0x42 are H.265 types 32 and 33 in layer 0. Read as H.264 they are types 0 and 2, so
  // they cannot clash with the SPS test above.
  if ((b0 == 0x40 || b0 == 0x42) && b1 >= 1 && b1 <= 7) return VideoCodec::kH265;
  return VideoCodec::kUnknown;
}

std::optional<int> ParameterSetId(VideoCodec codec, int kind, std::span<const std::uint8_t> nal) {
  if (codec == VideoCodec::kH265) {
    if (kind == 1) {
      // A VPS is not parsed, just checked for a valid header and more than four bytes after it;
      // its id is the top four bits of the first of those.
      if (!h265::ParseNalHeader(nal) || nal.size() <= 2 + 4) return std::nullopt;
      return nal[2] >> 4;
    }
    if (kind == 2) {
      const auto sps = h265::ParseSps(nal);
      return sps ? std::optional<int>(sps->id) : std::nullopt;
    }
    const auto pps = h265::ParsePps(nal);
    return pps ? std::optional<int>(pps->id) : std::nullopt;
  }
  if (kind == 2) {
    const auto sps = h264::ParseSps(nal);
    return sps ? std::optional<int>(sps->id) : std::nullopt;
  }
  const auto pps = h264::ParsePps(nal);
  return pps ? std::optional<int>(pps->id) : std::nullopt;
}

// Decodes an Exp-Golomb code from a growing number of bytes, taking those not yet admitted as 0.
// The byte 0x28 (00101000) has log 2 and used 5, which leaves 3 bits; code is 101 binary, so mb is
// 4. On false, mb is untouched.
bool ReadFirstMb(const std::uint8_t* bytes, std::size_t available, std::uint32_t& mb) {
  const std::size_t limit = std::min<std::size_t>(available, 6);
  for (std::size_t n = 1; n <= limit; ++n) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 6; ++i) bits = (bits << 8) | (i < n ? bytes[i] : 0);
    bits <<= 16;  // left-aligned in 64 bits
    const std::uint32_t head = static_cast<std::uint32_t>(bits >> 32);
    // __builtin_clz is undefined for 0, so an all-zero head counts as 31.
    const int log = head == 0 ? 31 : __builtin_clz(head);
    const int used = 2 * log + 1;
    if (static_cast<int>(8 * n) - used > 0 || n > 5) {
      const std::uint64_t code = (bits << log) >> (64 - (log + 1));
      mb = static_cast<std::uint32_t>(code - 1);
      return true;
    }
  }
  return false;
}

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
  // Some headers fit both: 26 01 is type 6 in H.264 and type 19 in H.265.
  if (h264 && h265) return hint != VideoCodec::kUnknown ? hint : VideoCodec::kH264;
  if (h265) return VideoCodec::kH265;
  if (h264) return VideoCodec::kH264;
  return hint;
}

VideoCodec CodecFromStream(std::span<const std::uint8_t> head, VideoCodec hint) {
  const std::uint8_t* data = head.data();
  const std::uint8_t* first = nullptr;
  for (std::size_t from = 2; from < head.size();) {
    const void* one = std::memchr(data + from, 0x01, head.size() - from);
    if (!one) break;
    const std::size_t p = static_cast<const std::uint8_t*>(one) - data;
    from = p + 1;
    // Three bytes from the 0x01 on guarantee the two header bytes read here and, through `first`,
    // after the loop.
    if (data[p - 1] != 0 || data[p - 2] != 0 || head.size() - p < 3) continue;
    const VideoCodec codec = ParameterSetCodec(data[p + 1], data[p + 2]);
    if (codec != VideoCodec::kUnknown) return codec;
    if (!first) first = data + p + 1;
  }
  if (hint != VideoCodec::kUnknown || !first) return hint;
  return CodecFromNalHeader({first, 2}, hint);
}

}  // namespace mirovex::core
