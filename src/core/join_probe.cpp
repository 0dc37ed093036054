/*
 * Scans the start of a recording through a sink that assembles pictures and stops the scan by
 * returning false once it knows enough. The scanner feeds video bytes to the sink, the assembler
 * hands whole pictures back to it, and the first picture that can open the stream fixes codec,
 * size and parameter sets. The join check runs this over the recordings in order and compares the
 * later results with the first. After a scan the sink must be finished before its result is taken.
 */
#include "core/join_probe.h"

#include <memory>
#include <optional>

#include "core/media_time.h"
#include "core/observer.h"
#include "core/recording/open_recording.h"
#include "core/recording/recording_scanner.h"
#include "core/video/stream_start.h"
#include "core/video/video_timing.h"

namespace mirovex::core {
namespace {

// As far as a conversion looks for the recording's sound.
constexpr std::uint64_t kSoundLookAhead = std::uint64_t{64} << 20;

class HeadSink final : public ScanSink, public PictureSink {
 public:
  explicit HeadSink(VideoCodec hint) : assembler_(*this, hint) {}

  bool OnVideoHead(int fps) override {
    // The first non-zero rate stays; later video heads do not change it.
    if (fps != 0 && fps_ == 0) fps_ = fps;
    return true;
  }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
               std::span<const std::uint32_t> startCodes) override {
    // Counted before Enough() looks, so a recording without sound still ends the search at
    // 67,108,864 bytes.
    videoBytes_ += bytes.size();
    return assembler_.Append(bytes, offset, startCodes) && !Enough();
  }
  bool OnAudio(std::span<const std::uint8_t>, const AudioBlockPosition&) override {
    part_.sound = true;
    return !Enough();
  }
  bool OnPicture(const Picture& picture) override {
    if (!opened_) {
      if (start_.codec() != assembler_.codec()) start_ = StreamStart(assembler_.codec());
      // A picture that cannot open the stream is passed over and the scan goes on.
      if (!start_.Opens(picture.data) || !assembler_.parameterSetsComplete()) return true;
      opened_ = true;
      part_.codec = assembler_.codec();
      part_.width = start_.format().width;
      part_.height = start_.format().height;
      part_.parameterSets = assembler_.parameterSets();
      timing_ = MakePictureOrderTiming(part_.codec, 25);
      timing_->AddParameterSets(part_.parameterSets);
    }
    // The opening picture comes through here too: the clock must be given it first for its answer
    // to be about that picture.
    if (!depthKnown_) {
      timing_->Push(picture);
      TakeDepth();
    }
    return !Enough();
  }

  // For a scan that ended before the sink had enough: the assembler is finished first, as it may
  // still hand over a picture, then the clock, so that a short stream can give its depth. False
  // means no picture opened the stream.
  bool Finish() {
    if (!Enough()) assembler_.Finish();
    if (opened_ && !depthKnown_) {
      timing_->Finish();
      TakeDepth();
    }
    return opened_;
  }
  // Moves the result out, so it can be called once, after Finish().
  JoinPart Take() {
    part_.frameRate = UsableFrameRate(fps_);
    return std::move(part_);
  }

 private:
  bool Enough() const {
    return opened_ && depthKnown_ && (part_.sound || videoBytes_ >= kSoundLookAhead);
  }

  // The clock's first answer tells its depth: the first picture decodes that many
  // frames before 0.
  void TakeDepth() {
    if (const std::optional<PacketTimes> first = timing_->Pop()) {
      // A first decode time of -2 gives a depth of 2.
      part_.reorderDepth = static_cast<int>(-first->dts);
      depthKnown_ = true;
    }
  }

  AccessUnitAssembler assembler_;
  StreamStart start_{VideoCodec::kUnknown};
  JoinPart part_;
  int fps_ = 0;
  std::unique_ptr<VideoTiming> timing_;
  bool opened_ = false;
  // Kept apart from the depth itself, since 0 is a valid depth.
  bool depthKnown_ = false;
  std::uint64_t videoBytes_ = 0;
};

ConvertError Refused(ErrorCause cause, const std::string& path) {
  return {ErrorStage::kRecording, cause, {}, path, {}};
}

}  // namespace

std::expected<JoinPart, ConvertError> ProbeJoinPart(const std::string& path,
                                                    const std::atomic<bool>* cancel) {
  struct stat st {};
  if (auto ok = StatRecording(path, st); !ok) return std::unexpected(ok.error());
  auto fd = OpenRecording(path);
  if (!fd) return std::unexpected(fd.error());
  HeadSink sink(CodecFromExtension(path));
  const ScanOutcome outcome =
      ScanRecording(fd->get(), sink, {.cancel = cancel, .progress = {}, .lenient = true});
  // Asked before the scan's outcome, so a cancelled probe is reported as cancelled however the
  // scan ended.
  if (Cancelled(cancel)) return std::unexpected(Refused(ErrorCause::kCancelled, path));
  // The sink stops the scan once it has what it wants; that is no failure.
  if (outcome.result != ScanResult::kOk && outcome.result != ScanResult::kSinkFailed)
    return std::unexpected(ScanError(outcome, path));
  if (!outcome.videoHeadSeen) return std::unexpected(Refused(ErrorCause::kNotRecording, path));
  if (!sink.Finish()) return std::unexpected(Refused(ErrorCause::kNoUsableVideo, path));
  return sink.Take();
}

std::expected<std::vector<JoinPart>, ConvertError> CheckJoin(
    const std::vector<std::string>& recordings, const std::atomic<bool>* cancel) {
  std::vector<JoinPart> parts;
  for (const std::string& path : recordings) {
    auto part = ProbeJoinPart(path, cancel);
    if (!part) return std::unexpected(part.error());
    if (!parts.empty()) {
      // Taken anew for each recording, because push_back below may move the parts.
      const JoinPart& first = parts.front();
      if (part->codec != first.codec)
        return std::unexpected(Refused(ErrorCause::kJoinCodecDiffers, path));
      if (part->width != first.width || part->height != first.height)
        return std::unexpected(Refused(ErrorCause::kJoinSizeDiffers, path));
      // One sample entry describes the track: its sets must serve every picture, and
      // one time base times them all.
      if (part->parameterSets != first.parameterSets || part->frameRate != first.frameRate)
        return std::unexpected(Refused(ErrorCause::kJoinSetsDiffer, path));
    }
    parts.push_back(std::move(*part));
  }
  // Sound and reordering depth are not compared; the caller finds them in the parts. An empty list
  // gives an empty result.
  return parts;
}

}  // namespace mirovex::core
