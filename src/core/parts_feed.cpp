/*
 * Puts the pictures and sound of one or more scanned recordings on a single time line, cuts both
 * to a range and muxes them into one MP4. Pictures pass through video_ and line_ to the
 * interleaver, or wait in ready_ until the header can be written. Sound passes through placement_,
 * shifted_ and cut_ to the encoder. BeginRecording replaces video_ and placement_, while line_,
 * cut_ and audio_ carry on across recordings. Start comes first, then BeginRecording, the scan
 * callbacks and EndRecording for each recording, then Finish and last SetEdit.
 */
#include "core/parts_feed.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/mp4/edit_list.h"
#include "core/video/stream_start.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
// The sound is placed once this much of what follows it is known (AudioTimeline's
// look-ahead): reading goes on this far past the range's end.
constexpr std::int64_t kSoundLookAheadSeconds = 10;

// Reads a four-byte big-endian length, so 00 00 01 02 gives 258. The caller must make sure that
// four bytes remain at `at`.
std::uint32_t LengthAt(std::span<const std::uint8_t> data, std::size_t at) {
  return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
         std::uint32_t{data[at + 2]} << 8 | data[at + 3];
}

// Whether an H.264 picture in length form carries a recovery point before its first
// slice: a decoder can start there as at an IDR picture.
bool HasRecoveryPointSei(std::span<const std::uint8_t> picture) {
  for (std::size_t at = 0; at + 4 < picture.size();) {
    // The length is capped at what is left of the picture, so a damaged prefix can neither reach
    // past the buffer nor keep the loop from ending.
    const std::size_t size = std::min<std::size_t>(LengthAt(picture, at), picture.size() - at - 4);
    const std::span<const std::uint8_t> nal = picture.subspan(at + 4, size);
    if (!nal.empty()) {
      const int type = nal[0] & 0x1F;
      // Types 1 and 5 are slices: a recovery point found after one would not precede the picture's
      // data.
      if (type == 1 || type == 5) return false;
      if (type == 6 && HasRecoveryPoint(nal)) return true;
    }
    at += 4 + size;
  }
  return false;
}

// A picture in length form back in Annex B form, for the decoder's check.
std::vector<std::uint8_t> AnnexB(std::span<const std::uint8_t> picture) {
  std::vector<std::uint8_t> out;
  // Exact, not a guess: each four-byte length is replaced by a four-byte start code.
  out.reserve(picture.size());
  for (std::size_t at = 0; at + 4 <= picture.size();) {
    const std::size_t size = std::min<std::size_t>(LengthAt(picture, at), picture.size() - at - 4);
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), picture.begin() + static_cast<std::ptrdiff_t>(at + 4),
               picture.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
    at += 4 + size;
  }
  return out;
}

// Microseconds in frames of `base`: the frame whose time holds `us` (rounded down), or
// the first frame starting at or after it (rounded up).
std::int64_t Frames(std::int64_t us, const FrameTimeBase& base, bool up) {
  // 128 bits keep the products from overflowing. At 25 frames a second, 50000 us is 1.25 frames,
  // giving 1 rounded down and 2 rounded up.
  const __int128 num = static_cast<__int128>(us) * base.den;
  const __int128 den = static_cast<__int128>(kUsPerSecond) * base.num * base.ticksPerFrame;
  __int128 q = num / den;
  // Division truncates toward zero, which is already the floor of a positive quotient and the
  // ceiling of a negative one. Only the other two cases need a step.
  if (num % den != 0 && (num < 0) != up) q += up ? 1 : -1;
  return static_cast<std::int64_t>(q);
}

}  // namespace

// audio_ is filled while interleaver_ is being initialised, which works only because audio_ is
// declared before it. Declared later, audio_ would be initialised afterwards and the interleaver's
// pointer would not lead to a live track.
PartsFeed::PartsFeed(PartsSettings settings, const HiddenFile& file, std::string target,
                     const Observer& observer, const Mp4Options& options, bool withSound)
    : settings_(std::move(settings)),
      file_(file),
      target_(std::move(target)),
      observer_(observer),
      options_(options),
      interleaver_(writer_,
                   withSound ? &audio_.emplace(settings_.cancel, settings_.firstRecording, errors_)
                             : nullptr,
                   target_, errors_) {
  // The window is known once the first picture tells the frame rate.
  if (audio_) cut_.emplace(*audio_, 0, std::nullopt, settings_.join);
}

void PartsFeed::BeginRecording(const std::string& path, bool withSound) {
  video_ = std::make_unique<VideoTrack>(*this, CodecFromExtension(path), path, observer_, errors_);
  placement_.reset();
  // The callback goes through video_ at call time, so it reads the track made just above.
  if (withSound && audio_) placement_.emplace(shifted_, [this] { return video_->TimelineFps(); });
  recordingOnLine_ = false;
  timedInRecording_ = 0;
  audioDropped_ = false;
  ++recordings_;
}

bool PartsFeed::OnVideoHead(int fps) {
  video_->OnVideoHead(fps);
  // The reported rate is the first recording's; later recordings leave it alone.
  if (recordings_ == 1 && fps_ == 0) fps_ = video_->fps();
  return true;
}

bool PartsFeed::OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                        std::span<const std::uint32_t> startCodes) {
  // False makes the scan stop, both on a failure and once the range is satisfied; complete_ tells
  // the second case apart.
  return !complete_ && video_->Append(bytes, offset, startCodes);
}

void PartsFeed::OnBadAudioHead(std::uint64_t offset, std::size_t length) {
  video_->OnBadAudioHead(offset, length);
}

void PartsFeed::OnDamage(VideoDamage kind, std::uint64_t offset) {
  video_->OnDamage(kind, offset);
}

bool PartsFeed::OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) {
  if (complete_) return false;
  // No placement means that this recording was begun without sound or that the output has none.
  // The blocks are skipped without failing the scan, and the diagnostic is given once per
  // recording.
  if (!placement_) {
    if (!audioDropped_)
      observer_.OnDiagnostic("sound that begins late in the recording is left out");
    audioDropped_ = true;
    return true;
  }
  return placement_->Add(alaw, at.videoBytesBefore,
                         static_cast<std::int64_t>(video_->picturesCut())) &&
         Progressed();
}

bool PartsFeed::OnPicture(const Picture& picture) {
  if (complete_) return false;
  if (placement_)
    placement_->OnPicture(picture.streamOffset, static_cast<std::int64_t>(picture.number));
  video_->Add(picture);
  if (!video_->opened()) return true;
  if (placement_ && !placement_->PlaceFollowed()) return false;
  // Pictures waiting for the header have left the track, so their bytes are handed to its check as
  // well. Once the file is open they no longer count.
  if (!video_->CheckHeld(interleaver_.open() ? 0 : readyBytes_)) return false;
  return DrainVideo() && Progressed();
}

// The recording's first picture with its times: the time line takes its clock.
void PartsFeed::StartLine() {
  if (!line_) {
    base_ = video_->FrameBase();
    timeBase_ = video_->timeBase();
    const TimeRange& range = settings_.range;
    // The start rounds down and the end up, so frames the range only touches are kept: at 25
    // frames a second, 50 ms to 110 ms becomes frames 1 to 3, the end not included.
    FrameRange frames{range.fromUs ? Frames(*range.fromUs, base_, false) : 0, std::nullopt};
    if (range.toUs) frames.end = Frames(*range.toUs, base_, true);
    line_.emplace(frames, base_.ticksPerFrame, settings_.reorderDepth);
    line_->StartRecording(video_->frameOffset());
    if (cut_) {
      std::optional<std::int64_t> to;
      if (frames.end) to = SampleAt(video_->frameOffset() + *frames.end);
      // SampleAt works in base_, so the sound window can be set only after base_ has been taken
      // from the first recording. Later recordings are measured in that same base.
      cut_->SetWindow(SampleAt(line_->firstShown()), to);
    }
  } else {
    line_->StartRecording(video_->frameOffset());
  }
  recordingOnLine_ = true;
}

bool PartsFeed::DrainVideo() {
  while (std::optional<Packet> picture = video_->Next()) {
    if (!recordingOnLine_) StartLine();
    // Counts every picture that got a time, even one left out below; EndRecording subtracts it
    // from the pictures cut.
    ++timedInRecording_;
    // Only a start still to be settled asks where a decoder can start.
    const bool randomAccess =
        picture->key || (!line_->settled() && video_->codec() == VideoCodec::kH264 &&
                         HasRecoveryPointSei(picture->data));
    const PacketTimes times{picture->pts, picture->dts, picture->duration};
    switch (line_->Push(picture->data, picture->key, randomAccess, times)) {
      case PictureLine::Step::kWrite:
        // The key flag and times are the line's, not the packet's, because the line may have moved
        // the picture.
        if (!Write(picture->data, line_->key(), line_->times())) return false;
        break;
      case PictureLine::Step::kHeld:
        for (PictureLine::HeldPicture& held : line_->TakeHeld()) {
          readyBytes_ += held.data.size();
          ready_.push_back(std::move(held));
        }
        break;
      case PictureLine::Step::kLeaveOut:
        break;
    }
    // The packet borrows its bytes from the track, so it is released only after it has been
    // written or copied.
    video_->Pop();
  }
  if (video_->timeWithoutPicture())
    return errors_.Fail({ErrorStage::kMp4, ErrorCause::kMuxFailed, SystemError(EINVAL), target_,
                         "a time without a picture"});
  return WriteReady();
}

bool PartsFeed::Write(std::span<const std::uint8_t> data, bool key, const PacketTimes& times) {
  // While earlier pictures wait, a new one must queue behind them even if the file is open, or the
  // decoding order would break. The bytes are copied because the caller's are only borrowed.
  if (!interleaver_.open() || !ready_.empty()) {
    ready_.push_back({std::vector<std::uint8_t>(data.begin(), data.end()), key, times});
    readyBytes_ += data.size();
    return WriteReady();
  }
  return interleaver_.WritePicture(
      Packet{StreamKind::kVideo, data, times.pts, times.dts, times.duration, key}, timeBase_);
}

bool PartsFeed::WriteReady() {
  if (ready_.empty()) return true;
  if (!interleaver_.open()) {
    // Incomplete parameter sets are no error here: the pictures stay queued, and Finish fails if
    // the sets never come.
    if (!video_->parameterSetsComplete()) return true;
    if (!StartMp4()) return false;
  }
  while (!ready_.empty()) {
    const PictureLine::HeldPicture& picture = ready_.front();
    if (!interleaver_.WritePicture(Packet{StreamKind::kVideo, picture.data, picture.times.pts,
                                          picture.times.dts, picture.times.duration, picture.key},
                                   timeBase_))
      return false;
    // `picture` refers to the front of the queue, so its size is taken off before the pop destroys
    // it.
    readyBytes_ -= picture.data.size();
    ready_.pop_front();
  }
  return true;
}

// The MP4's header, from the video's parameters and the sound's configuration; the
// first picture kept is the one decoded before it.
bool PartsFeed::StartMp4() {
  // Needs a picture in ready_, which WriteReady ensures by returning early when the queue is
  // empty.
  std::optional<av::CodecParameters> video =
      video_->Start(settings_.keepFirstPicture, AnnexB(ready_.front().data));
  if (!video) return false;
  if (settings_.keepFirstPicture) preview_ = video_->TakeFirstPicture();
  std::span<const std::uint8_t> audioConfig;
  if (audio_) audioConfig = audio_->decoderConfig();
  const int ret = writer_.Open(file_.fd(), file_.path(), **video, timeBase_, audioConfig, options_);
  if (ret < 0)
    return writer_.setsRefused() ? video_->RefuseParameterSets() : interleaver_.WriteFailed(ret);
  interleaver_.Opened();
  return true;
}

// After pictures or sound came: the sound the pictures now reach goes to the encoder,
// and whether all the range needs has come is judged.
bool PartsFeed::Progressed() {
  if (!line_) return true;
  // The order follows the flow of sound: the cut releases what the pictures reach, then encoded
  // sound is written and the encoder polled.
  if (cut_ && !cut_->Release(SampleAt(line_->reach()))) return false;
  if (audio_ && !(interleaver_.WriteSoundAhead() && audio_->Poll())) return false;
  if (line_->complete())
    complete_ = !placement_ || placement_->decidedEnd() + SoundShift() >= SampleAt(ShownEnd());
  return true;
}

bool PartsFeed::EndRecording(bool stopped) {
  if (!stopped) {
    // The track's last pictures go onto the line first, so that the placement and the sound's end
    // below work with final counts.
    if (!video_->FinishTaken() || !DrainVideo()) return false;
    if (placement_ && !placement_->Finish(static_cast<std::int64_t>(video_->picturesCut())))
      return false;
  }
  if (cut_ && recordingOnLine_) {
    // The sound of a recording ends with its pictures; where the range ends, with the
    // last picture shown.
    const std::int64_t end = stopped ? ShownEnd() : line_->recordingEnd();
    if (!cut_->EndAt(SampleAt(end), settings_.join)) return false;
  }
  damagedSpots_ += video_->damagedSpots();
  // After a full scan, 100 pictures cut and 97 timed means 3 left out. After a stop, pictures cut
  // but not yet timed are no loss, so only the offset at the start counts.
  picturesLeftOut_ += stopped
                          ? static_cast<std::uint64_t>(video_->frameOffset())
                          : video_->picturesCut() - static_cast<std::uint64_t>(timedInRecording_);
  video_->Report();
  if (placement_) placement_->Report(observer_);
  return true;
}

bool PartsFeed::Finish() {
  if (!line_ || line_->shown() == 0)
    return errors_.Fail(
        {ErrorStage::kRecording, ErrorCause::kRangeEmpty, {}, settings_.firstRecording, {}});
  if (audio_) {
    // No sound inside the range: the track still lasts as long as the pictures.
    if (!cut_->first() && !cut_->EndAt(SampleAt(ShownEnd()), true)) return false;
    if (!audio_->FinishSound() || !interleaver_.WriteSoundAhead()) return false;
  }
  // Last chance to open the file; the remaining sound can be written only once it is open.
  if (!WriteReady()) return false;
  if (!interleaver_.open())
    return errors_.Fail({ErrorStage::kRecording, ErrorCause::kNoUsableVideo,
                         LibavError(AVERROR_INVALIDDATA), settings_.firstRecording,
                         "no parameter sets"});
  return interleaver_.WriteSoundRest();
}

std::expected<void, int> PartsFeed::SetEdit(int fd) const {
  // Reads line_ unchecked, so it may be called only after Finish has succeeded, which proves that
  // a line exists.
  return SetVideoEdit(fd, {.mediaTime = line_->editMediaTime(),
                           .duration = line_->editDuration(),
                           .timeBase = timeBase_});
}

std::uint64_t PartsFeed::EstimateTotal(std::uint64_t done, std::uint64_t total) const {
  if (!settings_.range.toUs || !line_ || line_->reach() <= 0) return total;
  const double fps = static_cast<double>(base_.den) / (base_.num * base_.ticksPerFrame);
  const double needed = static_cast<double>(Frames(*settings_.range.toUs, base_, true)) +
                        kSoundLookAheadSeconds * fps;
  // Scales the bytes read by frames needed over frames reached. At 25 frames a second, an end at
  // frame 1250 plus 250 of look-ahead needs 1500; with 300 reached after 30 MB, the estimate is
  // 150 MB. The clamp needs `done` to be no greater than `total`.
  const double estimate = static_cast<double>(done) * needed / static_cast<double>(line_->reach());
  return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(estimate), done, total);
}

std::int64_t PartsFeed::silenceAddedMs() const {
  if (!cut_) return 0;
  const std::int64_t samples =
      cut_->silenceGiven() + (settings_.join ? 0 : cut_->first().value_or(0));
  return samples * 1000 / kAacSampleRate;
}

std::int64_t PartsFeed::SampleAt(std::int64_t frames) const {
  const __int128 num =
      static_cast<__int128>(frames) * kAacSampleRate * base_.num * base_.ticksPerFrame;
  // Adding half the divisor rounds to the nearest sample for frames from 0 on: a quotient of 5/2
  // gives (10 + 2) / 4 = 3.
  return static_cast<std::int64_t>((2 * num + base_.den) / (2 * static_cast<__int128>(base_.den)));
}

// Samples the current recording's own sound is moved by on the joined time line.
std::int64_t PartsFeed::SoundShift() const {
  if (!line_) return 0;
  if (recordingOnLine_) return SampleAt(line_->shift());
  // Sound can come before the recording's first timed picture. Its shift is then worked out from
  // where the previous recording ends: an end at frame 500 and an offset of 2 give 498 frames.
  return SampleAt(line_->recordingEnd() - video_->frameOffset());
}

bool PartsFeed::Shifted::Silence(std::int64_t at, std::int64_t samples) {
  // cut_ is set here, since a placement is made only when audio_ exists and the constructor
  // creates both together.
  return feed_.cut_->Silence(at + feed_.SoundShift(), samples);
}

bool PartsFeed::Shifted::Alaw(std::int64_t at, std::span<const std::uint8_t> alaw) {
  return feed_.cut_->Alaw(at + feed_.SoundShift(), alaw);
}

}  // namespace mirovex::core
