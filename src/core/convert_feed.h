#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/audio/audio_track.h"
#include "core/convert.h"
#include "core/error.h"
#include "core/files/output_file.h"
#include "core/mp4/interleaver.h"
#include "core/mp4/mp4_writer.h"
#include "core/observer.h"
#include "core/recording/recording_scanner.h"
#include "core/video/video_track.h"

// What the scan of a conversion feeds: the video track and the sound track, whose
// packets the interleaver writes once the MP4's header is out.

namespace mirovex::core {

class ConvertFeed final : public ScanSink, public PictureSink {
 public:
  // `withSound`: the MP4 gets a sound stream (decided before the scan).
  ConvertFeed(const ConvertRequest& request, const HiddenFile& file, std::string target,
              const Observer& observer, const Mp4Options& options, bool withSound);

  // Before the scan: the encoder, so the header can carry its configuration.
  bool Start() { return !audio_ || audio_->Start(); }

  bool OnVideoHead(int fps) override;
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
               std::span<const std::uint32_t> startCodes) override;
  void OnBadAudioHead(std::uint64_t offset, std::size_t length) override;
  void OnDamage(VideoDamage kind, std::uint64_t offset) override;
  bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) override;
  bool OnPicture(const Picture& picture) override;

  // The end of the recording: the last pictures and the sound's tail.
  bool Finish();

  Mp4Writer& writer() { return writer_; }
  VideoTrack& video() { return video_; }
  std::int64_t silenceAddedMs() const { return audio_ ? audio_->silenceAddedMs() : 0; }
  const std::optional<ConvertError>& error() const { return errors_.first(); }

 private:
  AudioTrack* MakeAudio(bool withSound);
  bool StartMp4();
  bool WritePictures(bool mayDefer = false);
  bool WriteWaitingPictures();
  bool WriteTimedPictures(bool mayDefer);
  bool SoundAhead();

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
  bool picturesDeferred_ = false;
  // Pictures held while the encoder catches up: a few seconds of video.
  static constexpr std::size_t kMaxDeferredBytes = std::size_t{4} << 20;
};

}  // namespace mirovex::core
