/*
 * Changes the edit of a finished MP4's video track by reading the whole moov into memory, patching
 * numbers in it and writing the same count of bytes back at the same offset. FindMoov locates the
 * box by walking the file's top level; Children, Find and Full then take it apart, and ReadTrack
 * gathers the boxes needed of each track. EditInPlace converts the asked-for times to the file's
 * own clocks and makes its checks before the single write, so a refused edit leaves the file as it
 * was. SetVideoEdit turns the resulting libav code into the caller's error.
 */
#include "core/mp4/edit_list.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "core/files/file_util.h"
#include "core/files/output_file.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace mirovex::core {
namespace {

// The largest moov read into memory: far beyond what hours of pictures index.
constexpr std::uint64_t kMaxMoovBytes = std::uint64_t{1} << 30;

// Reads a big-endian number: 00 00 01 2C gives 300. Bounds are not checked here, so the caller
// must have made sure that `at + bytes` lies within the span.
std::uint64_t Get(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Fills the field from its last byte backwards, the lowest bits first. Bits beyond the field's
// width are dropped silently, which is why EditInPlace asks Fits before it stores anything.
void Put(std::span<std::uint8_t> b, std::size_t at, int bytes, std::uint64_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[at + static_cast<std::size_t>(i)] = v & 0xFF;
}

// Offsets count from the start of the buffer that was parsed, not of the file. The type has no
// terminating zero, so it is compared as four bytes.
struct Box {
  std::size_t at = 0;    // of the box's first byte
  std::size_t body = 0;  // of the byte after its header
  std::size_t end = 0;
  char type[4] = {};
  bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// The boxes of `bytes` between `from` and `to`; nothing when one runs past `to`.
std::optional<std::vector<Box>> Children(std::span<const std::uint8_t> bytes, std::size_t from,
                                         std::size_t to) {
  std::vector<Box> boxes;
  for (std::size_t at = from; at + 8 <= to;) {
    Box box;
    box.at = at;
    std::uint64_t size = Get(bytes, at, 4);
    std::memcpy(box.type, &bytes[at + 4], 4);
    box.body = at + 8;
    // A size of 1 means the real size follows the type in 8 bytes, making the header 16 bytes
    // long; a size of 0 means the box reaches the end of its parent.
    if (size == 1) {
      if (at + 16 > to) return std::nullopt;
      size = Get(bytes, at + 8, 8);
      box.body = at + 16;
    } else if (size == 0) {
      size = to - at;
    }
    // A box smaller than its own header would keep the loop from moving on. The upper bound is
    // compared with what is left, as `at + size` could overflow with a 64-bit size.
    if (size < box.body - at || size > to - at) return std::nullopt;
    box.end = at + size;
    boxes.push_back(box);
    at = box.end;
  }
  return boxes;
}

// The first match wins. The pointer leads into `boxes`, so it lasts only as long as that vector
// stays alive and unchanged.
const Box* Find(const std::vector<Box>& boxes, const char* type) {
  for (const Box& box : boxes)
    if (box.Is(type)) return &box;
  return nullptr;
}

// A full box's version byte, and where its fields begin.
struct FullBox {
  int version = 0;
  std::size_t fields = 0;
};
// Accepts a null box, so a Find that found nothing can be passed straight in. `needV0` and
// `needV1` are the bytes required after the version and flags: for mvhd 16 is four 4-byte fields,
// and 28 is the same with both times and the duration widened to 8 bytes.
std::optional<FullBox> Full(std::span<const std::uint8_t> bytes, const Box* box, std::size_t needV0,
                            std::size_t needV1) {
  if (!box || box->end - box->body < 4) return std::nullopt;
  FullBox full{bytes[box->body], box->body + 4};
  if (full.version > 1 || box->end - full.fields < (full.version == 1 ? needV1 : needV0))
    return std::nullopt;
  return full;
}

// Where the top-level moov lies in the file.
std::expected<std::pair<std::uint64_t, std::uint64_t>, int> FindMoov(int fd) {
  const std::int64_t fileSize = FileSizeOf(fd);
  if (fileSize < 0) return std::unexpected(AVERROR(errno));
  const auto size = static_cast<std::uint64_t>(fileSize);
  for (std::uint64_t at = 0; at + 8 <= size;) {
    std::uint8_t head[16];
    // Only box headers are read, so a large mdat is stepped over at no cost. A last box of 8 to 15
    // bytes gives a short read, which is enough unless it claims a 64-bit size.
    const ssize_t got = ::pread(fd, head, sizeof head, static_cast<off_t>(at));
    if (got < 8) return std::unexpected(got < 0 ? AVERROR(errno) : AVERROR_INVALIDDATA);
    std::uint64_t boxSize = Get(head, 0, 4);
    if (boxSize == 1) {
      if (got < 16) return std::unexpected(AVERROR_INVALIDDATA);
      boxSize = Get(head, 8, 8);
    } else if (boxSize == 0) {
      boxSize = size - at;
    }
    if (boxSize < 8 || boxSize > size - at) return std::unexpected(AVERROR_INVALIDDATA);
    if (std::memcmp(head + 4, "moov", 4) == 0) return std::pair{at, boxSize};
    at += boxSize;
  }
  return std::unexpected(AVERROR_INVALIDDATA);
}

// The pointers lead into the vectors that ReadTrack puts in `keep`, and are null where the track
// lacks the box.
struct Track {
  const Box* tkhd = nullptr;
  const Box* mdhd = nullptr;
  const Box* elst = nullptr;
  bool video = false;
};

// A box list that does not parse fails the track, but a missing box only leaves its pointer null:
// whether it was needed is for EditInPlace to decide.
std::optional<Track> ReadTrack(std::span<const std::uint8_t> moov, const Box& trak,
                               std::deque<std::vector<Box>>& keep) {
  auto children = Children(moov, trak.body, trak.end);
  if (!children) return std::nullopt;
  Track track;
  track.tkhd = Find(keep.emplace_back(std::move(*children)), "tkhd");
  const std::vector<Box>& inTrak = keep.back();
  if (const Box* mdia = Find(inTrak, "mdia")) {
    auto inMdia = Children(moov, mdia->body, mdia->end);
    if (!inMdia) return std::nullopt;
    const std::vector<Box>& boxes = keep.emplace_back(std::move(*inMdia));
    track.mdhd = Find(boxes, "mdhd");
    // hdlr: version and flags, pre_defined, then the handler type.
    if (const Box* hdlr = Find(boxes, "hdlr"); hdlr && hdlr->end - hdlr->body >= 12)
      track.video = std::memcmp(&moov[hdlr->body + 8], "vide", 4) == 0;
  }
  if (const Box* edts = Find(inTrak, "edts")) {
    auto inEdts = Children(moov, edts->body, edts->end);
    if (!inEdts) return std::nullopt;
    track.elst = Find(keep.emplace_back(std::move(*inEdts)), "elst");
  }
  return track;
}

// A duration field of a box whose v0 layout has it at `v0` and v1 layout at `v1`.
struct Field {
  std::size_t at;
  int bytes;
};
// `v0` and `v1` count from the end of the version and flags. In mdhd the duration follows two
// times and the time scale: 4+4+4 = 12 in version 0, 8+8+4 = 20 in version 1.
Field DurationField(const FullBox& full, std::size_t v0, std::size_t v1) {
  return full.version == 1 ? Field{full.fields + v1, 8} : Field{full.fields + v0, 4};
}

bool Fits(std::int64_t value, int bytes) {
  return bytes == 8 || (value >= 0 && value <= std::int64_t{UINT32_MAX});
}

// Returns libav error codes. The bases must be positive because they serve as fractions in the
// rescaling below.
std::expected<void, int> EditInPlace(int fd, const TrackEdit& edit) {
  if (edit.mediaTime < 0 || edit.duration < 0 || edit.emptyDuration < 0 || edit.timeBase.num <= 0 ||
      edit.timeBase.den <= 0 ||
      (edit.mediaBase && (edit.mediaBase->num <= 0 || edit.mediaBase->den <= 0)))
    return std::unexpected(AVERROR(EINVAL));
  const auto moovAt = FindMoov(fd);
  if (!moovAt) return std::unexpected(moovAt.error());
  const auto [offset, size] = *moovAt;
  if (size > kMaxMoovBytes) return std::unexpected(AVERROR(ENOMEM));
  std::vector<std::uint8_t> moov(size);
  if (::pread(fd, moov.data(), moov.size(), static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(moov.size()))
    return std::unexpected(AVERROR(errno != 0 ? errno : EIO));

  auto top = Children(moov, 0, moov.size());
  // The buffer was cut to the moov's own size, so it has to parse as exactly one box.
  if (!top || top->size() != 1) return std::unexpected(AVERROR_INVALIDDATA);
  auto inMoov = Children(moov, top->front().body, top->front().end);
  if (!inMoov) return std::unexpected(AVERROR_INVALIDDATA);
  const auto mvhd = Full(moov, Find(*inMoov, "mvhd"), 16, 28);
  if (!mvhd) return std::unexpected(AVERROR_INVALIDDATA);
  // mvhd: creation, modification, time scale, duration.
  const auto movieScale =
      static_cast<std::int64_t>(Get(moov, mvhd->fields + (mvhd->version == 1 ? 16 : 8), 4));
  if (movieScale <= 0) return std::unexpected(AVERROR_INVALIDDATA);

  // Owns the boxes found inside the tracks; a deque keeps them in place as it grows.
  std::deque<std::vector<Box>> keep;
  std::vector<Track> tracks;
  // Tracks other than the video are read too, because the movie's duration at the end depends on
  // all of them.
  for (const Box& box : *inMoov) {
    if (!box.Is("trak")) continue;
    auto track = ReadTrack(moov, box, keep);
    if (!track) return std::unexpected(AVERROR_INVALIDDATA);
    tracks.push_back(*track);
  }
  const auto video = std::find_if(tracks.begin(), tracks.end(),
                                  [](const Track& t) { return t.video && t.tkhd && t.mdhd; });
  if (video == tracks.end()) return std::unexpected(AVERROR_INVALIDDATA);
  // mdhd: creation, modification, time scale, duration; tkhd: creation, modification,
  // track id, reserved, duration.
  const auto mdhd = Full(moov, video->mdhd, 16, 28);
  const auto tkhd = Full(moov, video->tkhd, 20, 32);
  if (!mdhd || !tkhd) return std::unexpected(AVERROR_INVALIDDATA);
  const auto trackScale =
      static_cast<std::int64_t>(Get(moov, mdhd->fields + (mdhd->version == 1 ? 16 : 8), 4));
  if (trackScale <= 0) return std::unexpected(AVERROR_INVALIDDATA);

  // Three clocks meet here: the edit's own bases, the track's time scale, which counts media
  // times, and the movie's, which counts the durations in elst, tkhd and mvhd.
  const AVRational base{edit.timeBase.num, edit.timeBase.den};
  const Ratio media = edit.mediaBase.value_or(edit.timeBase);
  const AVRational mediaBase{media.num, media.den};
  const AVRational track{1, static_cast<int>(trackScale)};
  const AVRational movie{1, static_cast<int>(movieScale)};
  const std::int64_t mediaTime =
      av_rescale_q_rnd(edit.mediaTime, mediaBase, track, AV_ROUND_NEAR_INF);
  // A picture that starts before the edit's end is shown: rounded up, the end would
  // reach into the picture after the last.
  std::int64_t duration = av_rescale_q_rnd(edit.duration, base, movie, AV_ROUND_DOWN);
  // With a movie scale of 1000, a track scale of 90000 and a media time of 0, a duration of 3050
  // track ticks rounds down to 33, which ends at tick 2970. If the last picture starts at 3030,
  // that end misses it, so the duration becomes 33 + 1 = 34, ending at 3060.
  if (edit.lastStart) {
    // Rounded down, the end may fall before the last picture begins: then it is the
    // first tick of the movie's clock after that picture's start.
    const std::int64_t last = av_rescale_q_rnd(*edit.lastStart, mediaBase, track, AV_ROUND_UP);
    const std::int64_t end = mediaTime + av_rescale_q(duration, movie, track);
    if (end <= last) duration = av_rescale_q_rnd(last - mediaTime, track, movie, AV_ROUND_DOWN) + 1;
  }

  const std::int64_t empty = av_rescale_q_rnd(edit.emptyDuration, base, movie, AV_ROUND_NEAR_INF);
  // An edit list cannot be added without making the moov longer. The track therefore passes only
  // if it already shows what is asked for: no late start, media from 0, and a length equal to
  // mdhd's, compared on the track's clock.
  if (!video->elst) {
    const Field media = DurationField(*mdhd, 12, 20);
    const auto mediaDuration = static_cast<std::int64_t>(Get(moov, media.at, media.bytes));
    const std::int64_t wanted = av_rescale_q_rnd(edit.duration, base, track, AV_ROUND_NEAR_INF);
    if (mediaTime == 0 && empty == 0 && wanted == mediaDuration) return {};
    return std::unexpected(AVERROR_PATCHWELCOME);
  }
  const auto elst = Full(moov, video->elst, 4, 4);
  if (!elst) return std::unexpected(AVERROR_INVALIDDATA);
  const std::uint64_t entries = Get(moov, elst->fields, 4);
  // A late start takes an entry of its own ahead of the media's, and entries can be neither added
  // nor removed here.
  if (entries != (empty > 0 ? 2u : 1u)) return std::unexpected(AVERROR_PATCHWELCOME);
  const int bytes = elst->version == 1 ? 8 : 4;
  // An entry is a duration and a media time of `bytes` each, then a 4-byte rate that is left
  // untouched: 12 bytes in version 0, 20 in version 1.
  const std::size_t entrySize = static_cast<std::size_t>(2 * bytes + 4);
  std::size_t entry = elst->fields + 4;
  if (video->elst->end - entry < entries * entrySize) return std::unexpected(AVERROR_INVALIDDATA);
  const Field tkhdDuration = DurationField(*tkhd, 16, 24);
  if (!Fits(duration, bytes) || !Fits(mediaTime, bytes) || !Fits(empty, bytes) ||
      !Fits(empty + duration, tkhdDuration.bytes))
    return std::unexpected(AVERROR_PATCHWELCOME);
  if (empty > 0) {
    // The empty edit's media time is -1 in its field's width.
    if (Get(moov, entry + static_cast<std::size_t>(bytes), bytes) !=
        (bytes == 8 ? UINT64_MAX : std::uint64_t{UINT32_MAX}))
      return std::unexpected(AVERROR_PATCHWELCOME);
    Put(moov, entry, bytes, static_cast<std::uint64_t>(empty));
    entry += entrySize;
  }
  Put(moov, entry, bytes, static_cast<std::uint64_t>(duration));
  Put(moov, entry + static_cast<std::size_t>(bytes), bytes, static_cast<std::uint64_t>(mediaTime));
  // The track header counts the empty time as well, on the movie's clock like the entries.
  Put(moov, tkhdDuration.at, tkhdDuration.bytes, static_cast<std::uint64_t>(empty + duration));

  // The movie lasts as long as its longest track.
  std::uint64_t longest = 0;
  // The video's new duration is already in the buffer, so this loop sees it: with the video cut to
  // 5000 and the sound at 5200, the movie lasts 5200.
  for (const Track& track : tracks) {
    const auto full = Full(moov, track.tkhd, 20, 32);
    if (!full) return std::unexpected(AVERROR_INVALIDDATA);
    const Field field = DurationField(*full, 16, 24);
    longest = std::max(longest, Get(moov, field.at, field.bytes));
  }
  const Field movieDuration = DurationField(*mvhd, 12, 20);
  // A track header with 8-byte durations may hold more than a 4-byte mvhd field can.
  if (!Fits(static_cast<std::int64_t>(longest), movieDuration.bytes))
    return std::unexpected(AVERROR_PATCHWELCOME);
  Put(moov, movieDuration.at, movieDuration.bytes, longest);

  // Neither the size nor the position of the moov changes, so the chunk offsets in it still point
  // at the same media data.
  if (::pwrite(fd, moov.data(), moov.size(), static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(moov.size()))
    return std::unexpected(AVERROR(errno != 0 ? errno : EIO));
  return {};
}

}  // namespace

// The first argument of WriteError is 0 because no system error is kept apart here: a failed read
// or write already arrives as a libav code made from errno.
Status SetVideoEdit(int fd, const TrackEdit& edit, const std::string& path) {
  if (auto edited = EditInPlace(fd, edit); !edited)
    return std::unexpected(WriteError(0, edited.error(), path));
  return {};
}

}  // namespace mirovex::core
