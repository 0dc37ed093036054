#include "core/convert.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/audio/aac_stream.h"
#include "core/copy/copy_plan.h"
#include "core/files/output_file.h"
#include "core/index/index_store.h"
#include "core/index/recording_index.h"
#include "core/plan/conversion_plan.h"
#include "core/recording/open_recording.h"
#include "core/run_steps.h"

namespace mirovex::core {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;

// The caller's observer, with the progress of each read put on one scale: the index
// reads every recording not indexed yet once, the copy what the plan needs of them again.
class RunProgress final : public ConvertObserver {
 public:
  // `recordingBytes`: the recordings' size, the scale progress is told on; `indexBytes`:
  // what their indexes read of them.
  RunProgress(const Observer& observer, std::uint64_t recordingBytes, std::uint64_t indexBytes)
      : observer_(observer), recordingBytes_(recordingBytes), indexBytes_(indexBytes) {}
  void OnPhase(Phase phase) override { observer_.OnPhase(phase); }
  void OnDiagnostic(std::string_view line) override { observer_.OnDiagnostic(line); }
  void OnProgress(std::uint64_t done, std::uint64_t) override { Tell(indexed_ + done); }
  void RecordingIndexed(std::uint64_t bytes) { indexed_ += bytes; }
  // A join's files read once more as the stream they hold.
  void MoreToIndex(std::uint64_t bytes) { indexBytes_ += bytes; }
  void SetCopyBytes(std::uint64_t bytes) { copyBytes_ = bytes; }
  void Copied(std::uint64_t done) const { Tell(indexBytes_ + done); }

 private:
  // Told on the recordings' own scale: the share of the work done, in their bytes.
  void Tell(std::uint64_t done) const {
    const std::uint64_t total = Total();
    const auto scaled =
        static_cast<std::uint64_t>(static_cast<unsigned __int128>(std::min(done, total)) *
                                   recordingBytes_ / std::max<std::uint64_t>(total, 1));
    observer_.OnProgress(scaled, recordingBytes_);
  }
  std::uint64_t Total() const {
    // Until the plan tells how much the copy reads, it is taken as the whole again.
    return indexBytes_ + (copyBytes_ ? *copyBytes_ : recordingBytes_);
  }
  const Observer& observer_;
  std::uint64_t recordingBytes_;
  std::uint64_t indexBytes_;
  std::uint64_t indexed_ = 0;
  std::optional<std::uint64_t> copyBytes_;
};

std::string Ms(std::int64_t samples) {
  return std::to_string(samples * 1000 / kAacSampleRate) + " ms";
}

void ReportSound(const ConversionPlan& plan, const Observer& observer) {
  // Where the MP4's sound begins, against its first picture shown.
  if (!plan.sound.empty()) {
    const std::int64_t late = plan.sound.front().at - plan.emptyUs * kAacSampleRate / kUsPerSecond;
    if (late > 0)
      observer.OnDiagnostic("the sound starts " + Ms(late) + " after the first picture");
  }
  for (const SoundLayout& layout : plan.layouts) {
    if (!layout.any) continue;
    if (layout.holes > 0)
      observer.OnDiagnostic("the sound has " + std::to_string(layout.holes) + " gap(s); " +
                            Ms(layout.silence) + " of silence keep the sound after them in place");
    if (layout.largestDrift != 0)
      observer.OnDiagnostic("largest drift of the sound from the pictures: " +
                            Ms(layout.largestDrift) + " (left as recorded)");
  }
}

// A join refuses the first recording that does not fit the first: one sample entry
// describes the track, so its parameter sets must serve every picture, and one time
// base times them all.
std::expected<void, ConvertError> CheckJoin(
    const std::vector<std::shared_ptr<const RecordingIndex>>& indexes) {
  const RecordingIndex& first = *indexes.front();
  const std::vector<std::uint8_t>* firstSets = first.SetsAt(*first.firstRandomAccess);
  for (const auto& joined : indexes) {
    const RecordingIndex& index = *joined;
    auto refuse = [&](ErrorCause cause) {
      return std::unexpected(ConvertError{ErrorStage::kRecording, cause, {}, index.path, {}});
    };
    if (index.codec != first.codec) return refuse(ErrorCause::kJoinCodecDiffers);
    if (index.format.width != first.format.width || index.format.height != first.format.height)
      return refuse(ErrorCause::kJoinSizeDiffers);
    const std::vector<std::uint8_t>* sets = index.SetsAt(*index.firstRandomAccess);
    if (!sets || !firstSets || *sets != *firstSets || index.frameBase.num != first.frameBase.num ||
        index.frameBase.den != first.frameBase.den ||
        index.frameBase.ticksPerFrame != first.frameBase.ticksPerFrame)
      return refuse(ErrorCause::kJoinSetsDiffer);
  }
  return {};
}

// Only the progress of a read, for a read whose findings are told afterwards.
class ProgressOnly final : public ConvertObserver {
 public:
  explicit ProgressOnly(ConvertObserver& to) : to_(to) {}
  void OnProgress(std::uint64_t done, std::uint64_t total) override { to_.OnProgress(done, total); }

 private:
  ConvertObserver& to_;
};

// A join's recordings as the streams they hold: files a recorder cut one stream into
// (each one's pictures following on from the one before) read as that one stream, so
// the pictures at each cut and the sound across it are what the stream has; a file
// that does not follow on starts a stream of its own.
std::expected<std::vector<std::shared_ptr<const RecordingIndex>>, ConvertError> JoinStreams(
    const std::vector<std::shared_ptr<const RecordingIndex>>& files, RunProgress& progress,
    const std::atomic<bool>* cancel) {
  if (files.size() < 2) return files;
  std::vector<UniqueFd> owned;
  std::vector<int> fds;
  for (const auto& file : files) {
    auto fd = OpenRecording(file->path);
    if (!fd) return std::unexpected(fd.error());
    fds.push_back(fd->get());
    owned.push_back(std::move(*fd));
  }
  ProgressOnly quiet(progress);
  const Observer observer(&quiet);
  auto read =
      [&](std::size_t from,
          std::size_t to) -> std::expected<std::shared_ptr<const RecordingIndex>, ConvertError> {
    if (to - from == 1) return files[from];
    std::vector<const RecordingIndex*> run;
    std::uint64_t bytes = 0;
    for (std::size_t i = from; i < to; ++i) {
      run.push_back(files[i].get());
      bytes += files[i]->bytesIndexed;
    }
    auto index = IndexSplitStream(run,
                                  std::vector<int>(fds.begin() + static_cast<std::ptrdiff_t>(from),
                                                   fds.begin() + static_cast<std::ptrdiff_t>(to)),
                                  cancel, observer);
    if (!index) return std::unexpected(index.error());
    progress.RecordingIndexed(bytes);
    return std::make_shared<const RecordingIndex>(std::move(*index));
  };
  auto whole = read(0, files.size());
  if (!whole) return std::unexpected(whole.error());
  std::vector<std::shared_ptr<const RecordingIndex>> streams;
  if ((*whole)->breaks.empty()) {
    streams.push_back(*whole);
  } else {
    // Each stretch between two breaks is read again as its own stream.
    std::vector<std::size_t> starts{0};
    starts.insert(starts.end(), (*whole)->breaks.begin(), (*whole)->breaks.end());
    starts.push_back(files.size());
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
      if (starts[k + 1] - starts[k] > 1) {
        std::uint64_t bytes = 0;
        for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) bytes += files[i]->bytesIndexed;
        progress.MoreToIndex(bytes);
      }
      auto stream = read(starts[k], starts[k + 1]);
      if (!stream) return std::unexpected(stream.error());
      streams.push_back(*stream);
    }
  }
  return streams;
}

// `output` carries where the MP4 goes and the range; a join checks that its recordings
// fit together.
ConvertResult Run(const std::vector<std::string>& recordings, const ConvertRequest& output,
                  bool join, ConvertObserver* observerPtr) {
  const Observer observer(observerPtr);
  if (recordings.empty())
    return Fail(ErrorStage::kRecording, ErrorCause::kRecordingMissing, SystemError(ENOENT), {});
  std::vector<struct stat> stats(recordings.size());
  std::uint64_t totalBytes = 0;
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    if (auto ok = StatRecording(recordings[i], stats[i]); !ok) return std::unexpected(ok.error());
    totalBytes += static_cast<std::uint64_t>(stats[i].st_size);
  }
  const TimeRange& range = output.range;
  const std::int64_t from = std::max<std::int64_t>(range.fromUs.value_or(0), 0);
  if (range.toUs && *range.toUs <= from)
    return Fail(ErrorStage::kRecording, ErrorCause::kRangeEmpty, {}, recordings.front());

  // Where the MP4 goes, checked (and its hidden file made) before anything is read.
  const OutputRequest target{.output = output.output,
                             .inFolder = output.naming == Naming::kTimeStampInFolder,
                             .overwrite = output.overwrite,
                             .nameTime = output.nameTime};
  const auto place = CheckOutput(target, stats.front());
  if (!place) return std::unexpected(place.error());
  if (output.naming == Naming::kExactPath)
    for (std::size_t i = 1; i < recordings.size(); ++i)
      if (auto ok = CheckTarget(output.output, stats[i], output.overwrite); !ok)
        return std::unexpected(ok.error());
  auto hidden = HiddenFile::Create(place->folder, NameOf(place->target));
  if (!hidden) return std::unexpected(hidden.error());

  // The index of every recording: nothing is written before all are known. One the
  // caller's store holds of the same file (the window's list made it) is not read again.
  observer.OnPhase(Phase::kScanning);
  std::vector<std::shared_ptr<const RecordingIndex>> indexes;
  std::uint64_t indexBytes = 0;
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    indexes.push_back(output.indexes ? output.indexes->Find(stats[i]) : nullptr);
    if (!indexes.back()) indexBytes += static_cast<std::uint64_t>(stats[i].st_size);
  }
  // A join reads its files once more, as the streams they hold.
  const bool severalFiles = join && recordings.size() > 1;
  if (severalFiles) indexBytes += totalBytes;
  RunProgress progress(observer, totalBytes, indexBytes);
  const Observer indexObserver(&progress);
  // The whole sound of one recording is encoded while it is indexed, in case the plan
  // keeps its place; a clip's never is (it starts inside a block), nor one a kept index
  // leaves unread, nor a join's, whose files are read again as one stream.
  std::optional<EarlySound> early;
  if (from == 0 && !range.toUs && !severalFiles) early.emplace(output.cancel);
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    if (indexes[i]) {
      if (early) early->Abandon();
      if (!severalFiles) ReportIndex(*indexes[i], indexObserver);
      continue;
    }
    AudioTap tap;
    if (early)
      tap = [&early, source = static_cast<std::uint32_t>(i)](std::uint64_t origin,
                                                             std::span<const std::uint8_t> alaw) {
        early->Add(source, origin, alaw);
      };
    // What a file's own read finds at its start is told of the stream it is part of.
    // Read here (not through the store, which has no ear for the sound), then kept there.
    auto index = IndexRecording(recordings[i], output.cancel, indexObserver, !severalFiles, tap);
    if (!index) return std::unexpected(index.error());
    indexes[i] = std::make_shared<const RecordingIndex>(std::move(*index));
    if (output.indexes) output.indexes->Keep(indexes[i]);
    progress.RecordingIndexed(indexes[i]->sizeAtStart);
  }
  if (join)
    if (auto fits = CheckJoin(indexes); !fits) return std::unexpected(fits.error());
  if (severalFiles) {
    auto streams = JoinStreams(indexes, progress, output.cancel);
    if (!streams) return std::unexpected(streams.error());
    indexes = std::move(*streams);
    for (const auto& stream : indexes) ReportIndex(*stream, indexObserver);
  }

  std::vector<const RecordingIndex*> timeLine;
  for (const auto& index : indexes) timeLine.push_back(index.get());
  auto plan = MakePlan(timeLine, {range.fromUs, range.toUs});
  if (!plan) return Fail(ErrorStage::kRecording, plan.error(), {}, recordings.front());
  ReportSound(*plan, observer);
  if (early && PlacesEarlySound(*plan, *early))
    observer.OnDiagnostic("the sound keeps the place it was encoded in while it was read");

  // The movie was recorded when its first moment shown was.
  CopyOptions copy{.mp4 = {.faststart = output.faststart,
                           .creationTime = stats.front().st_mtime + plan->fromUs / kUsPerSecond},
                   .keepFirstPicture = output.keepFirstPicture,
                   .cancel = output.cancel,
                   .progress =
                       [&progress](std::uint64_t done, std::uint64_t total) {
                         progress.SetCopyBytes(total);
                         progress.Copied(done);
                       },
                   .phase = [&observer](Phase phase) { observer.OnPhase(phase); },
                   .early = early ? &*early : nullptr};
  auto copied = CopyPlan(*plan, *hidden, place->target, copy);
  if (!copied) return std::unexpected(copied.error());
  if (auto closed = hidden->Close(place->target); !closed) return std::unexpected(closed.error());
  if (Cancelled(output.cancel))
    return Fail(ErrorStage::kRecording, ErrorCause::kCancelled, {}, recordings.front());
  auto placed = PlaceMp4(*hidden, target, *place);
  if (!placed) return std::unexpected(placed.error());

  ConvertSummary summary;
  summary.mp4Path = std::move(*placed);
  summary.frameRate = ChosenRate{indexes.front()->frameBase}.fps();
  summary.pictures = copied->pictures;
  summary.audioFrames = copied->audioFrames;
  summary.damagedSpots = plan->damagedSpots;
  for (const PlannedDamage& spot : plan->damage) {
    const RecordingIndex& in = *plan->recordings[spot.source];
    const RecordingIndex::Place at = in.Locate(spot.damage.offset);
    const bool spans = spot.damage.kind == DamageKind::kBeforeFirstRandomAccess;
    summary.damage.push_back(
        {.recording = at.path,
         .offset = at.offset,
         .timeUs = spot.timeUs,
         .kind = spot.damage.kind,
         .count = spot.damage.count,
         .end =
             spans
                 ? in.Locate(spot.damage.end - std::min<std::uint64_t>(spot.damage.end, 1)).offset +
                       1
                 : spot.damage.end,
         .followsPartBefore = spans && spot.source > 0});
  }
  summary.firstPicture = std::move(copied->firstPicture);
  summary.silenceAddedMs = plan->silenceSamples * 1000 / kAacSampleRate;
  summary.picturesLeftOut = plan->picturesLeftOut;
  for (const auto& index : indexes) summary.recordingShrank |= index->shrank;
  return summary;
}

}  // namespace

ConvertResult ConvertRecording(const ConvertRequest& request, ConvertObserver* observer) {
  return Run({request.recording}, request, false, observer);
}

ConvertResult JoinRecordings(const JoinRequest& request, ConvertObserver* observer) {
  const ConvertRequest output{
      .recording = request.recordings.empty() ? std::string() : request.recordings.front(),
      .output = request.output,
      .naming = request.naming,
      .overwrite = request.overwrite,
      .nameTime = request.nameTime,
      .faststart = request.faststart,
      .cancel = request.cancel,
      .keepFirstPicture = request.keepFirstPicture,
      .indexes = request.indexes,
      .range = request.range};
  return Run(request.recordings, output, true, observer);
}

}  // namespace mirovex::core
