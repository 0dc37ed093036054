/*
 * Gathers the facts a list shows about a recording, and its first decodable picture, without
 * converting it. A whole probe takes its facts from the index; a head probe scans a short stretch
 * into a FactsSink, and the preview scans into a PreviewSink. Both sinks pass the scanner's video
 * bytes to an AccessUnitAssembler, which hands finished pictures back to the same sink through
 * OnPicture(). A scan ends early when a sink method returns false or when the progress callback
 * sets the local stop flag, so an early end is not in itself an error.
 */
#include "core/probe.h"

#include <span>

#include "core/files/file_util.h"
#include "core/files/preflight.h"
#include "core/recording/open_recording.h"
#include "core/recording/recording_scanner.h"
#include "core/video/frame_rate.h"
#include "core/video/h264_syntax.h"
#include "core/video/h265_syntax.h"
#include "core/video/stream_start.h"

namespace mirovex::core {
namespace {

// Far enough after the head for the parameter sets and the first audio block of any
// recording seen so far. Where the head may lie is the scan's rule (kHeadSearchBytes).
constexpr std::uint64_t kHeadBytes = std::uint64_t{2} << 20;
// An eighth of kHeadBytes, so a scan that checks its stop flag once per block overshoots the limit
// by little.
constexpr std::size_t kHeadReadBlock = std::size_t{256} << 10;
// A preview is looked for this far: a recording cut mid-GOP reaches its first
// random-access picture within a few seconds.
constexpr std::uint64_t kPreviewBytes = std::uint64_t{16} << 20;

// The sequence parameter set among Annex B parameter sets, header byte(s) first.
std::span<const std::uint8_t> FindSps(std::span<const std::uint8_t> sets, VideoCodec codec) {
  // The sets must begin with a start code. For 00 00 00 01 67 64 00 00 00 01 68, begin is 4 and
  // end stops at 6; 0x67 & 0x1F is 7, so the two bytes 67 64 are returned. The result points into
  // sets and must not outlive them.
  std::size_t at = 0;
  while (at + 4 <= sets.size()) {
    // Each set stands behind a four-byte start code; it runs to the next one.
    const std::size_t begin = at + 4;
    std::size_t end = begin;
    while (end + 4 <= sets.size() &&
           !(sets[end] == 0 && sets[end + 1] == 0 && sets[end + 2] == 0 && sets[end + 3] == 1))
      ++end;
    // Fewer than four bytes are left, so no start code follows and the set takes the rest.
    if (end + 4 > sets.size()) end = sets.size();
    if (begin < end) {
      // H.265 keeps the type in bits 1 to 6 of its first header byte, so 0x42 gives 33; H.264
      // keeps it in the low five bits.
      const int type = codec == VideoCodec::kH265 ? (sets[begin] >> 1) & 0x3F : sets[begin] & 0x1F;
      if ((codec == VideoCodec::kH265 && type == h265::kSps) ||
          (codec == VideoCodec::kH264 && type == 7))
        return sets.subspan(begin, end - begin);
    }
    // Either the next start code or the end of the sets, which ends the loop.
    at = end;
  }
  // Also the result for an unknown codec, which neither test above accepts.
  return {};
}

// Collects facts while a scan runs; Facts() is called once it has ended. The assembler is given a
// reference to this object as its picture sink, so the object has to stay where it was built.
class FactsSink : public ScanSink, public PictureSink {
 public:
  FactsSink(VideoCodec hint, bool headOnly) : assembler_(*this, hint), headOnly_(headOnly) {}

  bool OnVideoHead(int fps) override {
    headSeen_ = true;
    // Heads are asked until one gives a rate other than 0; that one is kept.
    if (headFps_ == 0) headFps_ = UsableFrameRate(fps);
    return true;
  }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
               std::span<const std::uint32_t> startCodes) override {
    if (!assembler_.Append(bytes, offset, startCodes)) return false;
    // Tried again with each stretch of video until a width is known, since the sets may arrive
    // late or fail to parse.
    if (width_ == 0 && assembler_.parameterSetsComplete()) ReadResolution();
    return !HaveEnough();
  }
  bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition&) override {
    sound_ = true;
    // A-law holds one sample in each byte, so bytes count as samples.
    soundSamples_ += alaw.size();
    return !HaveEnough();
  }
  // The stream's own timing, read as the index reads it.
  bool OnPicture(const Picture& picture) override {
    // The assembler starts from a mere hint and may settle on another codec later; the timing
    // reader must match it, so it is begun anew.
    if (start_.codec() != assembler_.codec()) start_ = StreamStart(assembler_.codec());
    // Called for the timing it picks up, which frameDuration() gives later; whether a decoder
    // could start here does not matter.
    start_.Opens(picture.data);
    return true;
  }
  bool HeadSeen() const { return headSeen_; }

  RecordingFacts Facts(bool whole) {
    if (whole) assembler_.Finish();
    // A last try for a scan that ended before the parameter sets were complete: the sequence
    // parameter set alone is enough.
    if (width_ == 0) ReadResolution();
    RecordingFacts facts;
    facts.codec = assembler_.codec();
    facts.width = width_;
    facts.height = height_;
    facts.sound = sound_;
    facts.pictures = assembler_.pictures();
    // Only a whole read knows the sound's length against the pictures'.
    facts.frameRate = ChooseFrameRate({.headFps = headFps_,
                                       .frameDuration = start_.frameDuration(),
                                       .pictures = whole ? facts.pictures : 0,
                                       .soundSamples = whole ? soundSamples_ : 0})
                          .fps();
    facts.wholeCount = whole;
    return facts;
  }

 private:
  // Once the head's facts are in, a head probe reads no further.
  bool HaveEnough() const { return headOnly_ && width_ != 0 && sound_; }

  // Leaves width_ at 0 when there is no sequence parameter set or it does not parse, which is the
  // sign to try again.
  void ReadResolution() {
    const auto& sets = assembler_.parameterSets();
    const auto sps = FindSps(sets, assembler_.codec());
    if (sps.empty()) return;
    if (assembler_.codec() == VideoCodec::kH264) {
      if (const auto parsed = h264::ParseSps(sps)) width_ = parsed->width, height_ = parsed->height;
    } else if (const auto parsed = h265::ParseSps(sps)) {
      width_ = parsed->width, height_ = parsed->height;
    }
  }

  AccessUnitAssembler assembler_;
  bool headOnly_;
  StreamStart start_{VideoCodec::kUnknown};
  int headFps_ = 0;
  std::uint64_t soundSamples_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool sound_ = false;
  bool headSeen_ = false;
};

// Takes the first picture a decoder can start from, and stops there.
class PreviewSink : public ScanSink, public PictureSink {
 public:
  explicit PreviewSink(VideoCodec hint) : assembler_(*this, hint), start_(VideoCodec::kUnknown) {}

  bool OnVideoHead(int) override { return true; }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
               std::span<const std::uint32_t> startCodes) override {
    // Stops the scan as soon as a picture is held, as nothing after it is needed.
    return assembler_.Append(bytes, offset, startCodes) && picture_.empty();
  }
  bool OnAudio(std::span<const std::uint8_t>, const AudioBlockPosition&) override { return true; }
  bool OnPicture(const Picture& picture) override {
    if (start_.codec() != assembler_.codec()) start_ = StreamStart(assembler_.codec());
    // Pictures before the first one a decoder can start at are let pass.
    if (!start_.Opens(picture.data)) return true;
    // Bytes and parameter sets are copied as they stand at this picture, because Decode() runs
    // after the scan.
    picture_.assign(picture.data.begin(), picture.data.end());
    sets_ = assembler_.parameterSets();
    return false;
  }

  // Gives nothing both when no picture was found and when it could not be decoded; the caller
  // cannot tell which.
  std::optional<PreviewPicture> Decode() const {
    if (picture_.empty()) return std::nullopt;
    auto decoded = DecodeFirstPicture(assembler_.codec(), sets_, picture_, {});
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
  }

 private:
  AccessUnitAssembler assembler_;
  StreamStart start_;
  std::vector<std::uint8_t> picture_;
  std::vector<std::uint8_t> sets_;
};

ConvertError ProbeError(ErrorCause cause, const std::string& path, std::error_code code = {}) {
  return {ErrorStage::kRecording, cause, code, path};
}

}  // namespace

double RecordingFacts::Seconds() const {
  return wholeCount ? static_cast<double>(durationUs) / 1e6 : 0.0;
}

// The frame rate is ticks a second over ticks a frame: a base of 1/90000 with 3600 ticks per frame
// gives 90000 / (1 * 3600) = 25.
RecordingFacts FactsOf(const RecordingIndex& index) {
  RecordingFacts facts;
  facts.size = index.sizeAtStart;
  facts.codec = index.codec;
  facts.width = index.format.width;
  facts.height = index.format.height;
  // The rate the pictures are timed by, as the MP4 gets it.
  facts.frameRate = static_cast<double>(index.frameBase.den) /
                    (static_cast<double>(index.frameBase.num) * index.frameBase.ticksPerFrame);
  facts.sound = !index.audio.empty();
  facts.pictures = index.pictures.size();
  facts.wholeCount = true;
  facts.durationUs = index.TicksToUs(index.EndTicks());
  return facts;
}

std::expected<RecordingFacts, ConvertError> ProbeRecording(const std::string& path,
                                                           const ProbeOptions& options) {
  if (auto ok = CheckRecording(path); !ok) return std::unexpected(ok.error());
  if (options.depth == ProbeDepth::kWhole) {
    // The facts of the whole recording are those of its index: the one read of it.
    std::shared_ptr<const RecordingIndex> index;
    // With a store, the index can be shared with later users; without one it lives for this call
    // alone.
    if (options.indexes) {
      auto kept = options.indexes->Get(path, options.cancel);
      if (!kept) return std::unexpected(kept.error());
      index = std::move(*kept);
    } else {
      auto read = IndexRecording(path, options.cancel, Observer(nullptr));
      if (!read) return std::unexpected(read.error());
      index = std::make_shared<const RecordingIndex>(std::move(*read));
    }
    return FactsOf(*index);
  }
  auto opened = OpenRecording(path);
  if (!opened) return std::unexpected(opened.error());
  const UniqueFd fd = std::move(*opened);
  const std::int64_t size = FileSizeOf(fd.get());

  const bool headOnly = options.depth == ProbeDepth::kHead;
  FactsSink sink(CodecFromExtension(path), headOnly);
  // The scanner checks one flag per block; ours stops it at the head's end as well as
  // when the caller cancels.
  std::atomic<bool> stop{false};
  std::optional<std::uint64_t> headAt;
  ScanOptions scan;
  // Smaller blocks let a head probe stop closer to its limit.
  scan.readBlock = headOnly ? kHeadReadBlock : scan.readBlock;
  scan.lenient = true;
  scan.cancel = &stop;
  scan.progress = [&](std::uint64_t done, std::uint64_t) {
    const bool cancelled = options.cancel != nullptr && options.cancel->load();
    // The scan's position at the first report after the head was seen. If that is 512 KiB, a head
    // probe stops at 2.5 MiB at the latest report, even when no sound has turned up.
    if (sink.HeadSeen() && !headAt) headAt = done;
    if (cancelled || (headOnly && headAt && done >= *headAt + kHeadBytes)) stop.store(true);
  };

  const ScanOutcome outcome = ScanRecording(fd.get(), sink, scan);
  // The caller's own flag is asked, not the outcome: stop is also set at the head's limit, which
  // is a normal end.
  if (options.cancel != nullptr && options.cancel->load())
    return std::unexpected(ProbeError(ErrorCause::kCancelled, path));
  if (outcome.result == ScanResult::kReadFailed)
    return std::unexpected(
        ProbeError(ErrorCause::kRecordingReadFailed, path, SystemError(outcome.error)));
  if (!outcome.videoHeadSeen) return std::unexpected(ProbeError(ErrorCause::kNotRecording, path));

  const bool whole = !headOnly && outcome.result == ScanResult::kOk;
  RecordingFacts facts = sink.Facts(whole);
  // A size that could not be found out is given as 0, not turned into a huge unsigned number.
  facts.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  return facts;
}

std::optional<PreviewPicture> PreviewRecording(const std::string& path,
                                               const std::atomic<bool>* cancel) {
  if (!CheckRecording(path)) return std::nullopt;
  auto opened = OpenRecording(path);
  if (!opened) return std::nullopt;
  PreviewSink sink(CodecFromExtension(path));
  std::atomic<bool> stop{false};
  ScanOptions scan;
  scan.readBlock = kHeadReadBlock;
  scan.lenient = true;
  scan.cancel = &stop;
  scan.progress = [&](std::uint64_t done, std::uint64_t) {
    if ((cancel != nullptr && cancel->load()) || done >= kPreviewBytes) stop.store(true);
  };
  // The outcome is left aside: a picture caught before a read error or the limit can still be
  // decoded.
  ScanRecording(opened->get(), sink, scan);
  // Spares the decoding when the caller has already given up.
  if (cancel != nullptr && cancel->load()) return std::nullopt;
  return sink.Decode();
}

// A missing file, a read error and the lack of a video head all come out as false.
bool IsRecording(const std::string& path) {
  return ProbeRecording(path, {.depth = ProbeDepth::kHead, .cancel = nullptr}).has_value();
}

}  // namespace mirovex::core
