#include "core/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

#include "core/audio/aac_stream.h"
#include "core/audio/alaw.h"
#include "core/audio/audio_timeline.h"
#include "core/files/output_file.h"
#include "core/mp4/length_prefixed.h"
#include "core/mp4/mp4_writer.h"
#include "core/mp4/mux_rules.h"
#include "core/recording/recording_scanner.h"
#include "core/run_support.h"
#include "core/video/access_units.h"
#include "core/video/first_picture.h"
#include "core/video/stream_start.h"
#include "core/video/video_timing.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace mirovex::core {
namespace {

using namespace run;

// PCM handed to the encoder thread at a time.
constexpr std::size_t kPcmChunk = 8192;
// Pictures held before the MP4's header can be written (its parameter sets are still
// missing): at most this many bytes of them.
constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;
// The MP4's streams are fixed with its header, so whether there is sound is decided
// before the scan, from the first audio block within this many bytes of the recording.
constexpr std::uint64_t kSoundLookAhead = std::uint64_t{64} << 20;
// A-law waiting for the picture it follows to be cut out; past this the oldest block
// is placed after the pictures found so far (about two minutes of sound).
constexpr std::size_t kMaxPendingAudioBytes = std::size_t{1} << 20;
// Sound known ahead of the block being placed: where it may sit is judged over this
// much of what follows (10 s of A-law, 80 kB). Longer copes with longer stalls of a
// recorder's sound, but its frames then trail their pictures further in the file.
constexpr std::int64_t kAudioLookAheadSamples = std::int64_t{10} * kAacSampleRate;
constexpr int kMaxNameAttempts = 10000;
// AAC frames kept back for pictures that come later: past this many the oldest is
// written anyway (about half a minute of sound running ahead of the pictures).
constexpr std::int64_t kMaxAudioAhead = 256;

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

std::string Ms(std::int64_t samples) {
  return std::to_string(samples * 1000 / kAacSampleRate) + " ms";
}

// What the scan of a conversion feeds: pictures to the MP4, sound to the encoder.
class ConvertSink final : public ScanSink, public PictureSink {
 public:
  ConvertSink(const ConvertRequest& request, const HiddenFile& file, std::string target,
              const Observer& observer, const Mp4Options& options, bool withSound)
      : request_(request),
        file_(file),
        target_(std::move(target)),
        observer_(observer),
        options_(options),
        withSound_(withSound),
        assembler_(*this, CodecFromExtension(request.recording)),
        encoder_(AacOutput::kRaw, request.cancel),
        onFrame_([this](std::span<const std::uint8_t> frame) { return OnAudioFrame(frame); }) {}

  // Before the scan: the encoder, so the header can carry its configuration.
  bool Start() {
    if (withSound_ && !encoder_.Start())
      return Failed({ErrorStage::kAudio, ErrorCause::kEncoderFailed, 0, request_.recording, {}});
    return true;
  }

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
      case VideoDamage::kOversizedPicture:
        return Damaged(offset, "a picture larger than " + std::to_string(kMaxPictureBytes >> 20) +
                                   " MiB: cut there, the bytes up to the next start code left out");
      case VideoDamage::kZeroPadding:
        observer_.OnDiagnostic("zero padding from byte " + std::to_string(offset) +
                               " to the end, left out");
        return;
    }
  }

  bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) override {
    if (!withSound_) {
      if (!audioDropped_)
        observer_.OnDiagnostic("sound that begins late in the recording is left out");
      audioDropped_ = true;
      return true;
    }
    pendingAudio_.push_back(
        {std::vector<std::uint8_t>(alaw.begin(), alaw.end()), at.videoBytesBefore, {}});
    pendingAudioBytes_ += alaw.size();
    while (pendingAudioBytes_ > kMaxPendingAudioBytes)
      if (!PlaceAudio(static_cast<std::int64_t>(assembler_.pictures()))) return false;
    return true;
  }

  bool OnPicture(const Picture& picture) override {
    // Blocks before this picture's first byte follow the pictures before it.
    while (audioTagged_ < pendingAudio_.size() &&
           pendingAudio_[audioTagged_].videoBytesBefore <= picture.streamOffset)
      pendingAudio_[audioTagged_++].picturesBefore = static_cast<std::int64_t>(picture.number);
    bool first = false;
    if (!opened_) {
      if (start_.codec() != assembler_.codec()) start_ = StreamStart(assembler_.codec());
      if (!start_.Opens(picture.data)) return SkipPicture(picture);
      Open();
      first = true;
    }
    while (audioTagged_ > 0)
      if (!PlaceAudio(0)) return false;

    if (timing_->Push(picture)) {
      // The first picture is decoded before the header: it stays in Annex B form too.
      if (!headerWritten_ && held_.empty())
        firstPicture_.assign(picture.data.begin(), picture.data.end());
      // The MP4 starts with a sync sample, a recovery point's picture too.
      Held& held = held_.emplace_back(Held{{}, picture.key || first});
      held.data.reserve(picture.data.size() + picture.data.size() / 64 + 8);
      AppendLengthPrefixed(picture.data, held.data);
      heldBytes_ += held.data.size();
    } else if (writer_.videoPackets() == 0) {
      // Leading pictures of the first, left out: they would have been shown before it.
      ++frameOffset_;
    }
    if (headerWritten_) return WriteTimedPictures() && (!withSound_ || PollAudio());
    const bool setsKnown = assembler_.parameterSetsComplete();
    if (heldBytes_ > kMaxHeldBytes && !setsKnown)
      return Failed({ErrorStage::kRecording, ErrorCause::kNoUsableVideo, AVERROR_INVALIDDATA,
                     request_.recording, "no parameter sets"});
    if (setsKnown && !held_.empty()) return WriteHeader();
    return true;
  }

  // The end of the recording: the last pictures and the sound's tail.
  bool Finish() {
    if (!assembler_.Finish()) return false;
    if (timing_) timing_->Finish();
    if (!headerWritten_) {
      if (held_.empty() || !assembler_.parameterSetsComplete())
        return Failed({ErrorStage::kRecording, ErrorCause::kNoUsableVideo, AVERROR_INVALIDDATA,
                       request_.recording,
                       !opened_ && skipped_ > 0 ? "no picture a decoder can start from"
                       : held_.empty()          ? "no picture"
                                                : "no parameter sets"});
    }
    // All the sound first, so the last pictures go between its frames as the others did.
    if (withSound_) {
      const auto pictures = static_cast<std::int64_t>(assembler_.pictures());
      while (!pendingAudio_.empty())
        if (!PlaceAudio(pictures)) return false;
      if (timeline_) {
        timeline_->Finish(pictures);
        if (!FeedDecidedAudio()) return false;
      }
      if (!PushPcm()) return false;
      if (!encoder_.Finish(onFrame_)) return AudioFailed();
      audioComplete_ = true;
    }
    if (!headerWritten_ && !WriteHeader()) return false;
    if (!WriteTimedPictures()) return false;
    if (!held_.empty())
      return Failed({ErrorStage::kMp4, ErrorCause::kMuxFailed, AVERROR(EINVAL), target_,
                     "pictures left without times"});
    if (!WriteAudioWhile([](std::int64_t) { return true; })) return false;
    Report();
    return true;
  }

  Mp4Writer& writer() { return writer_; }
  std::uint64_t damagedSpots() const { return damagedSpots_; }
  int fps() const { return fps_; }
  std::optional<PreviewPicture> TakeFirstPicture() { return std::move(preview_); }
  std::int64_t silenceAddedMs() const {
    return timeline_ ? timeline_->ToMs(timeline_->startSample() + timeline_->silenceSamples()) : 0;
  }
  std::uint64_t picturesLeftOut() const { return assembler_.pictures() - writer_.videoPackets(); }
  const std::optional<ConvertError>& error() const { return error_; }

 private:
  struct Held {
    std::vector<std::uint8_t> data;
    bool key;
  };
  struct PendingAudio {
    std::vector<std::uint8_t> alaw;
    std::uint64_t videoBytesBefore;
    // Known once the picture it follows is cut out.
    std::optional<std::int64_t> picturesBefore;
  };

  // A picture before the first a decoder can start from: no player shows it. Its
  // parameter sets are kept; its place on the time line stays empty.
  bool SkipPicture(const Picture& picture) {
    if (skipped_ == 0) skippedFrom_ = picture.origin;
    skippedTo_ = picture.originEnd;
    ++skipped_;
    return true;
  }

  // The first picture a decoder can start from: the frame rate is settled, and the
  // pictures left out before it are one damaged spot.
  void Open() {
    opened_ = true;
    timing_ = MakePictureOrderTiming(assembler_.codec(), FrameBase());
    timing_->AddParameterSets(assembler_.parameterSets());
    frameOffset_ = static_cast<std::int64_t>(skipped_);
    if (skipped_ > 0)
      Damaged(skippedFrom_, std::to_string(skipped_) +
                                " picture(s) before the first a decoder can start from (to byte " +
                                std::to_string(skippedTo_) +
                                "), left out; the pictures after them keep their time");
  }

  // A frame's duration: the video head's rate when it is one (1 to 30 fps), else the
  // stream's own timing, else 25 fps.
  FrameTimeBase FrameBase() {
    if (frameBase_) return *frameBase_;
    if (UsableFrameRate(fps_) != 0) {
      frameBase_ = MakeFrameTimeBase(fps_);
    } else if (const std::optional<Ratio> duration = start_.frameDuration()) {
      frameBase_ = FrameTimeBase{duration->num, duration->den, 1};
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.3f",
                    static_cast<double>(duration->den) / static_cast<double>(duration->num));
      observer_.OnDiagnostic("the video head gives no frame rate (" + std::to_string(fps_) +
                             "): the stream's own timing gives " + rate + " fps");
    } else {
      frameBase_ = MakeFrameTimeBase(kFallbackFrameRate.num);
      observer_.OnDiagnostic("neither the video head (" + std::to_string(fps_) +
                             ") nor the stream gives a frame rate: " +
                             std::to_string(kFallbackFrameRate.num) + " fps");
    }
    return *frameBase_;
  }

  // The frame rate the sound is placed by, to the nearest whole frame per second.
  int TimelineFps() {
    const FrameTimeBase base = FrameBase();
    const double fps =
        static_cast<double>(base.den) / (static_cast<double>(base.num) * base.ticksPerFrame);
    return std::max(1, static_cast<int>(std::lround(fps)));
  }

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

  // The oldest waiting block, behind the pictures it follows (else `picturesBefore`):
  // on to the timeline, which decides where it sits once enough of what follows is known.
  bool PlaceAudio(std::int64_t picturesBefore) {
    PendingAudio& block = pendingAudio_.front();
    if (block.picturesBefore) picturesBefore = *block.picturesBefore;
    if (audioTagged_ > 0) --audioTagged_;
    if (!timeline_) timeline_.emplace(TimelineFps(), kAacSampleRate, kAudioLookAheadSamples);
    timeline_->Add(picturesBefore, static_cast<std::int64_t>(block.alaw.size()));
    pendingAudioBytes_ -= block.alaw.size();
    placedAudio_.push_back(std::move(block.alaw));
    pendingAudio_.pop_front();
    return FeedDecidedAudio();
  }

  // Every block whose place is decided, with the silence before it, to the encoder.
  bool FeedDecidedAudio() {
    while (std::optional<std::int64_t> silence = timeline_->Take()) {
      if (!AppendSilence(*silence)) return false;
      const std::vector<std::uint8_t>& alaw = placedAudio_.front();
      const std::size_t at = pcm_.size();
      pcm_.resize(at + alaw.size());
      AlawBufferToPcm16(pcm_.data() + at, alaw.data(), static_cast<int>(alaw.size()));
      samplesPlaced_ += static_cast<std::int64_t>(alaw.size());
      placedAudio_.pop_front();
      if (pcm_.size() >= kPcmChunk && !PushPcm()) return false;
    }
    return true;
  }

  // Silence in pieces of a chunk, so a gap of hours costs no more memory than a second.
  bool AppendSilence(std::int64_t samples) {
    while (samples > 0) {
      const std::size_t room = kPcmChunk - std::min(pcm_.size(), kPcmChunk);
      const auto piece = static_cast<std::size_t>(
          std::min<std::int64_t>(samples, static_cast<std::int64_t>(room == 0 ? kPcmChunk : room)));
      pcm_.resize(pcm_.size() + piece, 0);
      samples -= static_cast<std::int64_t>(piece);
      samplesPlaced_ += static_cast<std::int64_t>(piece);
      if (pcm_.size() >= kPcmChunk && !PushPcm()) return false;
    }
    return true;
  }

  bool PushPcm() {
    if (pcm_.empty()) return true;
    std::vector<std::int16_t> chunk;
    chunk.reserve(kPcmChunk + kMaxAudioPayload);
    chunk.swap(pcm_);
    const auto samples = static_cast<std::int64_t>(chunk.size());
    if (!encoder_.Push(std::move(chunk), onFrame_)) return AudioFailed();
    samplesPushed_ += samples;
    // Sound far ahead of the pictures goes out without waiting for them.
    return WriteAudioWhile([](std::int64_t) { return false; });
  }

  bool PollAudio() { return encoder_.Poll(onFrame_) || AudioFailed(); }

  // Frames wait here until their turn among the pictures comes; when is decided by
  // the recording alone, never by how far the encoder thread has got.
  bool OnAudioFrame(std::span<const std::uint8_t> frame) {
    audioFrames_.emplace_back(frame.begin(), frame.end());
    return true;
  }

  // Where frame `k` begins, in samples. The sound's first sample comes out of the
  // encoder's second frame: the first frame lies before the start, where the edit
  // list cuts it off.
  std::int64_t AudioFramePts(std::int64_t k) const {
    const std::int64_t start = timeline_ ? timeline_->startSample() : 0;
    return start - kAacEncoderDelay + k * kAacFrameSamples;
  }

  // Writes the next frames while `due(pts)` holds and the samples pushed so far make
  // them certain to come (waiting for the encoder if need be). Frames the pictures
  // do not call for yet stay queued, but no more than kMaxAudioAhead of them.
  template <typename Due>
  bool WriteAudioWhile(const Due& due) {
    if (!withSound_ || !headerWritten_) return true;
    for (;;) {
      const std::int64_t k = audioFramesWritten_;
      const std::int64_t pushedFrames = samplesPushed_ / kAacFrameSamples - kAacOutputLag;
      if (!audioComplete_ && k >= pushedFrames) return true;
      if (pushedFrames - k <= kMaxAudioAhead && !due(AudioFramePts(k))) return true;
      if (audioFrames_.empty()) {
        // Every frame handed over is queued or written: frame k is the (k+1)th.
        if (!audioComplete_ && !encoder_.WaitFrames(static_cast<std::uint64_t>(k) + 1, onFrame_))
          return AudioFailed();
        // An encoder that lags more than it should: the frame waits for more samples.
        if (audioFrames_.empty()) return true;
      }
      if (!WriteAudioFrame()) return false;
    }
  }

  // Every frame lasts 1024 samples but the very last, which lasts only as long as the
  // samples it still holds.
  bool WriteAudioFrame() {
    std::int64_t duration = kAacFrameSamples;
    if (audioComplete_ && audioFrames_.size() == 1) {
      const std::int64_t end = kAacEncoderDelay + samplesPlaced_;
      const std::int64_t left = end - audioFramesWritten_ * kAacFrameSamples;
      duration = std::clamp<std::int64_t>(left, 1, kAacFrameSamples);
    }
    const std::int64_t pts = AudioFramePts(audioFramesWritten_);
    if (writer_.withAudio()) {
      const int ret = writer_.WriteAudio(audioFrames_.front(), {pts, pts, duration});
      if (ret < 0) return Failed(WriteError(writer_.writeErrno(), ret, target_));
    }
    ++audioFramesWritten_;
    audioFrames_.pop_front();
    return true;
  }

  bool WriteTimedPictures() {
    while (std::optional<PacketTimes> times = timing_->Pop()) {
      // Behind the pictures left out: an empty edit before the first one shown.
      times->pts += frameOffset_ * times->duration;
      times->dts += frameOffset_ * times->duration;
      if (held_.empty())
        return Failed({ErrorStage::kMp4, ErrorCause::kMuxFailed, AVERROR(EINVAL), target_,
                       "a time without a picture"});
      // The sound up to this picture's decode time goes before it.
      const Ratio base = timing_->TimeBase();
      const std::int64_t dts = times->dts;
      if (!WriteAudioWhile([&](std::int64_t pts) {
            return av_compare_ts(pts, AVRational{1, kAacSampleRate}, dts,
                                 AVRational{base.num, base.den}) <= 0;
          }))
        return false;
      const Held& picture = held_.front();
      const int ret = writer_.WriteVideo(picture.data, picture.key, *times);
      if (ret < 0) return Failed(WriteError(writer_.writeErrno(), ret, target_));
      heldBytes_ -= picture.data.size();
      held_.pop_front();
    }
    return true;
  }

  bool WriteHeader() {
    assembler_.KeepParameterSets();
    av::CodecParameters video =
        VideoParameters(assembler_.codec(), start_.format(), assembler_.parameterSets());
    if (!video)
      return Failed({ErrorStage::kRecording, ErrorCause::kNoUsableVideo, AVERROR_INVALIDDATA,
                     request_.recording, "the first picture gives no size"});
    // A reader may accept a parameter set no decoder does: what would be written must
    // play, so its first picture is decoded once.
    auto decoded =
        DecodeFirstPicture(assembler_.codec(), assembler_.parameterSets(), firstPicture_);
    firstPicture_ = {};
    if (!decoded)
      return Failed({ErrorStage::kRecording,
                     ErrorCause::kPictureUndecodable,
                     decoded.error(),
                     request_.recording,
                     {}});
    if (request_.keepFirstPicture) preview_ = std::move(*decoded);
    std::span<const std::uint8_t> audioConfig;
    if (withSound_) audioConfig = encoder_.decoderConfig();
    const int ret =
        writer_.Open(file_.fd(), file_.path(), *video, timing_->TimeBase(), audioConfig, options_);
    if (ret < 0) return Failed(WriteError(writer_.writeErrno(), ret, target_));
    headerWritten_ = true;
    return WriteTimedPictures();
  }

  // The verbose output: where the sound was put and what the pictures' order gave.
  void Report() {
    if (timeline_) {
      if (timeline_->startSample() > 0)
        observer_.OnDiagnostic("the sound starts " + Ms(timeline_->startSample()) +
                               " after the first picture");
      if (timeline_->holes() > 0)
        observer_.OnDiagnostic("the sound has " + std::to_string(timeline_->holes()) + " gap(s); " +
                               Ms(timeline_->silenceSamples()) +
                               " of silence keep the sound after them in place");
      if (timeline_->largestDrift() != 0)
        observer_.OnDiagnostic("largest drift of the sound from the pictures: " +
                               Ms(timeline_->largestDrift()) + " (left as recorded)");
    }
    if (timing_ && timing_->fallbacks() > 0)
      observer_.OnDiagnostic(std::to_string(timing_->fallbacks()) +
                             " picture(s) with an unreadable order are shown where they are "
                             "decoded");
    if (const std::uint64_t left = assembler_.pictures() - skipped_ - writer_.videoPackets();
        left > 0)
      observer_.OnDiagnostic(std::to_string(left) +
                             " picture(s) that need pictures from before the recording's start "
                             "are left out");
  }

  const ConvertRequest& request_;
  const HiddenFile& file_;
  std::string target_;
  const Observer& observer_;
  Mp4Options options_;
  bool withSound_;
  AccessUnitAssembler assembler_;
  AacEncoderThread encoder_;
  AacFrameFn onFrame_;
  Mp4Writer writer_;
  std::unique_ptr<VideoTiming> timing_;
  std::optional<AudioTimeline> timeline_;
  std::vector<std::int16_t> pcm_;
  std::deque<PendingAudio> pendingAudio_;
  std::deque<std::vector<std::uint8_t>> placedAudio_;
  std::size_t pendingAudioBytes_ = 0;
  std::size_t audioTagged_ = 0;  // pendingAudio_'s first blocks whose picture is known
  std::int64_t samplesPlaced_ = 0;
  std::deque<Held> held_;
  std::vector<std::uint8_t> firstPicture_;
  std::size_t heldBytes_ = 0;
  std::deque<std::vector<std::uint8_t>> audioFrames_;
  std::int64_t samplesPushed_ = 0;
  std::int64_t audioFramesWritten_ = 0;
  bool audioComplete_ = false;
  std::optional<ConvertError> error_;
  int fps_ = 0;
  std::uint64_t damagedSpots_ = 0;
  static constexpr std::size_t kBadHeadsKept = 8;
  std::deque<std::uint64_t> badHeads_;
  bool audioDropped_ = false;
  bool headerWritten_ = false;
  StreamStart start_{VideoCodec::kUnknown};
  bool opened_ = false;
  std::uint64_t skipped_ = 0;
  std::uint64_t skippedFrom_ = 0;
  std::uint64_t skippedTo_ = 0;
  std::int64_t frameOffset_ = 0;
  std::optional<FrameTimeBase> frameBase_;
  std::optional<PreviewPicture> preview_;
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
  ConvertSink sink(request, *hidden, target, observer, options, probe.found());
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
  summary.frameRate = sink.fps();
  summary.pictures = writer.videoPackets();
  summary.audioFrames = writer.audioPackets();
  summary.damagedSpots = sink.damagedSpots();
  summary.firstPicture = sink.TakeFirstPicture();
  summary.silenceAddedMs = sink.silenceAddedMs();
  summary.picturesLeftOut = sink.picturesLeftOut();
  summary.recordingShrank = outcome.shrank;
  return summary;
}

}  // namespace mirovex::core
