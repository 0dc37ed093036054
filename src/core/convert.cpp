#include "core/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/clip_join.h"
#include "core/convert_feed.h"
#include "core/files/output_file.h"
#include "core/recording/open_recording.h"
#include "core/run_steps.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

// The MP4's streams are fixed with its header, so whether there is sound is decided
// before the scan, from the first audio block within this many bytes of the recording.
constexpr std::uint64_t kSoundLookAhead = std::uint64_t{64} << 20;

// Stops at the first audio block, or after kSoundLookAhead bytes of video.
class SoundProbe final : public ScanSink {
 public:
  bool OnVideoHead(int) override { return true; }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t /*offset*/,
               std::span<const std::uint32_t> /*startCodes*/) override {
    videoBytes_ += bytes.size();
    return videoBytes_ < kSoundLookAhead;
  }
  bool OnAudio(std::span<const std::uint8_t>, const AudioBlockPosition&) override {
    found_ = true;
    return false;
  }
  bool found() const { return found_; }

 private:
  std::uint64_t videoBytes_ = 0;
  bool found_ = false;
};

// Whether the recording holds sound early enough to have its stream; the recording is
// then read again from its start.
std::expected<bool, ConvertError> ProbeSound(int fd, const ConvertRequest& request) {
  SoundProbe probe;
  ScanRecording(fd, probe, {.cancel = request.cancel, .progress = {}, .lenient = true});
  if (::lseek(fd, 0, SEEK_SET) != 0)
    return Fail(ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, SystemError(errno),
                request.recording);
  return probe.found();
}

ConvertSummary Summarize(ConvertFeed& feed, std::string mp4Path, const ScanOutcome& outcome) {
  ConvertSummary summary;
  summary.mp4Path = std::move(mp4Path);
  summary.frameRate = feed.video().fps();
  summary.pictures = feed.writer().videoPackets();
  summary.audioFrames = feed.writer().audioPackets();
  summary.damagedSpots = feed.video().damagedSpots();
  summary.firstPicture = feed.video().TakeFirstPicture();
  summary.silenceAddedMs = feed.silenceAddedMs();
  summary.picturesLeftOut = feed.video().picturesCut() - feed.writer().videoPackets();
  summary.recordingShrank = outcome.shrank;
  return summary;
}

}  // namespace

ConvertResult ConvertRecording(const ConvertRequest& request, ConvertObserver* observerPtr) {
  if (!request.range.whole()) return ConvertPart(request, observerPtr);
  const Observer observer(observerPtr);
  struct stat recordingStat {};
  if (auto ok = StatRecording(request.recording, recordingStat); !ok)
    return std::unexpected(ok.error());
  const auto output = CheckOutput(request, recordingStat);
  if (!output) return std::unexpected(output.error());
  auto hidden = HiddenFile::Create(output->folder, NameOf(output->target));
  if (!hidden) return std::unexpected(hidden.error());
  auto recording = OpenRecording(request.recording);
  if (!recording) return std::unexpected(recording.error());
  const auto withSound = ProbeSound(recording->get(), request);
  if (!withSound) return std::unexpected(withSound.error());

  const Mp4Options options{.faststart = request.faststart, .creationTime = recordingStat.st_mtime};
  ConvertFeed feed(request, *hidden, output->target, observer, options, *withSound);
  if (!feed.Start()) return std::unexpected(*feed.error());
  observer.OnPhase(Phase::kScanning);
  // Lenient: damage costs only its spot.
  const auto outcome = ScanWhole(recording->get(), feed, feed.error(), request.recording,
                                 request.cancel, observer, /*lenient=*/true);
  if (!outcome) return std::unexpected(outcome.error());
  ReportShrinking(*outcome, observer);

  observer.OnPhase(Phase::kFinishingAudio);
  if (!feed.Finish())
    return std::unexpected(
        FinishError(feed.error(), request.recording, request.cancel,
                    {ErrorStage::kMp4, ErrorCause::kWriteFailed, {}, output->target, {}}));

  observer.OnPhase(Phase::kWritingIndex);
  if (auto written = WriteIndex(feed.writer(), *hidden, request, output->target); !written)
    return std::unexpected(written.error());
  auto placed = PlaceMp4(*hidden, request, *output);
  if (!placed) return std::unexpected(placed.error());
  return Summarize(feed, std::move(*placed), *outcome);
}

}  // namespace mirovex::core
