#include "core/copy/copy_plan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/audio/aac_stream.h"
#include "core/audio/audio_track.h"
#include "core/mp4/edit_list.h"
#include "core/mp4/interleaver.h"
#include "core/recording/open_recording.h"
#include "core/recording/recording_scanner.h"
#include "core/video/length_prefixed.h"
#include "core/video/video_parameters.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20;
// Sound handed to the encoder ahead of the picture being written, so the frames due
// before it are certain without waiting (the encoder gives a frame back only after
// kAacOutputLag more) and the encoder works while the pictures are read.
constexpr std::int64_t kSoundAheadSamples = 2 * kAacSampleRate;

std::unexpected<ConvertError> ReadFailed(int error, const std::string& path,
                                         ErrorDetail detail = ErrorDetail::kNone) {
  return std::unexpected(ConvertError{ErrorStage::kRecording, RecordingCause(error),
                                      SystemError(error), path, detail});
}

std::unexpected<ConvertError> Changed(const std::string& path) {
  return ReadFailed(EIO, path, ErrorDetail::kChangedSinceIndexed);
}

// The plan's sound, read block by block from where the index found it, handed to the
// encoder in order.
class SoundFeeder {
 public:
  SoundFeeder(const ConversionPlan& plan, AudioTrack& audio,
              const std::vector<RecordingBytes>& bytes)
      : plan_(plan), audio_(audio), bytes_(bytes) {}

  // Every piece that begins before `sample`; silence only up to it, so a long hole is
  // never held as frames far ahead of the pictures.
  Status FeedTo(std::int64_t sample) {
    while (next_ < plan_.sound.size() && plan_.sound[next_].at + silenceFed_ < sample) {
      const SoundPiece& piece = plan_.sound[next_];
      if (piece.block == SoundPiece::kSilence) {
        const std::int64_t from = piece.at + silenceFed_;
        const std::int64_t to = std::min<std::int64_t>(piece.at + piece.samples, sample);
        if (auto fed = audio_.Silence(from, to - from); !fed) return fed;
        silenceFed_ = to - piece.at;
        if (silenceFed_ < piece.samples) return {};
        silenceFed_ = 0;
        ++next_;
        continue;
      }
      if (auto fed = Feed(piece); !fed) return fed;
      ++next_;
    }
    return {};
  }
  Status FeedAll() { return FeedTo(std::numeric_limits<std::int64_t>::max()); }
  bool done() const { return next_ == plan_.sound.size(); }

 private:
  Status Feed(const SoundPiece& piece) {
    if (audio_.holdsSamples()) return audio_.Placed(piece.at, piece.samples);
    const RecordingIndex& index = *plan_.recordings[piece.source];
    const IndexedAudio& block = index.audio[piece.block];
    alaw_.resize(piece.samples);
    const std::ptrdiff_t got =
        bytes_[piece.source].ReadAt(block.origin + piece.skip, alaw_.data(), alaw_.size());
    if (got < 0) return ReadFailed(errno, index.path);
    if (got != static_cast<std::ptrdiff_t>(alaw_.size())) return Changed(index.path);
    return audio_.Alaw(piece.at, alaw_);
  }

  const ConversionPlan& plan_;
  AudioTrack& audio_;
  const std::vector<RecordingBytes>& bytes_;
  std::size_t next_ = 0;
  std::int64_t silenceFed_ = 0;  // of the piece next_, when it is silence
  std::vector<std::uint8_t> alaw_;
};

// The scan calls it back; a callback that fails keeps its error in `failure_` and
// stops the scan, and the copy returns that error once the scan is over.
class Copier final : public ScanSink, public PictureSink {
 public:
  Copier(const ConversionPlan& plan, HiddenFile& file, const std::string& target,
         const CopyOptions& options)
      : plan_(plan),
        file_(file),
        target_(target),
        options_(options),
        writer_(target),
        interleaver_(writer_, plan.withSound ? &MakeAudio() : nullptr) {}

  std::expected<CopyOutcome, ConvertError> Run() {
    for (const RecordingIndex* index : plan_.recordings) {
      if (index->pieces.empty()) {
        auto fd = OpenRecording(index->path);
        if (!fd) return std::unexpected(fd.error());
        bytes_.emplace_back(fd->get());
        fds_.push_back(std::move(*fd));
        continue;
      }
      // A stream split into files: read through them as the index did.
      std::vector<BytesPiece> pieces;
      for (const IndexedPiece& piece : index->pieces) {
        auto fd = OpenRecording(piece.path);
        if (!fd) return std::unexpected(fd.error());
        pieces.push_back({fd->get(), piece.from, piece.size});
        fds_.push_back(std::move(*fd));
      }
      bytes_.emplace_back(std::move(pieces));
    }
    if (audio_) {
      if (auto started = audio_->Start(); !started) return std::unexpected(started.error());
      sound_.emplace(plan_, *audio_, bytes_);
    }
    total_ = 0;
    for (const SourcePlan& source : plan_.sources) total_ += BytesOf(source);
    for (const SourcePlan& source : plan_.sources)
      if (auto copied = CopySource(source); !copied) return std::unexpected(copied.error());
    if (written_ != plan_.pictures) return Changed(plan_.sources.back().index->path);
    if (options_.phase) options_.phase(Phase::kFinishingAudio);
    if (audio_) {
      if (auto fed = sound_->FeedAll(); !fed) return std::unexpected(fed.error());
      if (!audio_->complete())
        if (auto finished = audio_->FinishSound(); !finished)
          return std::unexpected(finished.error());
      if (auto rest = interleaver_.WriteSoundRest(); !rest) return std::unexpected(rest.error());
    }
    if (options_.phase) options_.phase(Phase::kWritingIndex);
    if (auto finished = writer_.Finish(); !finished) return std::unexpected(finished.error());
    if (auto edited = SetEdit(); !edited) return std::unexpected(edited.error());
    CopyOutcome outcome;
    outcome.pictures = writer_.videoPackets();
    outcome.audioFrames = writer_.audioPackets();
    outcome.firstPicture = std::move(preview_);
    return outcome;
  }

  bool OnVideoHead(int) override { return true; }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
               std::span<const std::uint32_t> startCodes) override {
    return assembler_->Append(bytes, offset, startCodes);
  }
  // Ignored, because the feeder reads the sound by its place in the index; taking it here too
  // would give it twice.
  bool OnAudio(std::span<const std::uint8_t>, const AudioBlockPosition&) override { return true; }

  bool OnPicture(const Picture& picture) override { return GoOn(CopyPicture(picture)); }

 private:
  AudioTrack& MakeAudio() {
    const std::string& named = plan_.recordings.front()->path;
    if (options_.early && PlacesEarlySound(plan_, *options_.early))
      return audio_.emplace(options_.cancel, named, options_.early->Take());
    return audio_.emplace(options_.cancel, named);
  }

  // What a callback gives the scan: go on, or stop, with its error kept or at the
  // source's end.
  bool GoOn(Status status) {
    if (status) return !sourceDone_ && !readFromTop_;
    if (!failure_) failure_ = std::move(status.error());
    return false;
  }

  // A picture of the stream; the scan stops after the source's last (`sourceDone_`).
  Status CopyPicture(const Picture& picture) {
    const SourcePlan& source = *source_;
    const RecordingIndex& index = *source.index;
    const std::uint64_t number = base_ + picture.number;
    if (number >= index.pictures.size() || index.pictures[number].origin != picture.origin) {
      // A stream whose pictures are cut otherwise when read from the middle: read it
      // from the top, as the index did, before anything of it is written.
      if (base_ > 0 && writtenBeforeSource_ == written_) {
        readFromTop_ = true;
        return {};
      }
      return Changed(index.path);
    }
    if (number > source.last) {
      sourceDone_ = true;
      return {};
    }
    if (!source.Writes(number)) return {};
    if (!interleaver_.open())
      if (auto opened = Open(picture, number); !opened) return opened;
    const IndexedPicture& entry = index.pictures[number];
    const std::int64_t k = static_cast<std::int64_t>(written_);
    Packet packet;
    packet.stream = StreamKind::kVideo;
    const std::int64_t scale = plan_.tickScale;
    packet.pts = (entry.pts + source.shift) * scale - plan_.originFine;
    packet.dts = plan_.firstDts + k * plan_.frameTicks * scale;
    packet.duration = plan_.frameTicks * scale;
    // The picture shown when the range begins starts where the range does.
    if (packet.pts < plan_.startFine && packet.pts + packet.duration > plan_.startFine)
      packet.pts = plan_.startFine;
    // The MP4 starts with a sync sample, a recovery point's picture too.
    packet.key = entry.key() || k == 0;
    data_.clear();
    if (picture.startCodesKnown)
      AppendLengthPrefixed(picture.data, picture.startCodes, data_);
    else
      AppendLengthPrefixed(picture.data, data_);
    packet.data = data_;
    if (sound_) {
      if (auto fed = sound_->FeedTo(TicksToSamples(packet.dts, timeBase_) + kSoundAheadSamples);
          !fed)
        return fed;
      // All the sound handed over: its last frames are certain now, not after the
      // pictures.
      if (sound_->done() && !audio_->complete())
        if (auto finished = audio_->FinishSound(); !finished) return finished;
    }
    if (auto written = interleaver_.WritePicture(packet, timeBase_); !written) return written;
    ++written_;
    if (Cancelled(options_.cancel)) return CancelledError();
    return {};
  }

  // Bytes from the source's first picture to the one after its last, or to the end of what was
  // indexed. From 4000 to 9000 makes 5000; the min keeps the unsigned difference from wrapping
  // below 0.
  std::uint64_t BytesOf(const SourcePlan& source) const {
    const RecordingIndex& index = *source.index;
    const std::uint64_t end = source.last + 1 < index.pictures.size()
                                  ? index.pictures[source.last + 1].origin
                                  : index.bytesIndexed;
    return end - std::min(end, index.pictures[source.start].origin);
  }

  Status CopySource(const SourcePlan& source) {
    readFromTop_ = false;
    writtenBeforeSource_ = written_;
    const std::uint64_t done = done_;
    if (auto copied = CopySource(source, false); !copied || !readFromTop_) return copied;
    done_ = done;
    readFromTop_ = false;
    return CopySource(source, true);
  }

  Status CopySource(const SourcePlan& source, bool fromTop) {
    const RecordingIndex& index = *source.index;
    source_ = &source;
    sourceDone_ = false;
    assembler_.emplace(*this, index.codec);
    RecordingBytes& bytes = bytes_[SourceOf(index)];
    // From the random-access picture on; a start before the recording's head is read
    // from the top, as the index read it.
    const bool resume = !fromTop && index.pictures[source.start].origin >= index.videoStart;
    const std::uint64_t from = resume ? index.pictures[source.start].origin : 0;
    base_ = resume ? source.start : 0;
    if (!bytes.Seek(from)) return ReadFailed(errno, index.path);
    ScanOptions scan;
    scan.readBlock = kReadBlock;
    scan.cancel = options_.cancel;
    scan.lenient = true;
    if (resume) scan.resumeAfterHead = index.headFps;
    const std::uint64_t before = done_;
    if (options_.progress)
      scan.progress = [this, from, before](std::uint64_t done, std::uint64_t) {
        done_ = before + (done - std::min(done, from));
        options_.progress(std::min(done_, total_), total_);
      };
    const ScanOutcome outcome = ScanRecording(bytes, *this, scan);
    if (Cancelled(options_.cancel)) return CancelledError();
    if (failure_) return std::unexpected(*failure_);
    if (sourceDone_ || readFromTop_) return {};
    if (outcome.result != ScanResult::kOk) return std::unexpected(ScanError(outcome, index.path));
    assembler_->Finish();
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

  std::size_t SourceOf(const RecordingIndex& index) const {
    const auto at = std::find(plan_.recordings.begin(), plan_.recordings.end(), &index);
    return static_cast<std::size_t>(at - plan_.recordings.begin());
  }

  // The MP4's header, once its first picture is shown to decode.
  Status Open(const Picture& picture, std::uint64_t number) {
    const RecordingIndex& index = *source_->index;
    const std::vector<std::uint8_t>* sets = index.SetsAt(number);
    static const std::vector<std::uint8_t> kNoSets;
    if (!sets) sets = &kNoSets;
    av::CodecParameters video = VideoParameters(index.codec, index.format, *sets);
    if (!video)
      return std::unexpected(ConvertError{ErrorStage::kRecording, ErrorCause::kNoUsableVideo,
                                          LibavError(AVERROR_INVALIDDATA), index.path,
                                          ErrorDetail::kNoPictureSize});
    // A reader may accept a parameter set no decoder does: what is written must play.
    auto decoded = DecodeFirstPicture(index.codec, *sets, picture.data, index.path);
    if (!decoded) return std::unexpected(decoded.error());
    if (options_.keepFirstPicture) preview_ = std::move(*decoded);
    std::span<const std::uint8_t> audioConfig;
    if (audio_) audioConfig = audio_->decoderConfig();
    if (auto opened = writer_.Open(file_.fd(), file_.path(), index.path, *video, timeBase_,
                                   audioConfig, options_.mp4);
        !opened)
      return opened;
    interleaver_.Opened();
    return {};
  }

  Status SetEdit() {
    // The edit begins where the picture shown first does, on the packets' own grid, so
    // no player finds that picture begun before the edit and leaves it out.
    return SetVideoEdit(file_.fd(),
                        {.emptyDuration = plan_.emptyUs,
                         .mediaTime = plan_.startFine - plan_.firstDts,
                         .duration = plan_.shownUs,
                         .timeBase = {1, 1'000'000},
                         .mediaBase = timeBase_,
                         .lastStart = plan_.lastStartFine - plan_.firstDts},
                        target_);
  }

  std::unexpected<ConvertError> CancelledError() const {
    return std::unexpected(ConvertError{
        ErrorStage::kRecording, ErrorCause::kCancelled, {}, plan_.recordings.front()->path});
  }

  const ConversionPlan& plan_;
  const Ratio timeBase_{plan_.timeBase.num, plan_.timeBase.den* plan_.tickScale};
  HiddenFile& file_;
  const std::string& target_;
  const CopyOptions& options_;
  std::optional<ConvertError> failure_;
  Mp4Writer writer_;
  std::optional<AudioTrack> audio_;
  Interleaver interleaver_;
  std::optional<SoundFeeder> sound_;
  std::vector<UniqueFd> fds_;
  std::vector<RecordingBytes> bytes_;  // per recording of the plan
  const SourcePlan* source_ = nullptr;
  std::optional<AccessUnitAssembler> assembler_;
  bool sourceDone_ = false;
  std::uint64_t base_ = 0;  // the number of the source's first picture read
  bool readFromTop_ = false;
  std::uint64_t writtenBeforeSource_ = 0;
  // Runs on through all sources and is not reset, as the decoding times are counted from it.
  std::uint64_t written_ = 0;
  std::vector<std::uint8_t> data_;
  std::optional<PreviewPicture> preview_;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

bool PlacesEarlySound(const ConversionPlan& plan, const EarlySound& early) {
  const std::vector<EarlyBlock>& blocks = early.blocks();
  if (!plan.withSound || !early.usable() || blocks.size() != plan.sound.size()) return false;
  std::int64_t at = plan.sound.empty() ? 0 : plan.sound.front().at;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const SoundPiece& piece = plan.sound[i];
    if (piece.block == SoundPiece::kSilence || piece.skip != 0 || piece.at != at ||
        piece.source != blocks[i].source || piece.source >= plan.recordings.size())
      return false;
    const std::vector<IndexedAudio>& audio = plan.recordings[piece.source]->audio;
    if (piece.block >= audio.size() || audio[piece.block].origin != blocks[i].origin ||
        audio[piece.block].samples != piece.samples || piece.samples != blocks[i].samples)
      return false;
    at += piece.samples;
  }
  return true;
}

std::expected<CopyOutcome, ConvertError> CopyPlan(const ConversionPlan& plan, HiddenFile& file,
                                                  const std::string& target,
                                                  const CopyOptions& options) {
  // The copier holds references to all four arguments, so it lives only within this call.
  Copier copier(plan, file, target, options);
  return copier.Run();
}

}  // namespace mirovex::core
