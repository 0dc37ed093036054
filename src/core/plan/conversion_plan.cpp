#include "core/plan/conversion_plan.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "core/audio/aac_stream.h"
#include "core/audio/audio_timeline.h"

namespace mirovex::core {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNoneBefore = std::numeric_limits<std::int64_t>::min();

std::int64_t FloorDiv(__int128 num, __int128 den) {
  __int128 q = num / den;
  if (num % den != 0 && (num < 0) != (den < 0)) --q;
  return static_cast<std::int64_t>(q);
}

// Microseconds in ticks: up, the ticks that begin before `us`; down, the tick that holds
// it, a time given to the microsecond standing for that whole microsecond, so that a
// tick's start told in whole microseconds (rounded down) is that tick's again.
std::int64_t UsToTicks(std::int64_t us, Ratio base, bool up) {
  const __int128 den = static_cast<__int128>(kUsPerSecond) * base.num;
  if (up) return -FloorDiv(-static_cast<__int128>(us) * base.den, den);
  return -FloorDiv(-(static_cast<__int128>(us) + 1) * base.den, den) - 1;
}

std::int64_t TicksToUs(std::int64_t ticks, Ratio base) {
  return FloorDiv(static_cast<__int128>(ticks) * base.num * kUsPerSecond, base.den);
}

std::int64_t UsToSamples(std::int64_t us) {
  return FloorDiv(static_cast<__int128>(us) * kAacSampleRate, kUsPerSecond);
}

struct Line {
  std::int64_t shift = 0;       // the recording's ticks to the joined line's
  std::int64_t firstShown = 0;  // the recording's own ticks
  std::int64_t end = 0;         // the end of its last picture shown, own ticks
};

std::int64_t FirstShown(const RecordingIndex& index) {
  std::int64_t first = kNone;
  for (const IndexedPicture& picture : index.pictures)
    if (picture.shown()) first = std::min(first, picture.pts);
  return first == kNone ? 0 : first;
}

// When the damage at byte `offset` is on screen, on the recording's own clock: the
// picture whose bytes hold it, or the next shown when no decoder shows that one (the
// pictures lost to it are left out, so what follows is where a viewer sees the cut).
std::int64_t DamageTicks(const RecordingIndex& index, std::uint64_t offset) {
  const std::vector<IndexedPicture>& pictures = index.pictures;
  const auto after = std::upper_bound(
      pictures.begin(), pictures.end(), offset,
      [](std::uint64_t at, const IndexedPicture& picture) { return at < picture.origin; });
  const std::size_t holder = after == pictures.begin() ? 0 : (after - pictures.begin()) - 1;
  for (std::size_t n = holder; n < pictures.size(); ++n)
    if (pictures[n].shown()) return pictures[n].pts;
  for (std::size_t n = std::min(holder, pictures.size()); n-- > 0;)
    if (pictures[n].shown()) return pictures[n].pts;
  return FirstShown(index);
}

// Which pictures of `index` show [from, to) of its own clock (to kNone: to the end).
std::optional<SourcePlan> PlanSource(const RecordingIndex& index, std::int64_t from,
                                     std::int64_t to) {
  const std::vector<IndexedPicture>& pictures = index.pictures;
  // The picture shown at `from`: the latest one to start at or before it, else the first.
  std::int64_t shownAtFrom = kNoneBefore;
  std::int64_t firstShown = kNone;
  for (const IndexedPicture& picture : pictures) {
    if (!picture.shown()) continue;
    firstShown = std::min(firstShown, picture.pts);
    if (picture.pts <= from) shownAtFrom = std::max(shownAtFrom, picture.pts);
  }
  if (firstShown == kNone) return std::nullopt;
  if (shownAtFrom == kNoneBefore) shownAtFrom = firstShown;
  if (shownAtFrom >= to) return std::nullopt;

  // The last random-access picture shown no later than it; there is always the first.
  SourcePlan source;
  source.index = &index;
  source.start = *index.firstRandomAccess;
  for (std::size_t i = source.start; i < pictures.size(); ++i)
    if (pictures[i].randomAccess() && pictures[i].shown() && pictures[i].pts <= shownAtFrom)
      source.start = i;
  // Leading pictures of a start chosen inside the stream are shown before it, so before
  // `from`, and may refer to pictures left out; from the stream's first start they are
  // what the recording shows first.
  const bool fromFirst = source.start == *index.firstRandomAccess && shownAtFrom == firstShown;
  source.ptsFloor = fromFirst ? kNoneBefore + 1 : pictures[source.start].pts;
  // Up to the last picture, in decode order, that a picture shown before `to` is.
  bool any = false;
  for (std::size_t i = source.start; i < pictures.size(); ++i) {
    const IndexedPicture& picture = pictures[i];
    if (picture.shown() && picture.pts >= source.ptsFloor && picture.pts < to) {
      source.last = i;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return source;
}

}  // namespace

std::int64_t TicksToSamples(std::int64_t ticks, Ratio base) {
  const __int128 num = static_cast<__int128>(ticks) * kAacSampleRate * base.num;
  return FloorDiv(2 * num + base.den, 2 * static_cast<__int128>(base.den));
}

SoundLayout PlaceSound(const RecordingIndex& index) {
  SoundLayout layout;
  if (index.audio.empty()) return layout;
  layout.any = true;
  // The whole recording is known: the timeline looks ahead to its end.
  AudioTimeline timeline(index.TimelineFps(), kAacSampleRate, kNone);
  for (const IndexedAudio& block : index.audio) timeline.Add(block.picturesBefore, block.samples);
  timeline.Finish(static_cast<std::int64_t>(index.pictures.size()));
  layout.at.reserve(index.audio.size());
  for (const IndexedAudio& block : index.audio) {
    timeline.Take();
    layout.at.push_back(timeline.endSample() - static_cast<std::int64_t>(block.samples));
  }
  layout.start = timeline.startSample();
  layout.silence = timeline.silenceSamples();
  layout.holes = timeline.holes();
  layout.largestDrift = timeline.largestDrift();
  return layout;
}

std::expected<ConversionPlan, ErrorCause> MakePlan(
    const std::vector<const RecordingIndex*>& indexes, const PlanRange& range) {
  if (indexes.empty()) return std::unexpected(ErrorCause::kRangeEmpty);
  ConversionPlan plan;
  plan.recordings = indexes;
  plan.timeBase = indexes.front()->timeBase();
  plan.frameTicks = indexes.front()->frameTicks();
  const Ratio base = plan.timeBase;

  // One time line: each recording's first picture shown right after the last of the one
  // before; the first keeps its own clock, so its 0 is the MP4's.
  std::vector<Line> lines(indexes.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    lines[i].firstShown = FirstShown(*indexes[i]);
    lines[i].end = indexes[i]->EndTicks();
    if (i > 0) lines[i].shift = lines[i - 1].shift + lines[i - 1].end - lines[i].firstShown;
  }

  const std::int64_t fromUs = std::max<std::int64_t>(range.fromUs.value_or(0), 0);
  const std::optional<std::int64_t> toUs = range.toUs;
  if (toUs && *toUs <= fromUs) return std::unexpected(ErrorCause::kRangeEmpty);
  // The picture holding `from`, and every picture that starts before `to`.
  const std::int64_t fromTicks = UsToTicks(fromUs, base, false);
  const std::int64_t toTicks = toUs ? UsToTicks(*toUs, base, true) : kNone;

  std::int64_t firstWritten = kNone;     // line ticks
  std::int64_t firstDecoded = kNone;     // line ticks of the first picture written
  std::int64_t lastShown = kNoneBefore;  // the latest written to begin before `to`
  std::int64_t shownEnd = kNoneBefore;
  std::int64_t writtenSoFar = 0;
  std::int64_t firstDts = kNone;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const RecordingIndex& index = *indexes[i];
    const Line& line = lines[i];
    const std::int64_t to = toTicks == kNone ? kNone : toTicks - line.shift;
    std::optional<SourcePlan> source = PlanSource(index, fromTicks - line.shift, to);
    if (!source) continue;
    source->shift = line.shift;
    const bool fromItsStart = fromTicks - line.shift <= line.firstShown;
    const bool toItsEnd = to == kNone || to >= line.end;
    const std::size_t lo = fromItsStart ? 0 : source->start;
    const std::size_t hi = toItsEnd ? index.pictures.size() - 1 : source->last;
    for (std::size_t n = lo; n <= hi; ++n) {
      const IndexedPicture& picture = index.pictures[n];
      if (source->Writes(n)) {
        const std::int64_t pts = picture.pts + line.shift;
        if (writtenSoFar == 0) firstDecoded = pts;
        if (pts < toTicks) lastShown = std::max(lastShown, pts);
        firstWritten = std::min(firstWritten, pts);
        shownEnd = std::max(shownEnd, pts + plan.frameTicks);
        firstDts = std::min(firstDts, pts - writtenSoFar * plan.frameTicks);
        ++writtenSoFar;
      } else if (!picture.shown() || n < *index.firstRandomAccess) {
        ++plan.picturesLeftOut;
      }
    }
    // The damage in the bytes read.
    const std::uint64_t spanFrom = lo == 0 ? 0 : index.pictures[lo].origin;
    const std::uint64_t spanTo =
        hi + 1 < index.pictures.size() ? index.pictures[hi + 1].origin : UINT64_MAX;
    for (const IndexedDamage& damage : index.damage) {
      if (damage.offset < spanFrom || damage.offset >= spanTo) continue;
      ++plan.damagedSpots;
      const std::int64_t at = DamageTicks(index, damage.offset) + line.shift;
      plan.damage.push_back({.source = static_cast<std::uint32_t>(i),
                             .damage = damage,
                             .timeUs = std::max<std::int64_t>(TicksToUs(at, base) - fromUs, 0)});
    }
    plan.sources.push_back(*source);
  }
  if (plan.sources.empty() || writtenSoFar == 0) return std::unexpected(ErrorCause::kRangeEmpty);
  plan.pictures = static_cast<std::uint64_t>(writtenSoFar);

  // A range inside a picture is told in thousandths of a tick, close enough for any
  // player and exact for every whole number of milliseconds at the usual rates.
  auto aligned = [&](std::int64_t us) {
    return UsToTicks(us, base, false) == UsToTicks(us, base, true);
  };
  const bool toInside = toUs && TicksToUs(shownEnd, base) > *toUs;
  // (Not where the finer tick would no longer fit the time base's 32 bits.)
  if ((!aligned(fromUs) || (toInside && !aligned(*toUs))) && base.den <= INT32_MAX / 1000)
    plan.tickScale = 1000;
  const std::int64_t scale = plan.tickScale;
  const Ratio fine{base.num, base.den * plan.tickScale};

  // Where the shown part begins, in fine ticks of the line: at the fine tick that holds
  // `from`, or at the first picture when that begins later (an empty edit before it).
  const std::int64_t fromFine = UsToTicks(fromUs, fine, false);
  const std::int64_t showFine = std::max(fromFine, firstWritten * scale);
  const std::int64_t showUs = std::max(TicksToUs(showFine, fine), fromUs);
  const std::int64_t endUs =
      std::min(TicksToUs(shownEnd, base), toUs.value_or(std::numeric_limits<std::int64_t>::max()));
  if (endUs <= showUs || lastShown == kNoneBefore) return std::unexpected(ErrorCause::kRangeEmpty);
  plan.emptyUs = showFine > fromFine ? showUs - fromUs : 0;
  // The movie's clock counts milliseconds: an empty stretch shorter than half of one is
  // none (the first picture is then shown at 0).
  const bool empty = plan.emptyUs >= kUsPerSecond / 1000 / 2;
  if (!empty) plan.emptyUs = 0;
  plan.shownUs = endUs - showUs;

  // The picture begun before `showFine` is shown from it on: the copy moves its time.
  auto shownAt = [&](std::int64_t linePts) {
    const std::int64_t at = linePts * scale;
    return at < showFine && at + plan.frameTicks * scale > showFine ? showFine : at;
  };
  // The MP4 writer starts the track late (an empty edit) exactly when the first picture
  // it is given, in decode order, begins a millisecond or more after the packets' 0. The
  // packets' 0 is chosen so that it does so exactly when the edit has an empty stretch:
  // at `showFine`, or later when the first picture decoded is shown after it (a leading
  // picture shown first); else a millisecond or more before the first picture decoded.
  const std::int64_t firstDecodedFine = shownAt(firstDecoded);
  const std::int64_t oneMs = UsToTicks(kUsPerSecond / 1000, fine, true);
  plan.originFine =
      empty ? std::min(fromFine, firstDecodedFine - oneMs) : std::max(showFine, firstDecodedFine);
  plan.firstDts = (firstDts * scale) - plan.originFine;
  plan.startFine = showFine - plan.originFine;
  plan.lastStartFine = std::max(shownAt(lastShown), showFine) - plan.originFine;
  plan.fromUs = fromUs;

  // The sound: each recording's placed on its own clock, moved onto the line, kept to
  // its own part of the line (in a join) and to the range.
  for (const RecordingIndex* index : indexes)
    plan.withSound = plan.withSound || !index->audio.empty();
  if (!plan.withSound) return plan;
  // The sound begins with the first picture written, hidden ones too, as a player that
  // reads the two streams side by side wants it; the MP4's edit list hides what lies
  // before `from` in both.
  const std::int64_t fromSample = UsToSamples(fromUs);
  const std::int64_t soundFrom = std::min(fromSample, UsToSamples(TicksToUs(firstWritten, base)));
  const std::int64_t toSample = toUs ? UsToSamples(*toUs) : kNone;
  std::int64_t position = kNoneBefore;  // where the sound given so far ends, MP4 samples
  auto put = [&](SoundPiece piece) {
    if (position != kNoneBefore && piece.at > position) {
      // A hole between pieces: silence, in pieces a sample count fits.
      for (std::int64_t at = position; at < piece.at;) {
        const auto samples =
            static_cast<std::uint32_t>(std::min<std::int64_t>(piece.at - at, UINT32_MAX / 2));
        plan.sound.push_back({at, samples, 0, 0, SoundPiece::kSilence});
        plan.silenceSamples += samples;
        at += samples;
      }
    }
    if (position == kNoneBefore) plan.silenceSamples += std::max<std::int64_t>(piece.at, 0);
    position = piece.at + piece.samples;
    plan.sound.push_back(piece);
  };
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const RecordingIndex& index = *indexes[i];
    plan.layouts.push_back(PlaceSound(index));
    SoundLayout& layout = plan.layouts.back();
    const std::int64_t shift = TicksToSamples(lines[i].shift, base);
    const std::int64_t lo =
        i == 0 ? kNoneBefore : TicksToSamples(lines[i].firstShown + lines[i].shift, base);
    const std::int64_t hi =
        i + 1 == indexes.size() ? kNone : TicksToSamples(lines[i].end + lines[i].shift, base);
    for (std::size_t b = 0; b < index.audio.size(); ++b) {
      std::int64_t begin = layout.at[b] + shift;
      std::int64_t end = begin + index.audio[b].samples;
      const std::int64_t cutFrom =
          std::max({lo, soundFrom, position == kNoneBefore ? kNoneBefore : position + fromSample});
      const std::int64_t cutTo = std::min(hi, toSample);
      const std::int64_t keptFrom = std::max(begin, cutFrom);
      const std::int64_t keptTo = std::min(end, cutTo);
      if (keptTo <= keptFrom) continue;
      put({keptFrom - fromSample, static_cast<std::uint32_t>(keptTo - keptFrom),
           static_cast<std::uint32_t>(keptFrom - begin), static_cast<std::uint32_t>(i),
           static_cast<std::uint32_t>(b)});
    }
    // Its places are in the pieces now; only the figures stay, for the diagnostics.
    layout.at = {};
  }
  // A range wholly inside a stretch the recording has no sound for: silence, so the MP4
  // of a recording with sound always has a sound track.
  if (position == kNoneBefore) {
    const std::int64_t end = std::min(UsToSamples(endUs), toSample);
    for (std::int64_t at = soundFrom; at < end;) {
      const auto samples =
          static_cast<std::uint32_t>(std::min<std::int64_t>(end - at, UINT32_MAX / 2));
      put({at - fromSample, samples, 0, 0, SoundPiece::kSilence});
      plan.silenceSamples += samples;
      at += samples;
    }
  }
  // A join whose last recording has no sound: silence under its pictures.
  const RecordingIndex& last = *indexes.back();
  const bool lastFileSilent =
      last.pieces.empty()
          ? last.audio.empty()
          : last.audio.empty() || last.audio.back().origin < last.pieces.back().base;
  const bool severalFiles = indexes.size() > 1 || !last.pieces.empty();
  if (severalFiles && lastFileSilent && position != kNoneBefore) {
    const std::int64_t end = std::min(UsToSamples(endUs), toSample) - fromSample;
    if (end > position) put({end, 0, 0, 0, SoundPiece::kSilence});
    if (!plan.sound.empty() && plan.sound.back().samples == 0) plan.sound.pop_back();
  }
  return plan;
}

}  // namespace mirovex::core
