#include "core/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
constexpr int kMaxNameAttempts = 10000;

// Stops at the first audio block, or after kSoundLookAhead bytes of video.
class SoundProbe final : public ScanSink {
 public:
  bool OnVideoHead(int) override { return true; }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t /*offset*/) override {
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

struct Output {
  std::string folder;
  std::string target;
};

// Where the MP4 goes, checked before anything is read.
std::expected<Output, ConvertError> CheckOutput(const ConvertRequest& request,
                                                const struct stat& recording) {
  if (request.naming != Naming::kExactPath) {
    Output output{request.output.empty() ? "." : request.output, {}};
    output.target = Mp4OutputPath(output.folder, request.nameTime, 0);
    return output;
  }
  if (auto ok = CheckTarget(request.output, recording, request.overwrite); !ok)
    return std::unexpected(ok.error());
  return Output{FolderOf(request.output), request.output};
}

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

void ReportShrinking(const ScanOutcome& outcome, const Observer& observer) {
  if (!outcome.shrank) return;
  observer.OnDiagnostic("the recording got shorter while it was read (" +
                        std::to_string(outcome.sizeAtStart) + " bytes at the start, " +
                        std::to_string(outcome.bytesScanned) +
                        " read): the MP4 holds what was read");
}

// The index written and the file complete; a stop until here still leaves nothing.
std::expected<void, ConvertError> WriteIndex(Mp4Writer& writer, HiddenFile& file,
                                             const ConvertRequest& request,
                                             const std::string& target) {
  if (const int ret = writer.Finish(); ret < 0)
    return std::unexpected(WriteError(writer.writeErrno(), ret, target));
  if (auto closed = CloseFile(file, target); !closed) return closed;
  if (Cancelled(request.cancel))
    return Fail(ErrorStage::kRecording, ErrorCause::kCancelled, {}, request.recording);
  return {};
}

// The MP4 put at its name: the path asked for, or the first free time-stamped name.
std::expected<std::string, ConvertError> PlaceMp4(HiddenFile& file, const ConvertRequest& request,
                                                  const Output& output) {
  if (request.naming == Naming::kExactPath) {
    if (const int error = file.Place(output.target, request.overwrite); error != 0)
      return std::unexpected(PlaceError(error, output.target));
    return output.target;
  }
  std::string target = output.target;
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    target = Mp4OutputPath(output.folder, request.nameTime, attempt);
    const int error = file.Place(target, false);
    if (error == 0) return target;
    if (error != EEXIST) return std::unexpected(PlaceError(error, target));
  }
  return Fail(ErrorStage::kMp4, ErrorCause::kOutputExists, SystemError(EEXIST), target);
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
