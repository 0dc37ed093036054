#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string_view>
#include <vector>

// Cuts an H.264 or H.265 start-code stream into access units (one picture each) the way
// libavcodec's parsers cut it, so packets come out exactly as a raw-stream demuxer
// gives them, and gathers the parameter sets the MP4's decoder configuration is made of.

namespace mirovex::core {

enum class VideoCodec { kUnknown, kH264, kH265 };

// The codec the extension names ("h264", "264", "h265", "265", "hevc"), else kUnknown.
VideoCodec CodecFromExtension(std::string_view path);

// The codec of a stream judged by its first NAL unit header (`nal` points just past
// the start code and holds at least two bytes); `hint` decides when both fit.
VideoCodec CodecFromNalHeader(std::span<const std::uint8_t> nal, VideoCodec hint);

// The codec of a stream judged by its first bytes: the first parameter set only one
// codec has (an H.264 SPS, an H.265 VPS or SPS), else `hint`, else the first NAL
// header; kUnknown when nothing tells.
VideoCodec CodecFromStream(std::span<const std::uint8_t> head, VideoCodec hint);

struct Picture {
  std::span<const std::uint8_t> data;  // start codes included, valid during the call
  bool key = false;                    // IDR (H.264) or IRAP (H.265)
  std::uint64_t number = 0;            // from 0, in stream order
  std::uint64_t streamOffset = 0;      // of data[0] in the video bytes
  // Where data[0] and the byte after the picture's last sit in the caller's terms (see
  // AccessUnitAssembler::Append).
  std::uint64_t origin = 0;
  std::uint64_t originEnd = 0;
  // Where each 00 00 01 in `data` begins, in order, as the assembler found them while
  // cutting; empty with startCodesKnown false when the cut came before they were all
  // looked at (an oversized picture), so whoever needs them searches.
  std::span<const std::uint32_t> startCodes = {};
  bool startCodesKnown = false;
};

// Damage the assembly steps over; each spot is told once.
enum class VideoDamage {
  kJunkBeforeStream,     // bytes before the first start code, dropped
  kBadNalUnit,           // a NAL header no decoder takes: kept in its picture, or dropped
                         // when it stands before any picture
  kBadParameterSet,      // a VPS/SPS/PPS that does not parse: not taken for the configuration
  kPictureWithoutSlice,  // what follows the last picture holds no slice: dropped
  kZeroRun,              // a long run of zeros between pictures, cut short
  kZeroPadding,          // zeros after the last picture: padding, dropped
  kOversizedPicture,     // a picture past kMaxPictureBytes: cut there, the rest up to the
                         // next start code dropped
};

// No real picture comes near this; past it the bytes are damage, and a picture's size
// always fits the int libav takes.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{8} << 20;

// Calls `fn` with each NAL unit of `data` (start codes and trailing zeros left out)
// until it returns false. `needs(head)` says how many bytes of a unit the caller reads
// at most, judged by its first bytes (up to two): a longer unit is handed cut there,
// so the rest of it is never searched for the next start code.
template <typename Fn, typename Needs>
void ForEachNalUnit(std::span<const std::uint8_t> data, Fn&& fn, Needs&& needs) {
  const std::size_t size = data.size();
  std::size_t start = SIZE_MAX;
  std::size_t searchEnd = size;  // 0x01s at or past this end the open unit too late
  auto close = [&](std::size_t end) {
    if (start == SIZE_MAX) return true;
    while (end > start && data[end - 1] == 0) --end;
    return end <= start || fn(data.subspan(start, end - start));
  };
  // Start codes are found by their 0x01, at memchr's speed: this runs over every
  // picture's bytes a second time, and a byte-by-byte loop cost a fifth of a conversion.
  for (std::size_t from = 2; from < size;) {
    const void* hit =
        from < searchEnd ? std::memchr(data.data() + from, 0x01, searchEnd - from) : nullptr;
    if (hit == nullptr) {
      if (searchEnd == size) break;
      const std::size_t cut = searchEnd - 2;
      // The open unit is longer than its reader wants: handed cut, its end not sought.
      // A cut on a zero might be among the zeros its end drops: then the end is found.
      if (data[cut - 1] != 0) {
        if (!fn(data.subspan(start, cut - start))) return;
        start = SIZE_MAX;
      }
      from = searchEnd;
      searchEnd = size;
      continue;
    }
    const std::size_t one =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
    if (data[one - 1] == 0 && data[one - 2] == 0) {
      if (!close(one - 2)) return;
      start = one + 1;
      from = one + 3;
      const std::size_t need = std::max<std::size_t>(
          1, needs(data.subspan(start, std::min<std::size_t>(2, size - start))));
      // Never past the data: a unit that reaches the end is not cut.
      searchEnd = need < size - start ? std::min(start + need + 2, size) : size;
    } else {
      from = one + 1;
    }
  }
  close(size);
}

template <typename Fn>
void ForEachNalUnit(std::span<const std::uint8_t> data, Fn&& fn) {
  ForEachNalUnit(data, fn, [](std::span<const std::uint8_t>) { return SIZE_MAX; });
}

class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Returns false to stop the assembly.
  virtual bool OnPicture(const Picture& picture) = 0;
  // A damaged spot at `offset` in the caller's terms (see Append).
  virtual void OnDamage(VideoDamage /*kind*/, std::uint64_t /*offset*/) {}
};

class AccessUnitAssembler {
 public:
  AccessUnitAssembler(PictureSink& sink, VideoCodec hint) : sink_(sink), hint_(hint) {}

  // More video bytes; whole pictures found in them go to the sink. False once the
  // sink said stop. `origin` is where bytes[0] sits in the caller's terms (a recording
  // offset), used only for telling damage; without it the bytes follow on.
  bool Append(std::span<const std::uint8_t> bytes);
  bool Append(std::span<const std::uint8_t> bytes, std::uint64_t origin);
  // The same with where each 00 00 01 lying wholly in `bytes` begins, in order (as the
  // recording's scan finds them): while every Append brings them, the stream is not
  // searched again.
  bool Append(std::span<const std::uint8_t> bytes, std::uint64_t origin,
              std::span<const std::uint32_t> startCodes);
  // The end of the stream: the last picture goes out.
  bool Finish();

  // Judged by the stream's first parameter set, failing that by the hint and the first
  // NAL header; kUnknown until then.
  VideoCodec codec() const { return codec_; }
  // The latest VPS/SPS/PPS unit of each id that parses, each behind a four-byte start
  // code (Annex B), VPS before SPS before PPS and each kind in id order; complete once
  // parameterSetsComplete(). A recorder repeating its sets adds nothing.
  const std::vector<std::uint8_t>& parameterSets() const { return parameterSets_; }
  bool parameterSetsComplete() const;
  // The sets gathered so far are final: later ones are no longer taken in.
  void KeepParameterSets() { collecting_ = false; }
  std::uint64_t pictures() const { return pictures_; }
  // The first bytes of the stream, for judging what it is.
  std::uint64_t bytesSeen() const { return consumed_ + buffer_.size(); }

 private:
  struct Anchor {
    std::uint64_t stream;  // kept stream offset (consumed_ + buffer index)
    std::uint64_t origin;
  };

  // Settles codec_ from the bytes so far; false while more are wanted.
  bool DecideCodec(bool finishing);
  bool AppendBytes(std::span<const std::uint8_t> bytes, std::uint64_t origin,
                   const std::span<const std::uint32_t>* startCodes);
  // Takes in the start codes of the bytes just taken from `from` on in buffer_, and
  // those that run across the join with the bytes before.
  void NoteStartCodes(std::size_t from, std::span<const std::uint32_t> startCodes);
  // Looks at the start codes from scan_ on; false when the sink said stop.
  bool Scan(bool finishing);
  // Where the next start code's 0x01 sits in buffer_ from scan_ on, else SIZE_MAX.
  std::size_t NextStartCodeOne();
  // Handles the NAL unit whose start code begins at `z`; `ready` false when more bytes
  // are needed first.
  bool OnStartCode(std::size_t z, bool finishing, bool& ready);
  bool Emit(std::size_t end);
  void CloseNal(std::size_t end);
  // Takes `bytes` into buffer_, leaving out zeros once a run of them is long.
  void Take(std::span<const std::uint8_t> bytes, std::uint64_t origin);
  void Damage(VideoDamage kind, std::size_t index);
  // The open picture is past kMaxPictureBytes: it goes out cut there, and what follows
  // up to the next start code is dropped.
  bool CapPicture();
  // While dropping: the incoming bytes from the next start code on, or nothing.
  std::span<const std::uint8_t> AfterDropped(std::span<const std::uint8_t> bytes,
                                             std::uint64_t& origin);
  std::uint64_t OriginOf(std::uint64_t stream) const;

  PictureSink& sink_;
  VideoCodec hint_;
  VideoCodec codec_ = VideoCodec::kUnknown;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t consumed_ = 0;  // stream bytes dropped from buffer_'s front
  std::size_t auStart_ = 0;
  std::size_t scan_ = 0;  // next position a start code's 0x01 may sit at
  bool frameStarted_ = false;
  bool auKey_ = false;
  bool auHasSlice_ = false;
  bool auHasNal_ = false;
  bool started_ = false;   // the first start code was taken
  bool dropNal_ = false;   // the open unit is a bad one before any picture
  std::size_t probe_ = 0;  // DecideCodec's scan position
  std::uint8_t firstHeader_[2] = {};
  bool firstHeaderSeen_ = false;
  // Zeros: at the end of buffer_, and left out of the current run.
  std::uint64_t zeroRun_ = 0;
  std::uint64_t zerosLeftOut_ = 0;
  std::uint64_t leftOutFrom_ = 0;
  std::uint64_t nextOrigin_ = 0;
  std::vector<Anchor> anchors_;
  std::uint32_t lastMb_ = 0;
  std::uint64_t pictures_ = 0;
  bool stopped_ = false;
  // The parameter set whose end is still to be found.
  std::size_t psStart_ = 0;
  bool psOpen_ = false;
  int psKind_ = 0;
  bool collecting_ = true;
  unsigned psSeen_ = 0;  // bit per kind: VPS 1, SPS 2, PPS 4
  // By kind (VPS, SPS, PPS) then id.
  std::map<int, std::vector<std::uint8_t>> latestSets_;
  std::vector<std::uint8_t> parameterSets_;
  // Stream offsets of the start codes judged since the open picture's first, so the
  // picture's own go out with it and nobody searches its bytes again.
  std::vector<std::uint64_t> startCodes_;
  std::vector<std::uint32_t> pictureStartCodes_;
  // Stream offsets of the 0x01 of every start code not yet looked at, while every
  // Append brought its start codes and took its bytes whole; else the bytes are searched.
  bool onesKnown_ = true;
  std::vector<std::uint64_t> ones_;
  std::size_t onesNext_ = 0;
  // Bytes are dropped up to the next start code; zeros ending what was dropped.
  bool dropping_ = false;
  int droppedZeros_ = 0;
};

}  // namespace mirovex::core
