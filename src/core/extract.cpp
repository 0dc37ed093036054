// The intermediate files of a conversion from the same single scan: the video
// elementary stream, the A-law sound and its AAC (ADTS) encoding.

#include <optional>
#include <vector>

#include "core/audio/aac_stream.h"
#include "core/convert.h"
#include "core/files/output_file.h"
#include "core/recording/open_recording.h"
#include "core/run_steps.h"
#include "core/video/access_units.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

// The first two sizes are in bytes, 1 MiB for the video and 64 KiB for each sound file, while
// kPcmChunk counts 16-bit samples, so a chunk of 8192 is 16 KiB.
constexpr std::size_t kVideoBuffer = std::size_t{1} << 20;
constexpr std::size_t kAudioBuffer = std::size_t{64} << 10;
constexpr std::size_t kPcmChunk = 8192;

// The scan calls it back; a callback that fails keeps its error in `failure_` and stops
// the scan.
class ExtractSink final : public ScanSink {
 public:
  // The three hidden files stay with the caller and must outlive the sink, whose writers use their
  // descriptors. The frame callback captures `this`, so the sink must also stay at one address.
  ExtractSink(const ExtractRequest& request, const HiddenFile& video, const HiddenFile& alaw,
              const HiddenFile& aac, std::string videoTarget, std::string alawTarget,
              std::string aacTarget)
      : request_(request),
        video_(video.fd(), kVideoBuffer, std::move(videoTarget)),
        alaw_(alaw.fd(), kAudioBuffer, std::move(alawTarget)),
        aac_(aac.fd(), kAudioBuffer, std::move(aacTarget)),
        encoder_(AacOutput::kAdts, request.cancel),
        onFrame_([this](std::span<const std::uint8_t> frame) {
          // A failed AAC write is kept in `failure_` here, and the false tells the encoder to
          // stop; AudioFailed() later hands back that write error instead of a general encoder
          // failure.
          return GoOn(aac_.Append(frame.data(), frame.size()));
        }) {}

  bool OnVideoHead(int fps) override {
    // The first rate other than 0 stays: heads giving 0, 25 and 30 leave 25.
    if (fps != 0 && fps_ == 0) fps_ = fps;
    return true;
  }

  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t /*offset*/,
               std::span<const std::uint32_t> /*startCodes*/) override {
    if (firstBytes_.size() < 64)
      firstBytes_.insert(firstBytes_.end(), bytes.begin(),
                         bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
    return GoOn(video_.Append(bytes.data(), bytes.size()));
  }

  bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) override {
    return GoOn(Audio(alaw, at));
  }

  Status Finish() {
    // Without any audio block the encoder was never started, so there is nothing to drain and both
    // sound files stay empty.
    if (started_) {
      // The order matters: the placer's last samples go to `pcm_`, PushPcm() hands over what is
      // below a full chunk, and the encoder then gives its last frames to `aac_`. Flushing the
      // writers earlier would leave those frames in the buffer.
      placer_.Finish(pcm_);
      if (auto pushed = PushPcm(); !pushed) return pushed;
      if (!encoder_.Finish(onFrame_)) return AudioFailed();
    }
    for (FdWriter* writer : {&video_, &alaw_, &aac_})
      if (auto flushed = writer->Flush(); !flushed) return flushed;
    return {};
  }

  int fps() const { return fps_; }
  const std::vector<std::uint8_t>& firstBytes() const { return firstBytes_; }
  const std::optional<ConvertError>& error() const { return failure_; }

 private:
  bool GoOn(Status status) {
    if (status) return true;
    // The first error wins; later ones are usually its consequences.
    if (!failure_) failure_ = std::move(status.error());
    return false;
  }
  Status Audio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) {
    // The A-law file gets the blocks end to end as the scan delivers them; what the placer makes
    // of their positions reaches only the encoder.
    if (auto written = alaw_.Append(alaw.data(), alaw.size()); !written) return written;
    // The encoder starts with the first audio block, so a recording without sound cannot fail on
    // it.
    if (!started_) {
      if (!encoder_.Start())
        return std::unexpected(
            ConvertError{ErrorStage::kAudio, ErrorCause::kEncoderFailed, {}, request_.recording});
      started_ = true;
    }
    placer_.Place(alaw, at, pcm_);
    // Samples are gathered so the encoder gets fewer, larger chunks. If each block adds 320, 25
    // blocks make 8000 and wait; the 26th makes 8320, and all of them are pushed.
    return pcm_.size() < kPcmChunk ? Status{} : PushPcm();
  }
  // The encoder stopped: for a frame it could not write (kept by the frame callback),
  // a stop, or of its own.
  std::unexpected<ConvertError> AudioFailed() const {
    // A kept write error comes before the cancel flag, which in turn comes before blaming the
    // encoder.
    if (failure_) return std::unexpected(*failure_);
    const ErrorCause cause =
        Cancelled(request_.cancel) ? ErrorCause::kCancelled : ErrorCause::kEncoderFailed;
    return std::unexpected(ConvertError{ErrorStage::kAudio, cause, {}, request_.recording});
  }
  Status PushPcm() {
    if (pcm_.empty()) return {};
    std::vector<std::int16_t> chunk;
    // The swap leaves `pcm_` empty for the next block while the chunk is moved to the encoder.
    chunk.swap(pcm_);
    if (encoder_.Push(std::move(chunk), onFrame_)) return {};
    return AudioFailed();
  }

  const ExtractRequest& request_;
  FdWriter video_, alaw_, aac_;
  AudioPlacer placer_;
  AacEncoderThread encoder_;
  AacFrameFn onFrame_;
  std::vector<std::int16_t> pcm_;
  std::vector<std::uint8_t> firstBytes_;
  std::optional<ConvertError> failure_;
  int fps_ = 0;
  bool started_ = false;
};

// The video file's extension: the recording's own, else by what the stream holds.
std::string VideoExtension(const std::string& recording) {
  const std::string name = NameOf(recording);
  const auto dot = name.rfind('.');
  // The dot must have text on both sides: "cam.h265" gives "h265", but ".h265" and "cam." count as
  // having no extension.
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) return name.substr(dot + 1);
  return "h264";
}

}  // namespace

std::expected<ExtractSummary, ConvertError> ExtractRecording(const ExtractRequest& request,
                                                             ConvertObserver* observerPtr) {
  const Observer observer(observerPtr);
  struct stat recordingStat {};
  if (auto ok = StatRecording(request.recording, recordingStat); !ok)
    return std::unexpected(ok.error());

  // With an empty folder and the stem "cam", the sound goes to "./cam.alaw" and "./cam.aac".
  const std::string folder = request.folder.empty() ? "." : request.folder;
  ExtractSummary summary;
  summary.videoPath = folder + "/" + request.stem + "." + VideoExtension(request.recording);
  summary.alawPath = folder + "/" + request.stem + ".alaw";
  summary.aacPath = folder + "/" + request.stem + ".aac";
  // All three targets are checked before any file is created, so a refused one costs no scan.
  for (const std::string* target : {&summary.videoPath, &summary.alawPath, &summary.aacPath}) {
    if (auto ok = CheckTarget(*target, recordingStat, request.overwrite); !ok)
      return std::unexpected(ok.error());
  }
  auto video = HiddenFile::Create(folder, NameOf(summary.videoPath));
  if (!video) return std::unexpected(video.error());
  auto alaw = HiddenFile::Create(folder, NameOf(summary.alawPath));
  if (!alaw) return std::unexpected(alaw.error());
  auto aac = HiddenFile::Create(folder, NameOf(summary.aacPath));
  if (!aac) return std::unexpected(aac.error());

  auto recording = OpenRecording(request.recording);
  if (!recording) return std::unexpected(recording.error());

  ExtractSink sink(request, *video, *alaw, *aac, summary.videoPath, summary.alawPath,
                   summary.aacPath);
  observer.OnPhase(Phase::kScanning);
  // error() refers to `failure_` itself, still empty when the call begins and filled by a callback
  // that fails during the scan.
  const auto outcome =
      ScanWhole(recording->get(), sink, sink.error(), request.recording, request.cancel, observer);
  if (!outcome) return std::unexpected(outcome.error());
  observer.OnPhase(Phase::kFinishingAudio);
  if (auto finished = sink.Finish(); !finished) return std::unexpected(finished.error());
  observer.OnPhase(Phase::kWritingIndex);
  const std::pair<HiddenFile*, const std::string*> named[] = {
      {&*video, &summary.videoPath}, {&*alaw, &summary.alawPath}, {&*aac, &summary.aacPath}};
  // All three are closed before the first is placed, so a failure here leaves the target names
  // untouched.
  for (const auto& [file, target] : named)
    if (auto closed = file->Close(*target); !closed) return std::unexpected(closed.error());

  // The sound files first and the video file last: whoever finds the video file in
  // place may trust that the other two are complete. Should a rename fail, the files
  // already placed are taken back, so all three are there or none.
  std::vector<const std::string*> placed;
  const std::pair<HiddenFile*, const std::string*> order[] = {
      {&*aac, &summary.aacPath}, {&*alaw, &summary.alawPath}, {&*video, &summary.videoPath}};
  for (const auto& [file, target] : order) {
    if (auto put = file->Place(*target, request.overwrite); !put) {
      for (const std::string* done : placed) ::unlink(done->c_str());
      return std::unexpected(put.error());
    }
    // Noted only once placed: if the video fails, the AAC and A-law files are removed, but not
    // whatever stands at the video's path.
    placed.push_back(target);
  }
  // Stays 0 when no video head gave a rate.
  summary.frameRate = sink.fps();
  return summary;
}

}  // namespace mirovex::core
