/*
 * Carries one recording's video from cut pictures to timed packets. Add() puts each accepted
 * picture, in length form, at the back of held_ and hands it to timing_; PullTimes() moves known
 * times to the back of timed_. Both queues keep stream order, so their fronts belong to the same
 * picture: Next() pairs them and Pop() drops both. timing_ exists only after Open(), so asking for
 * times needs an opened track. Start() settles the parameter sets and test-decodes a picture
 * before the header.
 */
#include "core/video/video_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/video/length_prefixed.h"
#include "core/video/video_parameters.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

// Pictures held before the MP4's header can be written (its parameter sets are still
// missing): at most this many bytes of them.
constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;

}  // namespace

VideoTrack::VideoTrack(PictureSink& pictures, VideoCodec hint, std::string recording,
                       const Observer& observer, RunErrors& errors)
    : recording_(std::move(recording)),
      observer_(observer),
      errors_(errors),
      assembler_(pictures, hint) {}

void VideoTrack::OnVideoHead(int fps) {
  // The first non-zero rate stays: heads giving 0, 25, 30 leave 25. It no longer affects the times
  // once FrameBase() has settled.
  if (fps != 0 && fps_ == 0) fps_ = fps;
}

void VideoTrack::OnBadAudioHead(std::uint64_t offset, std::size_t length) {
  // Its 00 00 01 then starts a NAL unit the assembler finds damaged: the same spot.
  if (badHeads_.size() == kBadHeadsKept) badHeads_.pop_front();
  // Kept as the place just after the start code, which OnDamage() compares: a head at byte 1000 is
  // stored as 1003, and a bad NAL unit reported at 1003 is not counted again.
  badHeads_.push_back(offset + 3);
  Damaged(offset,
          "an audio head declaring " + std::to_string(length) + " bytes, taken as video bytes");
}

void VideoTrack::OnDamage(VideoDamage kind, std::uint64_t offset) {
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
      // Reported without Damaged(), so this padding does not raise damagedSpots_.
      observer_.OnDiagnostic("zero padding from byte " + std::to_string(offset) +
                             " to the end, left out");
      return;
  }
}

void VideoTrack::Add(const Picture& picture) {
  bool first = false;
  if (!opened_) {
    // start_ begins with an unknown codec and is remade, with nothing carried over, if the
    // assembler's codec changes before the track opens.
    if (start_.codec() != assembler_.codec()) start_ = StreamStart(assembler_.codec());
    if (!start_.Opens(picture.data)) return Skip(picture);
    Open();
    first = true;
  }
  // A picture Push() refuses gets no times, so it must stay out of held_ too, or later pictures
  // would be paired with the wrong times.
  if (timing_->Push(picture)) {
    // The first picture is decoded before the header: it stays in Annex B form too.
    if (!started_ && held_.empty()) firstPicture_.assign(picture.data.begin(), picture.data.end());
    // The MP4 starts with a sync sample, a recovery point's picture too.
    Held& held = held_.emplace_back(Held{{}, picture.key || first});
    if (!spare_.empty()) {
      held.data = std::move(spare_.back());
      spare_.pop_back();
    }
    // Length form can outgrow Annex B where a length is longer than its start code, so a margin is
    // added: 6400 bytes reserve 6400 + 100 + 8 = 6508. The buffer can still grow past it.
    held.data.reserve(picture.data.size() + picture.data.size() / 64 + 8);
    if (picture.startCodesKnown)
      AppendLengthPrefixed(picture.data, picture.startCodes, held.data);
    else
      AppendLengthPrefixed(picture.data, held.data);
    heldBytes_ += held.data.size();
  } else if (packetsOut_ == 0) {
    // Leading pictures of the first, left out: they would have been shown before it.
    ++frameOffset_;
  }
}

bool VideoTrack::CheckHeld(std::size_t heldElsewhere) {
  // With 40 MiB here and 25 MiB elsewhere, 65 MiB exceed the limit of 64, but that fails only
  // while the parameter sets are incomplete.
  if (heldBytes_ + heldElsewhere > kMaxHeldBytes && !assembler_.parameterSetsComplete())
    return Fail(ErrorCause::kNoUsableVideo, LibavError(AVERROR_INVALIDDATA), "no parameter sets");
  return true;
}

bool VideoTrack::CanStart() const {
  return !held_.empty() && assembler_.parameterSetsComplete();
}

std::optional<av::CodecParameters> VideoTrack::Start(bool keepPicture) {
  return Start(keepPicture, firstPicture_);
}

std::optional<av::CodecParameters> VideoTrack::Start(bool keepPicture,
                                                     std::span<const std::uint8_t> firstPicture) {
  assembler_.KeepParameterSets();
  started_ = true;
  av::CodecParameters video =
      VideoParameters(assembler_.codec(), start_.format(), assembler_.parameterSets());
  if (!video) {
    Fail(ErrorCause::kNoUsableVideo, LibavError(AVERROR_INVALIDDATA),
         "the first picture gives no size");
    return std::nullopt;
  }
  // A reader may accept a parameter set no decoder does: what would be written must
  // play, so its first picture is decoded once.
  auto decoded = DecodeFirstPicture(assembler_.codec(), assembler_.parameterSets(), firstPicture);
  // The span may view firstPicture_, as it does in the one-argument Start(), so this is emptied
  // only after the decode.
  firstPicture_ = {};
  if (!decoded) {
    Fail(ErrorCause::kPictureUndecodable, LibavError(decoded.error()), {});
    return std::nullopt;
  }
  if (keepPicture) preview_ = std::move(*decoded);
  return video;
}

bool VideoTrack::Finish() {
  // The assembler goes first: a last picture it cuts out must reach Push() before timing_ is told
  // that no more come. timing_ is null if the track never opened.
  if (!assembler_.Finish()) return false;
  if (timing_) timing_->Finish();
  // Once started, an empty queue is no error, since its pictures may already have gone out.
  if (!started_ && !CanStart())
    return Fail(ErrorCause::kNoUsableVideo, LibavError(AVERROR_INVALIDDATA),
                !opened_ && skipped_ > 0 ? "no picture a decoder can start from"
                : held_.empty()          ? "no picture"
                                         : "no parameter sets");
  return true;
}

bool VideoTrack::FinishTaken() {
  if (!assembler_.Finish()) return false;
  if (timing_) timing_->Finish();
  // The caller has been taking pictures out, so an empty held_ proves nothing here; opened_ is
  // tested instead.
  if (!opened_ || !assembler_.parameterSetsComplete())
    return Fail(ErrorCause::kNoUsableVideo, LibavError(AVERROR_INVALIDDATA),
                !opened_ && skipped_ > 0 ? "no picture a decoder can start from"
                : !opened_               ? "no picture"
                                         : "no parameter sets");
  return true;
}

// Moves one picture's times to timed_, shifted by the frames left out ahead of it. With
// frameOffset_ 3 and a duration of 1 tick, pts 0 and dts -2 become 3 and 1; moving both alike
// keeps the reorder distance.
bool VideoTrack::PullTimes(std::int64_t tag) {
  std::optional<PacketTimes> times = timing_->Pop();
  if (!times) return false;
  // Behind the pictures left out: an empty edit before the first one shown.
  times->pts += frameOffset_ * times->duration;
  times->dts += frameOffset_ * times->duration;
  timed_.push_back({*times, tag});
  return true;
}

void VideoTrack::TakeTimes(std::int64_t tag) {
  while (PullTimes(tag)) {
  }
}

std::optional<Packet> VideoTrack::Next() {
  if (timed_.empty() && !PullTimes(kUntagged)) return std::nullopt;
  // The times stay in timed_, which is how timeWithoutPicture() tells this case from times not yet
  // known.
  if (held_.empty()) return std::nullopt;
  const Held& picture = held_.front();
  const PacketTimes& times = timed_.front().times;
  return Packet{StreamKind::kVideo, picture.data,   times.pts,
                times.dts,          times.duration, picture.key};
}

void VideoTrack::Pop() {
  // Subtracted before the buffer is moved away, while its size still holds. Both queues need a
  // front here, as they have after Next() gave a packet.
  heldBytes_ -= held_.front().data.size();
  // Its buffer serves a later picture: no allocation, no fresh pages, per picture.
  if (spare_.size() < kSpareBuffers) {
    std::vector<std::uint8_t>& buffer = spare_.emplace_back(std::move(held_.front().data));
    buffer.clear();
  }
  held_.pop_front();
  timed_.pop_front();
  // From the first packet on, Add() no longer raises frameOffset_.
  ++packetsOut_;
}

FrameTimeBase VideoTrack::FrameBase() {
  if (frameBase_) return *frameBase_;
  if (UsableFrameRate(fps_) != 0) {
    frameBase_ = MakeFrameTimeBase(fps_);
  } else if (const std::optional<Ratio> duration = start_.frameDuration()) {
    // One tick is one frame: a duration of 1001/30000 s becomes that time base and is reported as
    // 29.970 fps.
    frameBase_ = FrameTimeBase{duration->num, duration->den, 1};
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f",
                  static_cast<double>(duration->den) / static_cast<double>(duration->num));
    observer_.OnDiagnostic("the video head gives no frame rate (" + std::to_string(fps_) +
                           "): the stream's own timing gives " + rate + " fps");
  } else {
    frameBase_ = MakeFrameTimeBase(kFallbackFrameRate.num);
    observer_.OnDiagnostic(
        "neither the video head (" + std::to_string(fps_) +
        ") nor the stream gives a frame rate: " + std::to_string(kFallbackFrameRate.num) + " fps");
  }
  return *frameBase_;
}

int VideoTrack::TimelineFps() {
  const FrameTimeBase base = FrameBase();
  const double fps =
      static_cast<double>(base.den) / (static_cast<double>(base.num) * base.ticksPerFrame);
  // 30000 / 1001 = 29.97 gives 30. A frame lasting 3 s gives 0.33, which rounds to 0 and is raised
  // to 1.
  return std::max(1, static_cast<int>(std::lround(fps)));
}

void VideoTrack::Report() const {
  if (timing_ && timing_->fallbacks() > 0)
    observer_.OnDiagnostic(std::to_string(timing_->fallbacks()) +
                           " picture(s) with an unreadable order are shown where they are "
                           "decoded");
  // Meaningful only after the queue has drained, since waiting pictures would count as left out.
  // 100 cut, 2 skipped and 95 written leave 3.
  if (const std::uint64_t left = assembler_.pictures() - skipped_ - packetsOut_; left > 0)
    observer_.OnDiagnostic(std::to_string(left) +
                           " picture(s) that need pictures from before the recording's start "
                           "are left out");
}

// A picture before the first a decoder can start from: no player shows it. Its
// parameter sets are kept; its place on the time line stays empty.
void VideoTrack::Skip(const Picture& picture) {
  if (skipped_ == 0) skippedFrom_ = picture.origin;
  skippedTo_ = picture.originEnd;
  ++skipped_;
}

// The first picture a decoder can start from: the frame rate is settled, and the
// pictures left out before it are one damaged spot.
void VideoTrack::Open() {
  opened_ = true;
  timing_ = MakePictureOrderTiming(assembler_.codec(), FrameBase());
  // Skipped pictures were never pushed, so the sets that came with them are handed over here for
  // the pictures to come.
  timing_->AddParameterSets(assembler_.parameterSets());
  frameOffset_ = static_cast<std::int64_t>(skipped_);
  if (skipped_ > 0)
    Damaged(skippedFrom_, std::to_string(skipped_) +
                              " picture(s) before the first a decoder can start from (to byte " +
                              std::to_string(skippedTo_) +
                              "), left out; the pictures after them keep their time");
}

void VideoTrack::Damaged(std::uint64_t offset, const std::string& what) {
  ++damagedSpots_;
  observer_.OnDiagnostic("damage at byte " + std::to_string(offset) + ": " + what);
}

bool VideoTrack::RefuseParameterSets() {
  return Fail(ErrorCause::kNoUsableVideo, LibavError(AVERROR_INVALIDDATA),
              "parameter sets an MP4 cannot hold");
}

bool VideoTrack::Fail(ErrorCause cause, std::error_code code, std::string detail) {
  return errors_.Fail({ErrorStage::kRecording, cause, code, recording_, std::move(detail)});
}

}  // namespace mirovex::core
