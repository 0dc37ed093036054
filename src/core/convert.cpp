#include "core/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

#include "core/aac_stream.h"
#include "core/access_units.h"
#include "core/mp4_writer.h"
#include "core/mux_rules.h"
#include "core/output_file.h"
#include "core/recording_scanner.h"
#include "core/run_support.h"
#include "core/video_timing.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

using namespace run;

// PCM handed to the encoder thread at a time.
constexpr std::size_t kPcmChunk = 8192;
// Pictures held back while the first audio block is awaited (the MP4's streams are
// fixed with its header): this many seconds of them, or this many bytes.
constexpr int kAudioWaitSeconds = 3;
constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;
constexpr int kMaxNameAttempts = 10000;

// What the scan of a conversion feeds: pictures to the MP4, sound to the encoder.
class ConvertSink final : public ScanSink, public PictureSink {
 public:
  ConvertSink(const ConvertRequest& request, const HiddenFile& file, std::string target,
              const Observer& observer)
      : request_(request),
        file_(file),
        target_(std::move(target)),
        observer_(observer),
        assembler_(*this, CodecFromExtension(request.recording)),
        encoder_(AacOutput::kRaw, request.cancel),
        onFrame_([this](std::span<const std::uint8_t> frame) { return OnAudioFrame(frame); }) {}

  bool OnVideoHead(int fps) override {
    if (fps != 0 && fps_ == 0) fps_ = fps;
    return true;
  }

  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset) override {
    return assembler_.Append(bytes, offset);
  }

  void OnBadAudioHead(std::uint64_t offset, std::size_t length) override {
    // Its 00 00 01 then starts a NAL unit the assembler finds damaged: the same spot.
    if (badHeads_.size() == kBadHeadsKept) badHeads_.pop_front();
    badHeads_.push_back(offset + 3);
    Damaged(offset,
            "an audio head declaring " + std::to_string(length) + " bytes, taken as video bytes");
  }

  void OnDamage(VideoDamage kind, std::uint64_t offset) override {
    switch (kind) {
      case VideoDamage::kJunkBeforeStream:
        return Damaged(offset, "bytes before the first start code, left out");
      case VideoDamage::kBadNalUnit:
        if (std::find(badHeads_.begin(), badHeads_.end(), offset) != badHeads_.end()) return;
        return Damaged(offset, "a NAL unit with a damaged header");
      case VideoDamage::kBadParameterSet:
        return Damaged(offset, "a parameter set that does not parse, not used");
      case VideoDamage::kPictureWithoutSlice:
        return Damaged(offset, "stream units without a picture, left out");
      case VideoDamage::kZeroRun:
        return Damaged(offset, "a long run of zero bytes, cut short");
      case VideoDamage::kZeroPadding:
        observer_.OnDiagnostic("zero padding from byte " + std::to_string(offset) +
                               " to the end, left out");
        return;
    }
  }

  bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) override {
    if (headerWritten_ && !writer_.withAudio()) {
      if (!audioDropped_)
        observer_.OnDiagnostic("sound that begins late in the recording is left out");
      audioDropped_ = true;
      return true;
    }
    if (!audioStarted_) {
      if (!encoder_.Start())
        return Failed({ErrorStage::kAudio, ErrorCause::kEncoderFailed, 0, request_.recording, {}});
      audioStarted_ = true;
    }
    placer_.Place(alaw, at, pcm_);
    return pcm_.size() < kPcmChunk || PushPcm();
  }

  bool OnPicture(const Picture& picture) override {
    if (headerWritten_) return WritePicture(picture) && (!audioStarted_ || PollAudio());
    held_.push_back({std::vector<std::uint8_t>(picture.data.begin(), picture.data.end()),
                     picture.key, picture.number, picture.streamOffset});
    heldBytes_ += picture.data.size();
    const bool setsKnown = assembler_.parameterSetsComplete();
    const int fps = UsableFrameRate(fps_) != 0 ? fps_ : kFallbackFrameRate.num;
    const bool waitedEnough = held_.size() >= static_cast<std::size_t>(fps * kAudioWaitSeconds);
    if (heldBytes_ > kMaxHeldBytes && !setsKnown)
      return Failed({ErrorStage::kRecording, ErrorCause::kNoUsableVideo, AVERROR_INVALIDDATA,
                     request_.recording, "no parameter sets"});
    if (setsKnown && (audioStarted_ || waitedEnough || heldBytes_ > kMaxHeldBytes))
      return WriteHeader();
    return true;
  }

  // The end of the recording: the last picture and the sound's tail.
  bool Finish() {
    if (!assembler_.Finish()) return false;
    if (!headerWritten_) {
      if (held_.empty() || !assembler_.parameterSetsComplete())
        return Failed({ErrorStage::kRecording, ErrorCause::kNoUsableVideo, AVERROR_INVALIDDATA,
                       request_.recording, held_.empty() ? "no picture" : "no parameter sets"});
      if (!WriteHeader()) return false;
    }
    if (audioStarted_) {
      placer_.Finish(pcm_);
      if (!PushPcm()) return false;
      if (!encoder_.Finish(onFrame_)) return AudioFailed();
    }
    return true;
  }

  Mp4Writer& writer() { return writer_; }
  std::uint64_t damagedSpots() const { return damagedSpots_; }
  int fps() const { return fps_; }
  const std::optional<ConvertError>& error() const { return error_; }

 private:
  struct Held {
    std::vector<std::uint8_t> data;
    bool key;
    std::uint64_t number;
    std::uint64_t offset;
  };

  void Damaged(std::uint64_t offset, const std::string& what) {
    ++damagedSpots_;
    observer_.OnDiagnostic("damage at byte " + std::to_string(offset) + ": " + what);
  }

  bool Failed(ConvertError error) {
    if (!error_) error_ = std::move(error);
    return false;
  }

  bool AudioFailed() {
    if (error_) return false;
    if (Cancelled(request_.cancel))
      return Failed({ErrorStage::kAudio, ErrorCause::kCancelled, 0, request_.recording, {}});
    return Failed({ErrorStage::kAudio, ErrorCause::kEncoderFailed, 0, request_.recording, {}});
  }

  bool PushPcm() {
    if (pcm_.empty()) return true;
    std::vector<std::int16_t> chunk;
    chunk.reserve(kPcmChunk + kMaxAudioPayload);
    chunk.swap(pcm_);
    return encoder_.Push(std::move(chunk), onFrame_) || AudioFailed();
  }

  bool PollAudio() { return encoder_.Poll(onFrame_) || AudioFailed(); }

  bool OnAudioFrame(std::span<const std::uint8_t> frame) {
    if (!headerWritten_) {
      heldAudio_.emplace_back(frame.begin(), frame.end());
      return true;
    }
    if (!writer_.withAudio()) return true;
    const int ret = writer_.WriteAudio(frame);
    return ret >= 0 || Failed(WriteError(writer_.writeErrno(), ret, target_));
  }

  bool WritePicture(const Picture& picture) {
    const std::optional<PacketTimes> times = timing_->Times(picture);
    if (!times)
      return Failed({ErrorStage::kMp4, ErrorCause::kMuxFailed, AVERROR(EINVAL), target_,
                     "no time for picture " + std::to_string(picture.number)});
    const int ret = writer_.WriteVideo(picture.data, picture.key, *times);
    return ret >= 0 || Failed(WriteError(writer_.writeErrno(), ret, target_));
  }

  bool WriteHeader() {
    UniqueCodecParameters video =
        VideoParameters(assembler_.codec(), held_.front().data, assembler_.parameterSets());
    if (!video)
      return Failed({ErrorStage::kRecording, ErrorCause::kNoUsableVideo, AVERROR_INVALIDDATA,
                     request_.recording, "the first picture gives no size"});
    timing_ = MakeFrameCountTiming(fps_);
    std::span<const std::uint8_t> audioConfig;
    if (audioStarted_) audioConfig = encoder_.decoderConfig();
    const int ret = writer_.Open(file_.fd(), file_.path(), *video, timing_->TimeBase(), audioConfig,
                                 request_.faststart);
    if (ret < 0) return Failed(WriteError(writer_.writeErrno(), ret, target_));
    headerWritten_ = true;
    for (const Held& held : held_) {
      if (!WritePicture({held.data, held.key, held.number, held.offset})) return false;
    }
    held_.clear();
    for (const auto& frame : heldAudio_) {
      if (!OnAudioFrame(frame)) return false;
    }
    heldAudio_.clear();
    return true;
  }

  const ConvertRequest& request_;
  const HiddenFile& file_;
  std::string target_;
  const Observer& observer_;
  AccessUnitAssembler assembler_;
  AudioPlacer placer_;
  AacEncoderThread encoder_;
  AacFrameFn onFrame_;
  Mp4Writer writer_;
  std::unique_ptr<VideoTiming> timing_;
  std::vector<std::int16_t> pcm_;
  std::deque<Held> held_;
  std::size_t heldBytes_ = 0;
  std::deque<std::vector<std::uint8_t>> heldAudio_;
  std::optional<ConvertError> error_;
  int fps_ = 0;
  std::uint64_t damagedSpots_ = 0;
  static constexpr std::size_t kBadHeadsKept = 8;
  std::deque<std::uint64_t> badHeads_;
  bool audioStarted_ = false;
  bool audioDropped_ = false;
  bool headerWritten_ = false;
};

}  // namespace

ConvertResult ConvertRecording(const ConvertRequest& request, ConvertObserver* observerPtr) {
  const Observer observer(observerPtr);
  struct stat recordingStat {};
  if (auto ok = StatRecording(request.recording, recordingStat); !ok)
    return std::unexpected(ok.error());

  // Where the MP4 goes, checked (and its hidden file made) before anything is read.
  std::string folder, target;
  if (request.naming == Naming::kExactPath) {
    target = request.output;
    folder = FolderOf(target);
    if (auto ok = CheckTarget(target, recordingStat, request.overwrite); !ok)
      return std::unexpected(ok.error());
  } else {
    folder = request.output.empty() ? "." : request.output;
    target = Mp4OutputPath(folder, request.nameTime, 0);
  }
  auto hidden = HiddenFile::Create(folder, NameOf(target));
  if (!hidden) return std::unexpected(hidden.error());

  auto recording = OpenRecording(request.recording);
  if (!recording) return std::unexpected(recording.error());

  ConvertSink sink(request, *hidden, target, observer);
  observer.OnPhase(Phase::kScanning);
  ScanOptions scanOptions = MakeScanOptions(request.cancel, observer);
  scanOptions.lenient = true;  // damage costs only its spot
  const ScanOutcome outcome = ScanRecording(recording->get(), sink, scanOptions);
  if (Cancelled(request.cancel))
    return Fail(ErrorStage::kRecording, ErrorCause::kCancelled, 0, request.recording);
  if (outcome.result == ScanResult::kSinkFailed && sink.error())
    return std::unexpected(*sink.error());
  if (outcome.result != ScanResult::kOk)
    return std::unexpected(ScanError(outcome, request.recording));
  if (!outcome.videoHeadSeen)
    return Fail(ErrorStage::kRecording, ErrorCause::kNotRecording, AVERROR_INVALIDDATA,
                request.recording);

  observer.OnPhase(Phase::kFinishingAudio);
  if (!sink.Finish()) {
    if (Cancelled(request.cancel))
      return Fail(ErrorStage::kRecording, ErrorCause::kCancelled, 0, request.recording);
    if (sink.error()) return std::unexpected(*sink.error());
    return Fail(ErrorStage::kMp4, ErrorCause::kWriteFailed, 0, target);
  }

  observer.OnPhase(Phase::kWritingIndex);
  Mp4Writer& writer = sink.writer();
  if (const int ret = writer.Finish(); ret < 0)
    return std::unexpected(WriteError(writer.writeErrno(), ret, target));
  if (const int error = hidden->Close(); error != 0)
    return std::unexpected(WriteError(error, AVERROR(error), target));
  if (Cancelled(request.cancel))
    return Fail(ErrorStage::kRecording, ErrorCause::kCancelled, 0, request.recording);

  if (request.naming == Naming::kExactPath) {
    if (const int error = hidden->Place(target, request.overwrite); error != 0)
      return Fail(ErrorStage::kMp4, OutputCause(error), AVERROR(error), target);
  } else {
    for (int attempt = 0;; ++attempt) {
      if (attempt == kMaxNameAttempts)
        return Fail(ErrorStage::kMp4, ErrorCause::kOutputExists, AVERROR(EEXIST), target);
      target = Mp4OutputPath(folder, request.nameTime, attempt);
      const int error = hidden->Place(target, false);
      if (error == 0) break;
      if (error != EEXIST)
        return Fail(ErrorStage::kMp4, OutputCause(error), AVERROR(error), target);
    }
  }

  ConvertSummary summary;
  summary.mp4Path = target;
  summary.frameRate = sink.fps();
  summary.pictures = writer.videoPackets();
  summary.audioFrames = writer.audioPackets();
  summary.damagedSpots = sink.damagedSpots();
  return summary;
}

}  // namespace mirovex::core
