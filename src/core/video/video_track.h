#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/libav_owners.h"
#include "core/media_time.h"
#include "core/observer.h"
#include "core/packet.h"
#include "core/video/access_units.h"
#include "core/video/first_picture.h"
#include "core/video/stream_start.h"
#include "core/video/video_timing.h"

// The video of one recording on its way to the MP4: access units cut from the scan's
// video bytes, held until the MP4's header can be written, timed, and handed out as
// packets in length form.

namespace mirovex::core {

class VideoTrack {
 public:
  // Cut pictures go to `pictures`, which gives each back with Add() once whatever must
  // see it first (the sound's placement) has.
  VideoTrack(PictureSink& pictures, VideoCodec hint, std::string recording,
             const Observer& observer, RunErrors& errors);

  // The scan's parts that concern the video.
  void OnVideoHead(int fps);
  bool Append(std::span<const std::uint8_t> bytes, std::uint64_t offset,
              std::span<const std::uint32_t> startCodes) {
    return assembler_.Append(bytes, offset, startCodes);
  }
  void OnBadAudioHead(std::uint64_t offset, std::size_t length);
  void OnDamage(VideoDamage kind, std::uint64_t offset);

  // A picture cut out. Before the first a decoder can start from, it is left out;
  // else it waits for its times (or is left out when no decoder would show it).
  void Add(const Picture& picture);
  // Whether the first picture a decoder can start from has come.
  bool opened() const { return opened_; }
  // Fails when pictures held for the header grow past what is kept without the
  // parameter sets that would let them go; `heldElsewhere` counts those the caller
  // took out and holds itself for the same reason.
  bool CheckHeld(std::size_t heldElsewhere = 0);
  // Whether the MP4's header can be made: the parameter sets complete and a picture held.
  bool CanStart() const;
  // The stream's parameters for the header, once its first picture is shown to decode.
  // From then on the parameter sets are what they are.
  std::optional<av::CodecParameters> Start(bool keepPicture);
  // The same with another first picture (Annex B): a clip's, which starts later.
  std::optional<av::CodecParameters> Start(bool keepPicture,
                                           std::span<const std::uint8_t> firstPicture);
  bool parameterSetsComplete() const { return assembler_.parameterSetsComplete(); }
  // The MP4 writer cannot store the parameter sets: the recording's video is unusable.
  bool RefuseParameterSets();

  // The end of the recording: the last pictures get their times. Fails when there was
  // never enough for a header.
  bool Finish();
  // The same for pictures taken as they got their times (a clip, a join): fails when no
  // picture a decoder can start from came, or no parameter sets.
  bool FinishTaken();
  // Whether every picture held has gone out.
  bool drained() const { return held_.empty(); }

  // The oldest held picture whose times are known, as a packet; valid until Pop().
  std::optional<Packet> Next();
  // Takes the times of every picture they are known for now, each marked with `tag`
  // (what the caller wants to remember of the moment the picture became ready).
  void TakeTimes(std::int64_t tag);
  // The tag of Next()'s picture; kUntagged when its times came through Next() itself.
  std::int64_t frontTag() const { return timed_.empty() ? kUntagged : timed_.front().tag; }
  static constexpr std::int64_t kUntagged = INT64_MAX;
  // Times came for a picture that is not there (Next() gave none because of it).
  bool timeWithoutPicture() const { return !timed_.empty() && held_.empty(); }
  void Pop();
  std::size_t heldBytes() const { return heldBytes_; }
  // Whether times are taken for a picture not yet written.
  bool timesTaken() const { return !timed_.empty(); }
  // The time base of every packet's times (one frame's ticks).
  Ratio timeBase() const { return timing_->TimeBase(); }

  // Frames ahead of each picture's own time: the pictures left out before the first
  // shown keep their place on the time line.
  std::int64_t frameOffset() const { return frameOffset_; }
  // A frame's duration: the video head's rate when it is one, else the stream's own
  // timing, else 25 fps. Settled when first asked.
  FrameTimeBase FrameBase();
  // The frame rate the sound is placed by, to the nearest whole frame per second.
  int TimelineFps();

  VideoCodec codec() const { return assembler_.codec(); }
  int fps() const { return fps_; }
  std::uint64_t picturesCut() const { return assembler_.pictures(); }
  std::uint64_t packetsOut() const { return packetsOut_; }
  std::uint64_t damagedSpots() const { return damagedSpots_; }
  std::optional<PreviewPicture> TakeFirstPicture() { return std::move(preview_); }
  // The verbose output's lines about the pictures.
  void Report() const;

 private:
  struct Held {
    std::vector<std::uint8_t> data;
    bool key;
  };

  void Skip(const Picture& picture);
  void Open();
  void Damaged(std::uint64_t offset, const std::string& what);
  bool Fail(ErrorCause cause, std::error_code code, std::string detail);

  std::string recording_;
  const Observer& observer_;
  RunErrors& errors_;
  AccessUnitAssembler assembler_;
  StreamStart start_{VideoCodec::kUnknown};
  std::unique_ptr<VideoTiming> timing_;
  std::optional<FrameTimeBase> frameBase_;
  int fps_ = 0;
  bool opened_ = false;
  bool started_ = false;
  std::uint64_t skipped_ = 0;
  std::uint64_t skippedFrom_ = 0;
  std::uint64_t skippedTo_ = 0;
  std::int64_t frameOffset_ = 0;
  std::deque<Held> held_;
  std::size_t heldBytes_ = 0;
  static constexpr std::size_t kSpareBuffers = 16;
  std::vector<std::vector<std::uint8_t>> spare_;
  // Times popped for the held pictures in front, until they are written.
  struct TaggedTimes {
    PacketTimes times;
    std::int64_t tag;
  };
  std::deque<TaggedTimes> timed_;
  bool PullTimes(std::int64_t tag);
  std::uint64_t packetsOut_ = 0;
  // The first picture in Annex B form, to be decoded before the header.
  std::vector<std::uint8_t> firstPicture_;
  std::optional<PreviewPicture> preview_;
  std::uint64_t damagedSpots_ = 0;
  static constexpr std::size_t kBadHeadsKept = 8;
  std::deque<std::uint64_t> badHeads_;
};

}  // namespace mirovex::core
