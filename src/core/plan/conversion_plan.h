#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/error.h"
#include "core/index/recording_index.h"
#include "core/media_time.h"

// What the MP4 will hold, decided from the recordings' indexes alone before anything is
// written: which pictures of which recording, with which times; whether there is sound,
// and where every A-law block sits; the edit that shows exactly the range asked for. A
// whole conversion, a clip and a join are the same plan over different ranges.

namespace mirovex::core {

// A range of the joined time line, in microseconds from the first recording's first
// picture (the whole MP4's 0); either end may be open.
struct PlanRange {
  std::optional<std::int64_t> fromUs;
  std::optional<std::int64_t> toUs;
};

// The pictures one recording gives: [start, last] in decode order, less the leading
// pictures of the start (shown before it, so before the range) and those no decoder shows.
struct SourcePlan {
  const RecordingIndex* index = nullptr;
  std::size_t start = 0;
  std::size_t last = 0;
  std::int64_t ptsFloor = 0;  // in the recording's ticks: pictures shown earlier are left out
  std::int64_t shift = 0;     // ticks from the recording's clock to the MP4's

  bool Writes(std::size_t number) const {
    const IndexedPicture& picture = index->pictures[number];
    return number >= start && number <= last && picture.shown() && picture.pts >= ptsFloor;
  }
};

// A stretch of the MP4's sound, in samples from the MP4's 0: A-law of a block (from its
// `skip`th sample on), or silence (`block` kSilence).
struct SoundPiece {
  std::int64_t at = 0;
  std::uint32_t samples = 0;
  std::uint32_t skip = 0;
  std::uint32_t source = 0;
  std::uint32_t block = kSilence;
  static constexpr std::uint32_t kSilence = UINT32_MAX;
};

// Where the sound of one recording sits on its own clock.
struct SoundLayout {
  // Per block, in samples from the recording's first picture (a plan keeps the figures
  // below only).
  std::vector<std::int64_t> at;
  bool any = false;          // the recording has sound
  std::int64_t start = 0;    // the first block's place
  std::int64_t silence = 0;  // inside the sound, in holes
  int holes = 0;
  std::int64_t largestDrift = 0;
};

// Each block as late as every block after it allows, so a stall adds nothing and a late
// start or a hole gets exactly its silence, never more in all than the pictures' length
// less the sound's.
SoundLayout PlaceSound(const RecordingIndex& index);

// A damaged spot in the bytes the copy reads, and where it lies on the MP4's time line:
// at the picture whose bytes hold it (the next one shown, when that one is not).
struct PlannedDamage {
  std::uint32_t source = 0;  // counts ConversionPlan::recordings
  IndexedDamage damage;
  std::int64_t timeUs = 0;
};

struct ConversionPlan {
  // The packets' time base is the recordings' tick divided by this: 1, unless the range
  // begins or ends inside a picture, whose time then has to be told more finely.
  std::int32_t tickScale = 1;
  // Every recording of the time line, in order (SoundPiece::source counts them).
  std::vector<const RecordingIndex*> recordings;
  // Those with pictures in the range, in order.
  std::vector<SourcePlan> sources;
  Ratio timeBase;
  std::int64_t frameTicks = 1;
  std::uint64_t pictures = 0;  // pictures written
  std::uint64_t picturesLeftOut = 0;
  // The packets' times count from `originFine`, a time on the line in the packets' time
  // base (the recordings' tick divided by tickScale): the moment the range begins, moved
  // where the MP4 writer has to see its first picture (see MakePlan).
  std::int64_t originFine = 0;
  // The decode time of the first picture written, in the packets' times; each next one
  // a frame later.
  std::int64_t firstDts = 0;
  // Where the picture shown first begins in the packets' times: the picture shown when the
  // range begins, begun before it, is shown from here on, so no player leaves it out.
  // The edit starts here, on the packets' own grid.
  std::int64_t startFine = 0;
  // When the last picture the edit shows begins, in the packets' times.
  std::int64_t lastStartFine = 0;
  // The video's edit: nothing shown for `emptyUs` (a range that begins before the first
  // picture), then from `startFine` for `shownUs`.
  std::int64_t emptyUs = 0;
  std::int64_t shownUs = 0;
  // Where the range begins on the first recording's clock: the MP4's 0.
  std::int64_t fromUs = 0;

  bool withSound = false;
  std::vector<SoundPiece> sound;     // in order; each begins where the one before ends
  std::int64_t silenceSamples = 0;   // a late start and the holes filled
  std::vector<SoundLayout> layouts;  // per recording, for the diagnostics

  std::uint64_t damagedSpots = 0;
  std::vector<PlannedDamage> damage;  // damagedSpots of them, in the line's order
};

// The plan for `indexes` (one for a clip or a whole conversion, several for a join) and
// `range`. kRangeEmpty when no picture is shown in the range.
std::expected<ConversionPlan, ErrorCause> MakePlan(
    const std::vector<const RecordingIndex*>& indexes, const PlanRange& range);

// Samples of the sound in `ticks` of a clock whose tick is `base`, rounded to nearest.
std::int64_t TicksToSamples(std::int64_t ticks, Ratio base);

}  // namespace mirovex::core
