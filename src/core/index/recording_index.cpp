/*
 * Builds a RecordingIndex from one pass over a recording's bytes and answers questions about
 * times, parameter sets and file places from it. ReadIndex runs the scan with Indexer as its sink:
 * video bytes go on to the assembler, which hands finished pictures back to OnPicture, while audio
 * blocks wait until a picture tells where they belong. Finish must follow the scan, since the last
 * picture, the outstanding display times and the frame rate are settled there. The recording and
 * split-stream entry points differ in how they set up the path, identity and byte ranges before
 * they share ReadIndex.
 */
#include "core/index/recording_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>

#include "core/recording/open_recording.h"
#include "core/recording/recording_scanner.h"
#include "core/video/first_picture.h"
#include "core/video/stream_seam.h"
#include "core/video/video_timing.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mirovex::core {
namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20;
constexpr std::int64_t kUsPerSecond = 1'000'000;

// The scan's sink: cuts pictures as the copy will, reads where a decoder can start and
// when each picture is shown, and notes where every audio block lies.
class Indexer final : public ScanSink, public PictureSink {
 public:
  // `seams`: where each file after the first begins among the bytes, for a stream read
  // from several files.
  // `tap` hears each audio block kept.
  Indexer(RecordingIndex& index, const Observer& observer, std::vector<std::uint64_t> seams = {},
          const AudioTap* tap = nullptr)
      : index_(index),
        observer_(observer),
        tap_(tap),
        assembler_(*this, CodecFromExtension(index.path)),
        seams_(std::move(seams)) {}

  bool OnVideoHead(int fps) override {
    // Zero means no usable rate yet, so a later head can still fill it in, but one rate found is
    // not replaced by another.
    if (index_.headFps == 0) index_.headFps = UsableFrameRate(fps);
    return true;
  }
  // The last byte of the first run stands at the head's offset, so offset + size - 1 finds the
  // head and kVideoHeadSize steps over it. A run of 11 bytes at offset 0 puts the head at 10 and
  // videoStart at 10 + kVideoHeadSize.
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
               std::span<const std::uint32_t> startCodes) override {
    // The first run ends with the head's stand-in byte, at the head's offset.
    if (!sawVideo_) index_.videoStart = offset + bytes.size() - 1 + kVideoHeadSize;
    sawVideo_ = true;
    return assembler_.Append(bytes, offset, startCodes);
  }
  void OnBadAudioHead(std::uint64_t offset, std::size_t length) override {
    // Its 00 00 01 then starts a NAL unit the assembler finds damaged: the same spot.
    if (badHeads_.size() == kBadHeadsKept) badHeads_.pop_front();
    // Kept as the place the assembler will name, just past the three start code bytes: a bad head
    // at 100 is remembered as 103. OnDamage looks it up there, so this must be the same offset it
    // is told.
    badHeads_.push_back(offset + 3);
    Damaged({offset, DamageKind::kBadAudioHead, length, 0});
  }
  void OnDamage(VideoDamage kind, std::uint64_t offset) override {
    switch (kind) {
      case VideoDamage::kJunkBeforeStream:
        return Damaged({offset, DamageKind::kJunkBeforeStream});
      case VideoDamage::kBadNalUnit:
        // Already noted as kBadAudioHead; a second entry would count one spot twice.
        if (std::find(badHeads_.begin(), badHeads_.end(), offset) != badHeads_.end()) return;
        return Damaged({offset, DamageKind::kBadNalUnit});
      case VideoDamage::kBadParameterSet:
        return Damaged({offset, DamageKind::kBadParameterSet});
      case VideoDamage::kPictureWithoutSlice:
        return Damaged({offset, DamageKind::kPictureWithoutSlice});
      case VideoDamage::kZeroRun:
        return Damaged({offset, DamageKind::kZeroRun});
      case VideoDamage::kOversizedPicture:
        return Damaged({offset, DamageKind::kOversizedPicture});
      // Padding goes into a field of its own and not into the damage list, so it does not count as
      // a damaged spot.
      case VideoDamage::kZeroPadding:
        index_.zeroPaddingFrom = offset;
        observer_.OnDiagnostic("zero padding from byte " + std::to_string(offset) +
                               " to the end, left out");
        return;
    }
  }
  bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) override {
    if (alaw.empty()) return true;
    // The 0 is a placeholder for picturesBefore: the block's place is known only when the next
    // picture comes out of the assembler, or in Finish.
    index_.audio.push_back({at.offset, 0, static_cast<std::uint32_t>(alaw.size())});
    unplaced_.push_back({index_.audio.size() - 1, at.videoBytesBefore});
    // Both tests are needed: the pointer is null for a split stream, and IndexRecording passes the
    // address of a function that is empty by default.
    if (tap_ && *tap_) (*tap_)(at.offset, alaw);
    return true;
  }

  // Takes pictures in decoding order. Until a start is found they are recorded as skipped; from
  // then on each also goes to timing_, and its display time may arrive several pictures later.
  bool OnPicture(const Picture& picture) override {
    // The blocks before the picture's first byte follow the pictures before it.
    while (!unplaced_.empty() && unplaced_.front().videoBytesBefore <= picture.streamOffset) {
      // picture.number counts the pictures before this one. For picture 5 starting at stream byte
      // 4000, a block with 4000 video bytes before it gets 5; a block with 4001 stays queued for
      // the next picture.
      index_.audio[unplaced_.front().block].picturesBefore = Count(picture.number);
      unplaced_.pop_front();
    }
    IndexedPicture entry{picture.origin, IndexedPicture::kNotShown, 0};
    // A StreamStart serves one codec, so it is made anew when the assembler's codec differs from
    // its own, as when start_ still holds kUnknown.
    if (start_.codec() != assembler_.codec()) start_ = StreamStart(assembler_.codec());
    if (!seams_.empty()) JudgeSeams(picture);
    // A decoder starts here only with every parameter set the MP4's configuration needs.
    if (start_.Opens(picture.data) && assembler_.parameterSetsComplete())
      entry.flags |= IndexedPicture::kRandomAccess;
    if (picture.key) entry.flags |= IndexedPicture::kKey;
    const std::size_t number = index_.pictures.size();
    // A null timing_ doubles as the mark that no start has been found; Open sets it once, and this
    // branch is not entered again.
    if (!timing_) {
      // The MP4 starts with a clean picture: one the decoder shows only by making up
      // what it could not read is left out, as the pictures before it are.
      if (entry.randomAccess() && !DecodesClean(picture)) {
        // Clearing the flag sends the picture into the skipping branch below and keeps readers of
        // the index from starting at it.
        entry.flags &= ~IndexedPicture::kRandomAccess;
        ++unclean_;
        observer_.OnDiagnostic("the picture at byte " + std::to_string(picture.origin) +
                               " decodes only with errors: the video starts at the next "
                               "picture that decodes cleanly");
      }
      // Skipped pictures still take a place in the index, so picture numbers stay those of the
      // recording. They do not reach timing_, so their pts stays kNotShown.
      if (!entry.randomAccess()) {
        if (skipped_ == 0) skippedFrom_ = picture.origin;
        skippedTo_ = picture.originEnd;
        ++skipped_;
        index_.pictures.push_back(entry);
        return true;
      }
      Open(number);
    }
    // Called before the picture is added, so that the sets are recorded as holding from this
    // picture on.
    NoteSets(number);
    index_.pictures.push_back(entry);
    // False means the picture will not be shown: it is not queued in pushed_ and keeps kNotShown.
    // Queuing it would shift the times of the pictures after it by one.
    if (timing_->Push(picture))
      pushed_.push_back(number);
    else if (timed_ == 0)
      // Leading pictures of the first, left out: they would have been shown before it.
      ++frameOffset_;
    PullTimes();
    return true;
  }

  // The order matters. The assembler may still deliver a last picture, which can even be the first
  // start; then timing_ gives up the times it held back; the rate comes last, since it weighs the
  // number of pictures against the length of the sound.
  bool Finish() {
    if (!assembler_.Finish()) return false;
    if (timing_) {
      timing_->Finish();
      PullTimes();
      index_.orderFallbacks = timing_->fallbacks();
    }
    // No later picture will claim these blocks, so they follow all pictures of the recording.
    for (const Unplaced& block : unplaced_)
      index_.audio[block.block].picturesBefore = Count(index_.pictures.size());
    unplaced_.clear();
    index_.codec = assembler_.codec();
    index_.frameBase = FrameBase();
    return true;
  }

  // Pictures a decoder could start from, but none that decodes cleanly.
  bool NoCleanStart() const { return !timing_ && unclean_ > 0; }

  // Whether the recording has what an MP4 needs: a picture to start from and its sets.
  std::optional<ErrorDetail> Unusable() const {
    // With no start found, skipped pictures tell a stream that cannot be entered from one that
    // holds no picture at all.
    if (!timing_) return skipped_ > 0 ? ErrorDetail::kNoStartablePicture : ErrorDetail::kNoPicture;
    if (!assembler_.parameterSetsComplete()) return ErrorDetail::kNoParameterSets;
    return std::nullopt;
  }

 private:
  // The block is kept by its index in the audio list, not by address, because the list moves as it
  // grows.
  struct Unplaced {
    std::size_t block;
    std::uint64_t videoBytesBefore;
  };

  // The first picture of each later file tells whether it follows on from the file
  // before; a picture cut by the seam is the file before's, put back together.
  void JudgeSeams(const Picture& picture) {
    if (!seam_) seam_.emplace(assembler_.codec());
    // Goes by where the picture begins: one that starts before the seam and ends after it is not
    // judged. It is a loop because one picture may be the first past several seams, when a file
    // begins no picture of its own.
    for (; nextSeam_ < seams_.size() && picture.origin >= seams_[nextSeam_]; ++nextSeam_)
      if (!seam_->Continues(picture.data)) index_.breaks.push_back(nextSeam_ + 1);
    // Pushed after the judging, so that Continues compares the picture with those before it and
    // not with itself.
    seam_->Push(picture.data);
  }

  // Stops at UINT32_MAX instead of wrapping round to a small number.
  static std::uint32_t Count(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
  }

  void Damaged(const IndexedDamage& damage) {
    // Told by the front ends from ConvertSummary::damage, with the spot's time.
    index_.damage.push_back(damage);
  }

  // The rate, once every head, the stream's timing and the sound are known.
  FrameTimeBase FrameBase() {
    // Needs the complete picture and audio lists, as the sound can decide between two rates that
    // disagree.
    const ChosenRate chosen = ChooseFrameRate({.headFps = index_.headFps,
                                               .frameDuration = start_.frameDuration(),
                                               .pictures = index_.pictures.size(),
                                               .soundSamples = index_.audioSamples()});
    index_.clock = chosen.source;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", chosen.fps());
    switch (chosen.source) {
      case ClockSource::kVideoHead:
        if (chosen.bySound)
          observer_.OnDiagnostic("the video head's frame rate (" + std::string(rate) +
                                 " fps) and the stream's own timing disagree: the head's "
                                 "makes the pictures last as long as the sound");
        break;
      // Says nothing when the stream confirms the head: a base of 1/25 with a head of 25 is
      // silent, while 1001/30000 with a head of 30 is reported unless the sound made the choice.
      case ClockSource::kStreamTiming:
        if (index_.headFps == 0)
          observer_.OnDiagnostic(
              "the video head gives no frame rate (0): the stream's own timing gives " +
              std::string(rate) + " fps");
        else if (chosen.bySound)
          observer_.OnDiagnostic("the video head says " + std::to_string(index_.headFps) +
                                 " fps, the stream's own timing " + rate +
                                 " fps: the stream's makes the pictures last as long as the "
                                 "sound");
        else if (chosen.base.den != index_.headFps || chosen.base.num != 1)
          observer_.OnDiagnostic("the video head says " + std::to_string(index_.headFps) +
                                 " fps, the stream's own timing " + rate +
                                 " fps more finely: the pictures are timed by the stream");
        break;
      case ClockSource::kFallback:
        observer_.OnDiagnostic("neither the video head (0) nor the stream gives a frame rate: " +
                               std::string(rate) + " fps");
        break;
    }
    return chosen.base;
  }

  // The first picture a decoder can start from: the clock is settled, and the pictures
  // left out before it are one damaged spot.
  void Open(std::size_t number) {
    index_.firstRandomAccess = number;
    index_.format = start_.format();
    // Times in frames: the rate they are told in is chosen once the whole recording is
    // read (FrameBase), a later head and the sound's length included.
    timing_ = MakePictureOrderTiming(assembler_.codec(), FrameTimeBase{1, 1, 1});
    // The sets came with or before pictures that timing_ was not given, so it gets them here,
    // before its first Push.
    timing_->AddParameterSets(assembler_.parameterSets());
    // The skipped pictures count as one frame each, which keeps the first shown picture at its
    // place on the recording's own clock.
    frameOffset_ = static_cast<std::int64_t>(skipped_);
    // The spot runs from the first skipped picture's first byte to the last one's end.
    if (skipped_ > 0)
      Damaged({skippedFrom_, DamageKind::kBeforeFirstRandomAccess, skipped_, skippedTo_});
  }

  // Does a real decode, which is costly; OnPicture asks for it only while no start has been found.
  bool DecodesClean(const Picture& picture) const {
    return DecodeFirstPicture(assembler_.codec(), assembler_.parameterSets(), picture.data,
                              index_.path)
        .has_value();
  }

  void NoteSets(std::size_t number) {
    const std::vector<std::uint8_t>& sets = assembler_.parameterSets();
    // Compared with the latest entry only, so sets that change from A to B and back make three
    // entries. Picture numbers only grow, which keeps the list sorted by `from` for the search in
    // SetsAt.
    if (!index_.sets.empty() && index_.sets.back().annexB == sets) return;
    index_.sets.push_back({number, sets});
  }

  void PullTimes() {
    while (std::optional<PacketTimes> times = timing_->Pop()) {
      // Guards front() against an empty queue, should a time come that no queued picture is
      // waiting for.
      if (pushed_.empty()) break;
      // Times come back in the order the pictures were pushed. With 3 pictures skipped and 2
      // leading ones dropped, frameOffset_ is 5, and a time of 0 with a duration of 1 becomes 5.
      index_.pictures[pushed_.front()].pts = times->pts + frameOffset_ * times->duration;
      pushed_.pop_front();
      ++timed_;
    }
  }

  // The caller's index, filled in place: it must outlive the Indexer.
  RecordingIndex& index_;
  const Observer& observer_;
  const AudioTap* tap_;
  AccessUnitAssembler assembler_;
  StreamStart start_{VideoCodec::kUnknown};
  std::unique_ptr<VideoTiming> timing_;
  // Numbers of the pictures accepted by timing_ whose times have not come back yet, oldest first.
  std::deque<std::size_t> pushed_;
  std::int64_t timed_ = 0;
  // Grows only while timed_ is 0, so one recording's times are all moved by the same amount.
  std::int64_t frameOffset_ = 0;
  std::uint64_t skipped_ = 0;
  std::uint64_t unclean_ = 0;  // of the skipped, pictures a decoder could start from
  std::uint64_t skippedFrom_ = 0;
  std::uint64_t skippedTo_ = 0;
  std::deque<Unplaced> unplaced_;
  bool sawVideo_ = false;
  // Bounds the search in OnDamage; the oldest head is forgotten when a ninth comes.
  static constexpr std::size_t kBadHeadsKept = 8;
  std::deque<std::uint64_t> badHeads_;
  std::vector<std::uint64_t> seams_;
  std::size_t nextSeam_ = 0;
  std::optional<StreamSeam> seam_;
};

}  // namespace

void ReportIndex(const RecordingIndex& index, const Observer& observer) {
  if (index.orderFallbacks > 0)
    observer.OnDiagnostic(std::to_string(index.orderFallbacks) +
                          " picture(s) with an unreadable order are shown where they are decoded");
  // Without a start no picture has a time, and counting them as left out would mislead.
  if (!index.firstRandomAccess) return;
  std::uint64_t leftOut = 0;
  // Starts at the first random access, since the pictures before it are already told as one
  // damaged spot.
  for (std::size_t i = *index.firstRandomAccess; i < index.pictures.size(); ++i)
    leftOut += index.pictures[i].shown() ? 0 : 1;
  if (leftOut > 0)
    observer.OnDiagnostic(std::to_string(leftOut) +
                          " picture(s) that need pictures from before the recording's start "
                          "are left out");
}

// Joins seconds and nanoseconds into one number, so 2 s and 5 ns become 2000000005 and two writes
// within one second can still be told apart.
FileIdentity IdentityOf(const struct stat& st) {
  constexpr std::int64_t kNsPerSecond = 1'000'000'000;
  return {.device = static_cast<std::uint64_t>(st.st_dev),
          .inode = static_cast<std::uint64_t>(st.st_ino),
          .size = static_cast<std::uint64_t>(st.st_size),
          .modified = st.st_mtim.tv_sec * kNsPerSecond + st.st_mtim.tv_nsec,
          .changed = st.st_ctim.tv_sec * kNsPerSecond + st.st_ctim.tv_nsec};
}

// A base of 1001/30000 with one tick a frame is 29.97, which gives 30. Rates below one still give
// 1, so the result can be divided by.
int RecordingIndex::TimelineFps() const {
  const double fps = static_cast<double>(frameBase.den) /
                     (static_cast<double>(frameBase.num) * frameBase.ticksPerFrame);
  return std::max(1, static_cast<int>(std::lround(fps)));
}

// Multiplies in 128 bits, as ticks times a million can pass 64 bits.
std::int64_t RecordingIndex::TicksToUs(std::int64_t ticks) const {
  const __int128 us = static_cast<__int128>(ticks) * frameBase.num * kUsPerSecond;
  __int128 q = us / frameBase.den;
  // Division cuts towards zero, so a negative remainder needs one step down: at 1/30 s a tick,
  // tick -1 is -33333.3 and becomes -33334.
  if (us % frameBase.den != 0 && us < 0) --q;
  return static_cast<std::int64_t>(q);
}

// Undoes TicksToUs: at 1/30 s a tick, tick 1 is told as 33333, though it starts a third of a
// microsecond later. Here 33334 * 30 / 1000000 rounds up to 2, less one is tick 1, while 33332
// gives tick 0.
std::int64_t RecordingIndex::UsToTicks(std::int64_t us) const {
  // The tick holding the whole microsecond `us`: the largest whose start lies before us + 1.
  const __int128 num = (static_cast<__int128>(us) + 1) * frameBase.den;
  const __int128 den = static_cast<__int128>(kUsPerSecond) * frameBase.num;
  __int128 q = num / den;
  // Rounds up. A negative quotient is already rounded up by the division, so it is left alone.
  if (num % den != 0 && num > 0) ++q;
  return static_cast<std::int64_t>(q) - 1;
}

std::int64_t RecordingIndex::EndTicks() const {
  std::int64_t end = 0;
  // Looks at all pictures because they lie in decoding order: the last in the list need not be the
  // last shown.
  for (const IndexedPicture& picture : pictures)
    if (picture.shown()) end = std::max(end, picture.pts + frameTicks());
  return end;
}

// The entry before the first one that starts later is in force. With entries from 4 and 90,
// picture 89 gets the first, 90 the second, and 3 gets null. The pointer goes into `sets` and
// holds only while that list is unchanged.
const std::vector<std::uint8_t>* RecordingIndex::SetsAt(std::uint64_t number) const {
  const auto after =
      std::upper_bound(sets.begin(), sets.end(), number,
                       [](std::uint64_t n, const IndexedSets& s) { return n < s.from; });
  if (after == sets.begin()) return nullptr;
  return &std::prev(after)->annexB;
}

// The Place returned refers to a path inside this index and must not outlive it.
RecordingIndex::Place RecordingIndex::Locate(std::uint64_t offset) const {
  if (pieces.empty()) return {path, offset};
  const auto after =
      std::upper_bound(pieces.begin(), pieces.end(), offset,
                       [](std::uint64_t at, const IndexedPiece& piece) { return at < piece.base; });
  // Pieces are sorted by base. With a piece at base 1000 taken from byte 40 of its file, offset
  // 1010 lies at byte 50 there. The min keeps an offset before the first piece from wrapping below
  // zero.
  const IndexedPiece& piece = after == pieces.begin() ? pieces.front() : *std::prev(after);
  return {piece.path, piece.from + (offset - std::min(offset, piece.base))};
}

std::uint64_t RecordingIndex::audioSamples() const {
  std::uint64_t samples = 0;
  for (const IndexedAudio& block : audio) samples += block.samples;
  return samples;
}

ScanOptions IndexReadOptions(const std::atomic<bool>* cancel, const Observer& observer) {
  ScanOptions options;
  options.readBlock = kReadBlock;
  options.cancel = cancel;
  options.lenient = true;  // damage costs only its spot
  // Holds the observer by reference, so the options must not be used after it is gone.
  options.progress = [&observer](std::uint64_t done, std::uint64_t total) {
    observer.OnProgress(done, total);
  };
  return options;
}

namespace {

// The read of `bytes` into `index` (its path, identity and pieces set).
std::expected<RecordingIndex, ConvertError> ReadIndex(RecordingIndex index, RecordingBytes& bytes,
                                                      std::vector<std::uint64_t> seams,
                                                      const std::atomic<bool>* cancel,
                                                      const Observer& observer,
                                                      const AudioTap* tap = nullptr) {
  const std::string path = index.path;
  Indexer indexer(index, observer, std::move(seams), tap);
  const ScanOptions options = IndexReadOptions(cancel, observer);
  const ScanOutcome outcome = ScanRecording(bytes, indexer, options);
  // Asked before the scan's result, so that a stopped read is told as cancelled and not as a
  // failed one.
  if (Cancelled(cancel))
    return std::unexpected(
        ConvertError{ErrorStage::kRecording, ErrorCause::kCancelled, {}, path, {}});
  if (outcome.result != ScanResult::kOk) return std::unexpected(ScanError(outcome, path));
  if (!outcome.videoHeadSeen)
    return std::unexpected(ConvertError{ErrorStage::kRecording,
                                        ErrorCause::kNotRecording,
                                        LibavError(AVERROR_INVALIDDATA),
                                        path,
                                        {}});
  // Must come before the checks below: the only picture to start from may be the last, delivered
  // just here.
  indexer.Finish();
  index.sizeAtStart = outcome.sizeAtStart;
  index.bytesIndexed = outcome.bytesScanned;
  index.shrank = outcome.shrank;
  // Getting shorter is no failure: what was read is kept, and the flag tells users of the index.
  if (outcome.shrank)
    observer.OnDiagnostic("the recording got shorter while it was read (" +
                          std::to_string(outcome.sizeAtStart) + " bytes at the start, " +
                          std::to_string(outcome.bytesScanned) +
                          " read): the MP4 holds what was read");
  // Asked before Unusable, which would call the same recording one without a startable picture and
  // hide that decoding failed.
  if (indexer.NoCleanStart())
    return std::unexpected(ConvertError{ErrorStage::kRecording, ErrorCause::kPictureUndecodable,
                                        LibavError(AVERROR_INVALIDDATA), path,
                                        ErrorDetail::kNoCleanPicture});
  if (std::optional<ErrorDetail> why = indexer.Unusable())
    return std::unexpected(ConvertError{ErrorStage::kRecording, ErrorCause::kNoUsableVideo,
                                        LibavError(AVERROR_INVALIDDATA), path, *why});
  // Gives back the spare room left by growing, as an index may be kept long after its read.
  index.pictures.shrink_to_fit();
  index.audio.shrink_to_fit();
  return index;
}

}  // namespace

std::expected<RecordingIndex, ConvertError> IndexRecording(int fd, const std::string& path,
                                                           const std::atomic<bool>* cancel,
                                                           const Observer& observer, bool report,
                                                           const AudioTap& tap) {
  RecordingIndex index;
  index.path = path;
  // Taken before the first byte is read, so a write during the read leaves the index with an
  // identity the file no longer has. When fstat fails the identity stays at zeros and the read
  // goes on.
  if (struct stat st{}; ::fstat(fd, &st) == 0) index.identity = IdentityOf(st);
  // The copy reads the recording again right after: keep it in the page cache.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  RecordingBytes bytes(fd);
  auto read = ReadIndex(std::move(index), bytes, {}, cancel, observer, &tap);
  if (read && report) ReportIndex(*read, observer);
  return read;
}

// `files` must not be empty, and `fds` must hold an open descriptor for each file in the same
// order. The first file lends its path and identity to the whole, and errors name that path.
std::expected<RecordingIndex, ConvertError> IndexSplitStream(
    const std::vector<const RecordingIndex*>& files, const std::vector<int>& fds,
    const std::atomic<bool>* cancel, const Observer& observer) {
  RecordingIndex index;
  index.path = files.front()->path;
  index.identity = files.front()->identity;
  std::vector<BytesPiece> pieces;
  std::vector<std::uint64_t> seams;
  std::uint64_t base = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const RecordingIndex& file = *files[i];
    // The first file as it is; every later one from just after its video head.
    const std::uint64_t from = i == 0 ? 0 : std::min(file.videoStart, file.bytesIndexed);
    // Sizes go by the bytes indexed. If the first file has 1000 and the second has 500 with its
    // video from byte 40, the second gives 460 bytes at base 1000, and a third starts at 1460. The
    // min above keeps this from going below zero.
    const std::uint64_t size = file.bytesIndexed - from;
    if (i > 0) seams.push_back(base);
    // Two lists of the same ranges: this one stays in the index for Locate, the other carries the
    // descriptors for the read.
    index.pieces.push_back({file.path, file.identity, from, base, size});
    pieces.push_back({fds[i], from, size});
    base += size;
  }
  RecordingBytes bytes(std::move(pieces));
  return ReadIndex(std::move(index), bytes, std::move(seams), cancel, observer);
}

std::expected<RecordingIndex, ConvertError> IndexRecording(const std::string& path,
                                                           const std::atomic<bool>* cancel,
                                                           const Observer& observer, bool report,
                                                           const AudioTap& tap) {
  struct stat st {};
  if (auto ok = StatRecording(path, st); !ok) return std::unexpected(ok.error());
  // Held in a local until the read returns, so the descriptor stays open throughout.
  auto fd = OpenRecording(path);
  if (!fd) return std::unexpected(fd.error());
  return IndexRecording(fd->get(), path, cancel, observer, report, tap);
}

}  // namespace mirovex::core
