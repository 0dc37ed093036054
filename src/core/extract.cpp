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

constexpr std::size_t kVideoBuffer = std::size_t{1} << 20;
constexpr std::size_t kAudioBuffer = std::size_t{64} << 10;
// A threshold, not a fixed size: samples gather until at least this many are waiting, then all of
// them go to the encoder at once.
constexpr std::size_t kPcmChunk = 8192;

// Takes the scan's callbacks and feeds three buffered writers. Video bytes and A-law blocks are
// written as they arrive; the same A-law also passes through placer_ and encoder_, whose frames
// reach aac_ through onFrame_. A callback that returns false has recorded its error in errors_
// first. onFrame_ captures this, so the object has to stay where it was built.
class ExtractSink final : public ScanSink {
 public:
  ExtractSink(const ExtractRequest& request, const HiddenFile& video, const HiddenFile& alaw,
              const HiddenFile& aac, std::string videoTarget, std::string alawTarget,
              std::string aacTarget)
      : request_(request),
        video_(video.fd(), kVideoBuffer),
        alaw_(alaw.fd(), kAudioBuffer),
        aac_(aac.fd(), kAudioBuffer),
        videoTarget_(std::move(videoTarget)),
        alawTarget_(std::move(alawTarget)),
        aacTarget_(std::move(aacTarget)),
        encoder_(AacOutput::kAdts, request.cancel),
        onFrame_([this](std::span<const std::uint8_t> frame) {
          // Written() always returns false, so the expression is true on success and otherwise
          // records the write error and yields false.
          return aac_.Append(frame.data(), frame.size()) || Written(aac_, aacTarget_);
        }) {}

  bool OnVideoHead(int fps) override {
    // The first nonzero rate wins; later heads cannot change it.
    if (fps != 0 && fps_ == 0) fps_ = fps;
    return true;
  }

  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t /*offset*/,
               std::span<const std::uint32_t> /*startCodes*/) override {
    // Each piece adds at most 64 bytes until 64 or more are held, so the result can be longer:
    // pieces of 40 and 100 bytes leave 40 + 64 = 104.
    if (firstBytes_.size() < 64)
      firstBytes_.insert(firstBytes_.end(), bytes.begin(),
                         bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
    return video_.Append(bytes.data(), bytes.size()) || Written(video_, videoTarget_);
  }

  bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) override {
    if (!alaw_.Append(alaw.data(), alaw.size())) return Written(alaw_, alawTarget_);
    // The encoder starts with the first sound block, so a recording without sound never starts it
    // and its AAC file stays empty.
    if (!started_) {
      if (!encoder_.Start())
        return Failed({ErrorStage::kAudio, ErrorCause::kEncoderFailed, {}, request_.recording, {}});
      started_ = true;
    }
    placer_.Place(alaw, at, pcm_);
    return pcm_.size() < kPcmChunk || PushPcm();
  }

  // To be called once the scan has succeeded. The order matters: the placer gives up its last
  // samples, they are pushed, and the encoder's finish can still deliver frames into aac_, so aac_
  // is flushed only after that.
  bool Finish() {
    if (started_) {
      placer_.Finish(pcm_);
      if (!PushPcm()) return false;
      if (!encoder_.Finish(onFrame_)) return AudioFailed();
    }
    if (!video_.Flush()) return Written(video_, videoTarget_);
    if (!alaw_.Flush()) return Written(alaw_, alawTarget_);
    if (!aac_.Flush()) return Written(aac_, aacTarget_);
    return true;
  }

  int fps() const { return fps_; }
  const std::vector<std::uint8_t>& firstBytes() const { return firstBytes_; }
  const std::optional<ConvertError>& error() const { return errors_.first(); }

 private:
  bool Failed(ConvertError error) { return errors_.Fail(std::move(error)); }
  bool Written(const FdWriter& writer, const std::string& path) {
    return Failed(WriteError(writer.error(), AVERROR(writer.error()), path));
  }
  bool AudioFailed() {
    // A failed write in onFrame_ has already recorded its error, which must not be reported as an
    // encoder failure.
    if (!errors_.ok()) return false;
    if (Cancelled(request_.cancel))
      return Failed({ErrorStage::kAudio, ErrorCause::kCancelled, {}, request_.recording, {}});
    return Failed({ErrorStage::kAudio, ErrorCause::kEncoderFailed, {}, request_.recording, {}});
  }
  bool PushPcm() {
    if (pcm_.empty()) return true;
    std::vector<std::int16_t> chunk;
    // The swap hands over the whole buffer without copying and leaves pcm_ empty for the next
    // blocks.
    chunk.swap(pcm_);
    return encoder_.Push(std::move(chunk), onFrame_) || AudioFailed();
  }

  // Held by reference, so the request must outlive the sink.
  const ExtractRequest& request_;
  FdWriter video_, alaw_, aac_;
  std::string videoTarget_, alawTarget_, aacTarget_;
  AudioPlacer placer_;
  AacEncoderThread encoder_;
  AacFrameFn onFrame_;
  std::vector<std::int16_t> pcm_;
  std::vector<std::uint8_t> firstBytes_;
  RunErrors errors_;
  int fps_ = 0;
  bool started_ = false;
};

// The video file's extension: the recording's own, else by what the stream holds.
std::string VideoExtension(const std::string& recording) {
  const std::string name = NameOf(recording);
  const auto dot = name.rfind('.');
  // The dot must have something on both sides: "clip.264" gives "264", while ".clip" and "clip."
  // fall back to "h264".
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) return name.substr(dot + 1);
  return "h264";
}

}  // namespace

// Works on hidden files in the target folder and gives them their final names only at the very
// end. Every earlier return leaves the cleanup to the HiddenFile destructors, which remove
// whatever was not placed.
std::expected<ExtractSummary, ConvertError> ExtractRecording(const ExtractRequest& request,
                                                             ConvertObserver* observerPtr) {
  const Observer observer(observerPtr);
  struct stat recordingStat {};
  if (auto ok = StatRecording(request.recording, recordingStat); !ok)
    return std::unexpected(ok.error());

  const std::string folder = request.folder.empty() ? "." : request.folder;
  ExtractSummary summary;
  summary.videoPath = folder + "/" + request.stem + "." + VideoExtension(request.recording);
  summary.alawPath = folder + "/" + request.stem + ".alaw";
  summary.aacPath = folder + "/" + request.stem + ".aac";
  // All three names are checked before anything is created or scanned, so a refused target costs
  // no scan.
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
  const auto outcome = ScanWhole(recording->get(), sink, sink.error(), request.recording,
                                 request.cancel, observer, /*lenient=*/false);
  if (!outcome) return std::unexpected(outcome.error());
  observer.OnPhase(Phase::kFinishingAudio);
  if (!sink.Finish())
    return std::unexpected(
        FinishError(sink.error(), request.recording, request.cancel,
                    {ErrorStage::kMp4, ErrorCause::kWriteFailed, {}, folder, {}}));
  observer.OnPhase(Phase::kWritingIndex);
  // Closing comes before the first rename because close() can still report lost data, and at this
  // point no final name has been touched.
  for (auto* file : {&*video, &*alaw, &*aac}) {
    if (auto closed = CloseFile(*file, file->path()); !closed)
      return std::unexpected(closed.error());
  }

  // The sound files first and the video file last: whoever finds the video file in
  // place may trust that the other two are complete. Should a rename fail, the files
  // already placed are taken back, so all three are there or none.
  std::vector<const std::string*> placed;
  const std::pair<HiddenFile*, const std::string*> order[] = {
      {&*aac, &summary.aacPath}, {&*alaw, &summary.alawPath}, {&*video, &summary.videoPath}};
  for (const auto& [file, target] : order) {
    if (const int error = file->Place(*target, request.overwrite); error != 0) {
      // If the video's rename fails, the .aac and .alaw files just placed are unlinked here, and
      // the hidden video file goes with its destructor.
      for (const std::string* done : placed) ::unlink(done->c_str());
      return std::unexpected(PlaceError(error, *target));
    }
    placed.push_back(target);
  }
  // Stays 0 when no video head gave a rate.
  summary.frameRate = sink.fps();
  return summary;
}

}  // namespace mirovex::core
