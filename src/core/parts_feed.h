#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/audio/audio_track.h"
#include "core/audio/sound_cut.h"
#include "core/audio/sound_placement.h"
#include "core/convert.h"
#include "core/error.h"
#include "core/files/output_file.h"
#include "core/mp4/interleaver.h"
#include "core/mp4/mp4_writer.h"
#include "core/observer.h"
#include "core/recording/recording_scanner.h"
#include "core/video/picture_line.h"
#include "core/video/video_track.h"

// What the scans of a clip or a join feed: each recording's video track and sound
// placement in turn, put on one time line (PictureLine, SoundCut) and cut to the range,
// through one encoder and one interleaver into one MP4. A whole conversion goes through
// ConvertFeed instead, whose bytes this never changes.

namespace mirovex::core {

struct PartsSettings {
  TimeRange range;
  // A join: silence where a recording has no sound, and the sound cut at each
  // recording's last picture; a clip's sound is the recording's as it is.
  bool join = false;
  bool keepFirstPicture = false;
  const std::atomic<bool>* cancel = nullptr;
  // The deepest reordering among the recordings.
  int reorderDepth = 0;
  // Named by an empty range.
  std::string firstRecording;
};

class PartsFeed final : public ScanSink, public PictureSink {
 public:
  PartsFeed(PartsSettings settings, const HiddenFile& file, std::string target,
            const Observer& observer, const Mp4Options& options, bool withSound);

  // Before the scans: the encoder, so the header can carry its configuration.
  bool Start() { return !audio_ || audio_->Start(); }
  // The next recording's scan begins; `withSound` as its head showed.
  void BeginRecording(const std::string& path, bool withSound);

  bool OnVideoHead(int fps) override;
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
               std::span<const std::uint32_t> startCodes) override;
  void OnBadAudioHead(std::uint64_t offset, std::size_t length) override;
  void OnDamage(VideoDamage kind, std::uint64_t offset) override;
  bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) override;
  bool OnPicture(const Picture& picture) override;

  // The recording's scan is over; `stopped` when the feed stopped it, having all the
  // range needs.
  bool EndRecording(bool stopped);
  // Every picture and all the sound the range needs have come: reading may stop.
  bool complete() const { return complete_; }
  // The last recording is over: the sound's tail and the pictures still waiting.
  bool Finish();
  // Once the writer has finished: the video track shows exactly the range.
  std::expected<void, int> SetEdit(int fd) const;

  // How much of the recordings the range needs, in bytes, judged from `done` bytes read
  // of `total`: the part of the time line still to come at the pace so far.
  std::uint64_t EstimateTotal(std::uint64_t done, std::uint64_t total) const;

  Mp4Writer& writer() { return writer_; }
  int fps() const { return fps_; }
  std::uint64_t damagedSpots() const { return damagedSpots_; }
  std::uint64_t picturesLeftOut() const { return picturesLeftOut_; }
  std::int64_t silenceAddedMs() const;
  std::optional<PreviewPicture> TakeFirstPicture() { return std::move(preview_); }
  const std::optional<ConvertError>& error() const { return errors_.first(); }

 private:
  // The current recording's placed sound, moved to its place on the joined time line.
  class Shifted final : public PlacedSound {
   public:
    explicit Shifted(PartsFeed& feed) : feed_(feed) {}
    bool Silence(std::int64_t at, std::int64_t samples) override;
    bool Alaw(std::int64_t at, std::span<const std::uint8_t> alaw) override;

   private:
    PartsFeed& feed_;
  };

  bool DrainVideo();
  bool Write(std::span<const std::uint8_t> data, bool key, const PacketTimes& times);
  bool WriteReady();
  bool StartMp4();
  bool Progressed();
  void StartLine();
  // Samples from the first recording's first picture to frame `frames` of the time line.
  std::int64_t SampleAt(std::int64_t frames) const;
  std::int64_t SoundShift() const;
  std::int64_t ShownEnd() const { return line_->firstShown() + line_->shown(); }

  PartsSettings settings_;
  const HiddenFile& file_;
  std::string target_;
  const Observer& observer_;
  Mp4Options options_;
  RunErrors errors_;
  Mp4Writer writer_;
  std::optional<AudioTrack> audio_;
  std::optional<SoundCut> cut_;
  Interleaver interleaver_;
  Shifted shifted_{*this};
  std::unique_ptr<VideoTrack> video_;
  std::optional<SoundPlacement> placement_;
  std::optional<PictureLine> line_;
  FrameTimeBase base_;
  Ratio timeBase_;
  bool recordingOnLine_ = false;
  std::int64_t timedInRecording_ = 0;
  bool audioDropped_ = false;
  // Pictures to write once the MP4's header can be: its parameter sets came late.
  std::deque<PictureLine::HeldPicture> ready_;
  std::size_t readyBytes_ = 0;
  bool complete_ = false;
  int recordings_ = 0;
  int fps_ = 0;
  std::uint64_t damagedSpots_ = 0;
  std::uint64_t picturesLeftOut_ = 0;
  std::optional<PreviewPicture> preview_;
};

}  // namespace mirovex::core
