#include "core/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>

#include "core/audio/audio_track.h"
#include "core/files/output_file.h"
#include "core/mp4/interleaver.h"
#include "core/mp4/mp4_writer.h"
#include "core/packet.h"
#include "core/recording/recording_scanner.h"
#include "core/run_support.h"
#include "core/video/video_track.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

using namespace run;

// The MP4's streams are fixed with its header, so whether there is sound is decided
// before the scan, from the first audio block within this many bytes of the recording.
constexpr std::uint64_t kSoundLookAhead = std::uint64_t{64} << 20;
constexpr int kMaxNameAttempts = 10000;

// Finds whether the recording holds sound early enough to have its stream: stops at
// the first audio block, or after kSoundLookAhead bytes of video.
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

// What the scan of a conversion feeds: the video track and the sound track, whose
// packets the interleaver writes once the MP4's header is out.
class ConvertFeed final : public ScanSink, public PictureSink {
 public:
  ConvertFeed(const ConvertRequest& request, const HiddenFile& file, std::string target,
              const Observer& observer, const Mp4Options& options, bool withSound)
      : request_(request),
        file_(file),
        target_(std::move(target)),
        observer_(observer),
        options_(options),
        video_(*this, CodecFromExtension(request.recording), request.recording, observer, errors_),
        interleaver_(writer_, MakeAudio(withSound), target_, errors_) {}

  bool Start() { return !audio_ || audio_->Start(); }

  bool OnVideoHead(int fps) override {
    video_.OnVideoHead(fps);
    return true;
  }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset) override {
    return video_.Append(bytes, offset);
  }
  void OnBadAudioHead(std::uint64_t offset, std::size_t length) override {
    video_.OnBadAudioHead(offset, length);
  }
  void OnDamage(VideoDamage kind, std::uint64_t offset) override { video_.OnDamage(kind, offset); }

  bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) override {
    if (!audio_) {
      if (!audioDropped_)
        observer_.OnDiagnostic("sound that begins late in the recording is left out");
      audioDropped_ = true;
      return true;
    }
    return audio_->Add(alaw, at.videoBytesBefore,
                       static_cast<std::int64_t>(video_.picturesCut())) &&
           interleaver_.WriteSoundAhead();
  }

  bool OnPicture(const Picture& picture) override {
    if (audio_) audio_->OnPicture(picture.streamOffset, static_cast<std::int64_t>(picture.number));
    video_.Add(picture);
    if (!video_.opened()) return true;
    if (audio_ && !(audio_->PlaceFollowed() && interleaver_.WriteSoundAhead())) return false;
    if (interleaver_.open()) return WritePictures() && (!audio_ || audio_->Poll());
    if (!video_.CheckHeld()) return false;
    if (video_.CanStart()) return StartMp4();
    return true;
  }

  // The end of the recording: the last pictures and the sound's tail.
  bool Finish() {
    if (!video_.Finish()) return false;
    // All the sound first, so the last pictures go between its frames as the others did.
    if (audio_ && !(audio_->Finish(static_cast<std::int64_t>(video_.picturesCut())) &&
                    interleaver_.WriteSoundAhead()))
      return false;
    if (!interleaver_.open() && !StartMp4()) return false;
    if (!WritePictures()) return false;
    if (!video_.drained())
      return errors_.Fail({ErrorStage::kMp4, ErrorCause::kMuxFailed, AVERROR(EINVAL), target_,
                           "pictures left without times"});
    if (!interleaver_.WriteSoundRest()) return false;
    if (audio_) audio_->Report(observer_);
    video_.Report();
    return true;
  }

  Mp4Writer& writer() { return writer_; }
  const VideoTrack& video() const { return video_; }
  VideoTrack& video() { return video_; }
  std::int64_t silenceAddedMs() const { return audio_ ? audio_->silenceAddedMs() : 0; }
  const std::optional<ConvertError>& error() const { return errors_.first(); }

 private:
  // The sound is placed on the pictures' clock, which the video settles.
  AudioTrack* MakeAudio(bool withSound) {
    if (!withSound) return nullptr;
    return &audio_.emplace(request_.cancel, request_.recording, errors_,
                           [this] { return video_.TimelineFps(); });
  }

  // The MP4's header, from the video's parameters and the sound's configuration; then
  // the pictures held for it.
  bool StartMp4() {
    std::optional<av::CodecParameters> video = video_.Start(request_.keepFirstPicture);
    if (!video) return false;
    std::span<const std::uint8_t> audioConfig;
    if (audio_) audioConfig = audio_->decoderConfig();
    const int ret =
        writer_.Open(file_.fd(), file_.path(), **video, video_.timeBase(), audioConfig, options_);
    if (ret < 0) return interleaver_.WriteFailed(ret);
    interleaver_.Opened();
    return WritePictures();
  }

  bool WritePictures() {
    while (std::optional<Packet> picture = video_.Next()) {
      if (!interleaver_.WritePicture(*picture, video_.timeBase())) return false;
      video_.Pop();
    }
    if (video_.timeWithoutPicture())
      return errors_.Fail({ErrorStage::kMp4, ErrorCause::kMuxFailed, AVERROR(EINVAL), target_,
                           "a time without a picture"});
    return true;
  }

  const ConvertRequest& request_;
  const HiddenFile& file_;
  std::string target_;
  const Observer& observer_;
  Mp4Options options_;
  RunErrors errors_;
  Mp4Writer writer_;
  std::optional<AudioTrack> audio_;
  VideoTrack video_;
  Interleaver interleaver_;
  bool audioDropped_ = false;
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

  // Whether there is sound, from the recording's first bytes; then the scan itself.
  SoundProbe probe;
  ScanRecording(recording->get(), probe,
                {.cancel = request.cancel, .progress = {}, .lenient = true});
  if (::lseek(recording->get(), 0, SEEK_SET) != 0)
    return Fail(ErrorStage::kRecording, ErrorCause::kRecordingReadFailed, AVERROR(errno),
                request.recording);

  Mp4Options options{.faststart = request.faststart, .creationTime = recordingStat.st_mtime};
  ConvertFeed sink(request, *hidden, target, observer, options, probe.found());
  if (!sink.Start()) return std::unexpected(*sink.error());
  observer.OnPhase(Phase::kScanning);
  ScanOptions scanOptions = MakeScanOptions(request.cancel, observer);
  scanOptions.lenient = true;  // damage costs only its spot
  const ScanOutcome outcome = ScanRecording(recording->get(), sink, scanOptions);
  if (auto error = ScanVerdict(outcome, sink.error(), request.cancel, request.recording))
    return std::unexpected(*error);

  if (outcome.shrank)
    observer.OnDiagnostic("the recording got shorter while it was read (" +
                          std::to_string(outcome.sizeAtStart) + " bytes at the start, " +
                          std::to_string(outcome.bytesScanned) +
                          " read): the MP4 holds what was read");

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
      return std::unexpected(PlaceError(error, target));
  } else {
    for (int attempt = 0;; ++attempt) {
      if (attempt == kMaxNameAttempts)
        return Fail(ErrorStage::kMp4, ErrorCause::kOutputExists, AVERROR(EEXIST), target);
      target = Mp4OutputPath(folder, request.nameTime, attempt);
      const int error = hidden->Place(target, false);
      if (error == 0) break;
      if (error != EEXIST) return std::unexpected(PlaceError(error, target));
    }
  }

  ConvertSummary summary;
  summary.mp4Path = target;
  summary.frameRate = sink.video().fps();
  summary.pictures = writer.videoPackets();
  summary.audioFrames = writer.audioPackets();
  summary.damagedSpots = sink.video().damagedSpots();
  summary.firstPicture = sink.video().TakeFirstPicture();
  summary.silenceAddedMs = sink.silenceAddedMs();
  summary.picturesLeftOut = sink.video().picturesCut() - writer.videoPackets();
  summary.recordingShrank = outcome.shrank;
  return summary;
}

}  // namespace mirovex::core
