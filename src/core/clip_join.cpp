/*
 * Makes one MP4 from a range of one recording, or from several recordings joined in order.
 * RunParts() checks the request and the target, probes the recordings, then scans them one after
 * another into a single PartsFeed, which carries the range and the sound rules across their
 * borders. After the last scan the order is fixed: the feed finishes, then the writer, then the
 * edit is set, and the hidden file is closed and put in its place. Each failure returns at once,
 * before that last step.
 */
#include "core/clip_join.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "core/join_probe.h"
#include "core/parts_feed.h"
#include "core/recording/open_recording.h"
#include "core/run_steps.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20;
// The range is in microseconds but the creation time in whole seconds: a start of 2,500,000 adds 2
// and drops the half.
constexpr std::int64_t kUsPerSecond = 1'000'000;

// The scan of one recording of the parts; `stopped` when the feed stopped it, having all
// the range needs.
std::expected<ScanOutcome, ConvertError> ScanPart(int fd, PartsFeed& feed,
                                                  const std::string& recording,
                                                  const std::atomic<bool>* cancel,
                                                  const Observer& observer, std::uint64_t before,
                                                  std::uint64_t total, bool& stopped) {
  ScanOptions options;
  options.readBlock = kReadBlock;
  options.cancel = cancel;
  options.lenient = true;  // damage costs only its spot
  // Progress of the part of the recordings the range needs.
  options.progress = [&](std::uint64_t done, std::uint64_t) {
    observer.OnProgress(before + done, feed.EstimateTotal(before + done, total));
  };
  const ScanOutcome outcome = ScanRecording(fd, feed, options);
  // The feed ends a scan by refusing data, both on an error and when it has enough. Only a refusal
  // from a complete feed without an error counts as a normal stop.
  stopped = outcome.result == ScanResult::kSinkFailed && feed.complete() && !feed.error();
  // Comes before the other outcomes, so a cancelled run is reported as cancelled even if the feed
  // was complete or the scan failed.
  if (Cancelled(cancel)) return Fail(ErrorStage::kRecording, ErrorCause::kCancelled, {}, recording);
  if (stopped) {
    // The rest of the recording is not read, so the bytes scanned so far become the total and the
    // progress ends at its full value.
    observer.OnProgress(before + outcome.bytesScanned, before + outcome.bytesScanned);
    return outcome;
  }
  // The feed's own error says what went wrong; the scan knows only that its sink refused.
  if (outcome.result == ScanResult::kSinkFailed && feed.error())
    return std::unexpected(*feed.error());
  if (outcome.result != ScanResult::kOk) return std::unexpected(ScanError(outcome, recording));
  // A scan that ran to its end without finding a video head had nothing to convert. A stopped scan
  // has returned above and is not held to this.
  if (!outcome.videoHeadSeen)
    return Fail(ErrorStage::kRecording, ErrorCause::kNotRecording, LibavError(AVERROR_INVALIDDATA),
                recording);
  return outcome;
}

// `output` carries where the MP4 goes and the range; `join` the join's rules for sound.
ConvertResult RunParts(const std::vector<std::string>& recordings, const ConvertRequest& output,
                       bool join, ConvertObserver* observerPtr) {
  const Observer observer(observerPtr);
  // Must stay first: the code below takes front() of the recordings and of their stats.
  if (recordings.empty())
    return Fail(ErrorStage::kRecording, ErrorCause::kRecordingMissing, SystemError(ENOENT), {});
  std::vector<struct stat> stats(recordings.size());
  for (std::size_t i = 0; i < recordings.size(); ++i)
    if (auto ok = StatRecording(recordings[i], stats[i]); !ok) return std::unexpected(ok.error());
  const TimeRange& range = output.range;
  // A missing or negative start counts as 0. An end equal to the start is refused as empty, while
  // a missing end leaves the range open.
  const std::int64_t from = std::max<std::int64_t>(range.fromUs.value_or(0), 0);
  if (range.toUs && *range.toUs <= from)
    return Fail(ErrorStage::kRecording, ErrorCause::kRangeEmpty, {}, recordings.front());

  // Where the MP4 goes, checked (and its hidden file made) before anything is read.
  const auto place = CheckOutput(output, stats.front());
  if (!place) return std::unexpected(place.error());
  // CheckOutput() was given only the first recording's stat, so an exact path is checked against
  // each of the others here.
  if (output.naming == Naming::kExactPath)
    for (std::size_t i = 1; i < recordings.size(); ++i)
      if (auto ok = CheckTarget(output.output, stats[i], output.overwrite); !ok)
        return std::unexpected(ok.error());
  auto hidden = HiddenFile::Create(place->folder, NameOf(place->target));
  if (!hidden) return std::unexpected(hidden.error());

  // What each recording holds, before anything is written: a join refuses the first
  // recording that does not fit the first.
  std::vector<JoinPart> parts;
  if (join) {
    auto checked = CheckJoin(recordings, output.cancel);
    if (!checked) return std::unexpected(checked.error());
    parts = std::move(*checked);
  } else {
    // The scan loop reads parts[i] for each recording, so this branch needs a list of exactly one,
    // which is what ConvertPart() passes.
    auto part = ProbeJoinPart(recordings.front(), output.cancel);
    if (!part) return std::unexpected(part.error());
    parts.push_back(std::move(*part));
  }
  // One recording with sound is enough to give the whole MP4 sound; BeginRecording() later tells
  // the feed which ones have it.
  const bool withSound =
      std::any_of(parts.begin(), parts.end(), [](const JoinPart& p) { return p.sound; });
  // One feed serves all the recordings, so it gets the deepest reordering among them: depths of 0,
  // 2 and 1 give 2.
  int depth = 0;
  for (const JoinPart& part : parts) depth = std::max(depth, part.reorderDepth);

  // The movie was recorded when its first picture shown was.
  const Mp4Options options{.faststart = output.faststart,
                           .creationTime = stats.front().st_mtime + from / kUsPerSecond};
  PartsFeed feed({.range = range,
                  .join = join,
                  .keepFirstPicture = output.keepFirstPicture,
                  .cancel = output.cancel,
                  .reorderDepth = depth,
                  .firstRecording = recordings.front()},
                 *hidden, place->target, observer, options, withSound);
  if (!feed.Start()) return std::unexpected(*feed.error());
  observer.OnPhase(Phase::kScanning);
  std::uint64_t total = 0;
  for (const struct stat& st : stats) total += static_cast<std::uint64_t>(st.st_size);
  std::uint64_t before = 0;
  bool shrank = false;
  const ConvertError writeFailed{ErrorStage::kMp4, ErrorCause::kWriteFailed, {}, place->target, {}};
  // Once the feed has all that the range needs, the recordings after it are not opened for
  // scanning.
  for (std::size_t i = 0; i < recordings.size() && !feed.complete(); ++i) {
    auto fd = OpenRecording(recordings[i]);
    if (!fd) return std::unexpected(fd.error());
    feed.BeginRecording(recordings[i], parts[i].sound);
    bool stopped = false;
    const auto outcome =
        ScanPart(fd->get(), feed, recordings[i], output.cancel, observer, before, total, stopped);
    if (!outcome) return std::unexpected(outcome.error());
    ReportShrinking(*outcome, observer);
    shrank = shrank || outcome->shrank;
    if (!feed.EndRecording(stopped))
      return std::unexpected(FinishError(feed.error(), recordings[i], output.cancel, writeFailed));
    // Moves on by the size taken at the start, not by the bytes scanned, to stay in step with
    // total: with sizes of 300 and 200, the second scan counts from 300 even if the first
    // recording shrank meanwhile.
    before += static_cast<std::uint64_t>(stats[i].st_size);
  }

  observer.OnPhase(Phase::kFinishingAudio);
  // The feed may still hold pictures or sound, which have to reach the writer before it finishes.
  if (!feed.Finish())
    return std::unexpected(
        FinishError(feed.error(), recordings.front(), output.cancel, writeFailed));

  observer.OnPhase(Phase::kWritingIndex);
  Mp4Writer& writer = feed.writer();
  if (const int ret = writer.Finish(); ret < 0)
    return std::unexpected(WriteError(writer.writeErrno(), ret, place->target));
  // Works on the open file, so it has to come after the writer's end and before CloseFile().
  if (auto edited = feed.SetEdit(hidden->fd()); !edited)
    return std::unexpected(WriteError(0, edited.error(), place->target));
  if (auto closed = CloseFile(*hidden, place->target); !closed)
    return std::unexpected(closed.error());
  // The last look at the cancel flag: once the MP4 is in its place, a late cancel no longer turns
  // the result into an error.
  if (Cancelled(output.cancel))
    return Fail(ErrorStage::kRecording, ErrorCause::kCancelled, {}, recordings.front());
  auto placed = PlaceMp4(*hidden, output, *place);
  if (!placed) return std::unexpected(placed.error());

  ConvertSummary summary;
  // The path comes from PlaceMp4() rather than from place->target, so callers learn where the MP4
  // really ended up.
  summary.mp4Path = std::move(*placed);
  summary.frameRate = feed.fps();
  summary.pictures = writer.videoPackets();
  summary.audioFrames = writer.audioPackets();
  summary.damagedSpots = feed.damagedSpots();
  summary.firstPicture = feed.TakeFirstPicture();
  summary.silenceAddedMs = feed.silenceAddedMs();
  summary.picturesLeftOut = feed.picturesLeftOut();
  summary.recordingShrank = shrank;
  return summary;
}

}  // namespace

ConvertResult ConvertPart(const ConvertRequest& request, ConvertObserver* observer) {
  return RunParts({request.recording}, request, false, observer);
}

ConvertResult JoinRecordings(const JoinRequest& request, ConvertObserver* observer) {
  // An empty list gets an empty name here instead of a call to front(); RunParts() then refuses it
  // with an error.
  const ConvertRequest output{
      .recording = request.recordings.empty() ? std::string() : request.recordings.front(),
      .output = request.output,
      .naming = request.naming,
      .overwrite = request.overwrite,
      .nameTime = request.nameTime,
      .faststart = request.faststart,
      .cancel = request.cancel,
      .keepFirstPicture = request.keepFirstPicture,
      .range = request.range};
  return RunParts(request.recordings, output, true, observer);
}

}  // namespace mirovex::core
