#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/media_time.h"
#include "core/observer.h"
#include "core/recording/recording_scanner.h"
#include "core/video/access_units.h"
#include "core/video/frame_rate.h"
#include "core/video/picture_clock.h"
#include "core/video/stream_start.h"

// What one read of a recording tells, before anything is written: every picture with
// where it lies, whether a decoder can start at it and when it is shown; every audio
// block with where it lies and the picture it follows; the damage; the stream's clock.
// A few bytes per picture, so an index of hours of video stays small, and no bytes of
// the video itself: the copy reads them again, from the page cache.

namespace mirovex::core {

struct IndexedPicture {
  // Where the picture's first byte (its first start code) sits in the recording.
  std::uint64_t origin = 0;
  // When the recording's own clock shows it, in ticks of RecordingIndex::frameBase from
  // the recording's first picture (left out ones included); kNotShown for a picture no
  // decoder shows.
  std::int64_t pts = kNotShown;
  std::uint32_t flags = 0;

  static constexpr std::int64_t kNotShown = INT64_MIN;
  static constexpr std::uint32_t kRandomAccess = 1;  // a decoder can start here
  static constexpr std::uint32_t kKey = 2;           // IDR or IRAP: a sync sample
  bool randomAccess() const { return flags & kRandomAccess; }
  bool key() const { return flags & kKey; }
  bool shown() const { return pts != kNotShown; }
};

// A few bytes a picture: hours of video index in megabytes.
static_assert(sizeof(IndexedPicture) <= 24);

struct IndexedAudio {
  std::uint64_t origin = 0;          // of the block's first A-law byte
  std::uint32_t picturesBefore = 0;  // pictures whose data began before the block
  std::uint32_t samples = 0;         // A-law bytes, one per sample
};

// The parameter sets (Annex B, latest per id) as they stood from picture `from` on.
struct IndexedSets {
  std::uint64_t from = 0;
  std::vector<std::uint8_t> annexB;
};

enum class DamageKind {
  kJunkBeforeStream,
  kBadNalUnit,
  kBadParameterSet,
  kPictureWithoutSlice,
  kZeroRun,
  kOversizedPicture,
  kBadAudioHead,            // `count`: the bytes the head declared
  kBeforeFirstRandomAccess  // `count` pictures up to byte `end`
};

struct IndexedDamage {
  std::uint64_t offset = 0;
  DamageKind kind = DamageKind::kBadNalUnit;
  std::uint64_t count = 0;
  std::uint64_t end = 0;
};

// Which file an index was made of, as the system tells it when the read began: a file
// written to since has another modification or change time.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds since the epoch
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const struct stat& st);

// One file of a stream a recorder split into several: where its bytes [from, from +
// size) sit among the index's offsets (from `base` on).
struct IndexedPiece {
  std::string path;
  FileIdentity identity;
  std::uint64_t from = 0;
  std::uint64_t base = 0;
  std::uint64_t size = 0;
};

struct RecordingIndex {
  std::string path;
  FileIdentity identity;
  std::uint64_t sizeAtStart = 0;
  std::uint64_t bytesIndexed = 0;
  // Where the video begins after the recording's first video head: a read may resume
  // at a picture from here on.
  std::uint64_t videoStart = 0;
  bool shrank = false;
  VideoCodec codec = VideoCodec::kUnknown;
  // The rate of the first video head that gives one (1 to 30), a later head's when the
  // first gives none; else 0.
  int headFps = 0;
  // The rate the pictures are timed by (ChooseFrameRate, knowing the whole recording): a
  // tick lasts num/den s; a frame ticksPerFrame ticks.
  FrameTimeBase frameBase;
  ClockSource clock = ClockSource::kFallback;
  VideoFormat format;  // at the first picture a decoder can start from
  std::vector<IndexedPicture> pictures;
  std::vector<IndexedAudio> audio;
  std::vector<IndexedSets> sets;
  std::vector<IndexedDamage> damage;
  // The first picture a decoder can start from, if any.
  std::optional<std::size_t> firstRandomAccess;
  // Pictures shown where they are decoded, their order being unreadable.
  std::int64_t orderFallbacks = 0;
  // Zero padding after the last picture, from this byte on.
  std::optional<std::uint64_t> zeroPaddingFrom;
  // For a stream read from several files (IndexSplitStream): the files, in order; its
  // offsets count through them one after the other. Empty for one recording, whose
  // offsets are its file's.
  std::vector<IndexedPiece> pieces;
  // The files (counted from 1) whose first pictures do not follow on from the file
  // before: those are no pieces of one stream.
  std::vector<std::size_t> breaks;

  Ratio timeBase() const { return {frameBase.num, frameBase.den}; }
  std::int64_t frameTicks() const { return frameBase.ticksPerFrame; }
  // The frame rate the sound is placed by, to the nearest whole frame per second.
  int TimelineFps() const;
  // Ticks in microseconds (rounded down) and back (the tick holding that microsecond).
  std::int64_t TicksToUs(std::int64_t ticks) const;
  std::int64_t UsToTicks(std::int64_t us) const;
  // The end of the last picture shown, in ticks; 0 when none is.
  std::int64_t EndTicks() const;
  // The parameter sets in effect at picture `number`.
  const std::vector<std::uint8_t>* SetsAt(std::uint64_t number) const;
  std::uint64_t audioSamples() const;
  // Where byte `offset` of the index lies: in which file, and where there.
  struct Place {
    const std::string& path;
    std::uint64_t offset;
  };
  Place Locate(std::uint64_t offset) const;
};

// Hears each audio block the index keeps, as it is read: its first byte's place and
// its A-law.
using AudioTap = std::function<void(std::uint64_t origin, std::span<const std::uint8_t> alaw)>;

// How the index reads a recording, and so every whole read of one (the extraction too):
// in large blocks, damage stepped over where it lies (an audio head declaring no bytes or
// more than a block holds is taken as video bytes and reported), so that what one read
// takes for audio and video every other takes alike.
ScanOptions IndexReadOptions(const std::atomic<bool>* cancel, const Observer& observer);

// Reads `path` once, from its start to its end. Observer: progress and the diagnostics
// of what was found (damage, the clock's source); `report` false leaves out what
// ReportIndex tells, for a file that is read again as a piece of a stream. `tap` hears
// the sound as it is found.
std::expected<RecordingIndex, ConvertError> IndexRecording(const std::string& path,
                                                           const std::atomic<bool>* cancel,
                                                           const Observer& observer,
                                                           bool report = true,
                                                           const AudioTap& tap = {});

// The same for an open recording, read from its start.
std::expected<RecordingIndex, ConvertError> IndexRecording(int fd, const std::string& path,
                                                           const std::atomic<bool>* cancel,
                                                           const Observer& observer,
                                                           bool report = true,
                                                           const AudioTap& tap = {});

// A stream a recorder split into the files `files` (indexed each on its own, open as
// `fds`), read as the one recording they were cut from: the first file whole, every
// later one from just after its video head. RecordingIndex::breaks tells where the
// pictures of a file do not follow on from those before it.
std::expected<RecordingIndex, ConvertError> IndexSplitStream(
    const std::vector<const RecordingIndex*>& files, const std::vector<int>& fds,
    const std::atomic<bool>* cancel, const Observer& observer);

// Tells again what the read of `index` told of the recording, for a run that uses an
// index made before.
void ReportIndex(const RecordingIndex& index, const Observer& observer);

}  // namespace mirovex::core
