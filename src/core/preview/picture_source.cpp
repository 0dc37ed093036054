/*
 * Turns a time in a recording into a decoded RGB24 picture, and such a picture into PNG bytes.
 * Open() pairs the recording's index with an open file, and the constructor derives the sorted
 * time lists from that index. PictureAt() finds the wanted picture and the random-access picture
 * to start from, feeds libavcodec with bytes read at the indexed offsets until the frame comes
 * out, then converts it. The decoder and its position are kept between calls, so a step forward
 * can go on while a step back restarts; calls on one object must not overlap.
 */
#include "core/preview/picture_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/libav_owners.h"
#include "core/recording/open_recording.h"
#include "core/recording/recording_scanner.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace mirovex::core {
namespace {

// Two threads decode a step in about half the time. Under ThreadSanitizer one: the
// decoder's threads hand frames over in libavcodec's own code, which Debian does not
// build instrumented, so every hand-over would look like a race.
#if defined(__SANITIZE_THREAD__)
constexpr int kDecoderThreads = 1;
#else
constexpr int kDecoderThreads = 2;
#endif

struct SwsFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

ConvertError Failure(ErrorCause cause, int averror, const std::string& path) {
  return {ErrorStage::kRecording, cause, LibavError(averror), path, {}};
}

}  // namespace

// What PictureAt() keeps from one call to the next. The context stays null until the first call
// needs it; SIZE_MAX in the two positions means nothing has been started yet.
struct PictureSource::Decoder {
  UniqueFd fd;
  av::CodecContext context;
  av::Packet packet{av_packet_alloc()};
  av::Frame frame{av_frame_alloc()};
  std::unique_ptr<SwsContext, SwsFree> scaler;
  std::size_t start = SIZE_MAX;  // the random-access picture decoding began at
  std::size_t next = SIZE_MAX;   // the next picture to hand the decoder
  // Time of the last frame received, in index ticks. INT64_MIN after a restart, so that it lies
  // below the time sought.
  std::int64_t lastOut = INT64_MIN;
  // Set once the decoder has been told that no more input comes; it then takes no packet until it
  // is flushed.
  bool drained = false;
  std::vector<std::uint8_t> bytes;
};

PictureSource::PictureSource(std::shared_ptr<const RecordingIndex> index,
                             std::unique_ptr<Decoder> decoder)
    : index_(std::move(index)), decoder_(std::move(decoder)) {
  for (const IndexedPicture& picture : index_->pictures) {
    if (!picture.shown()) continue;
    times_.push_back(index_->TicksToUs(picture.pts));
    if (picture.randomAccess()) randomAccess_.push_back(times_.back());
  }
  // The index lists pictures in decode order, which differs from the order shown when pictures are
  // reordered, hence the sort. std::unique drops only neighbours, so it must come after it.
  std::sort(times_.begin(), times_.end());
  times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
  std::sort(randomAccess_.begin(), randomAccess_.end());
  durationUs_ = index_->TicksToUs(index_->EndTicks());
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// Decoder.
PictureSource::PictureSource(PictureSource&&) noexcept = default;
PictureSource& PictureSource::operator=(PictureSource&&) noexcept = default;
PictureSource::~PictureSource() = default;

std::expected<PictureSource, ConvertError> PictureSource::Open(const std::string& recording,
                                                               IndexStore* indexes,
                                                               const std::atomic<bool>* cancel) {
  struct stat st {};
  if (auto ok = StatRecording(recording, st); !ok) return std::unexpected(ok.error());
  std::shared_ptr<const RecordingIndex> index;
  if (indexes) {
    auto kept = indexes->Get(recording, st, cancel, Observer(nullptr));
    if (!kept) return std::unexpected(kept.error());
    index = std::move(*kept);
  } else {
    auto read = IndexRecording(recording, cancel, Observer(nullptr));
    if (!read) return std::unexpected(read.error());
    index = std::make_shared<const RecordingIndex>(std::move(*read));
  }
  return Open(recording, std::move(index));
}

std::expected<PictureSource, ConvertError> PictureSource::Open(
    const std::string& recording, std::shared_ptr<const RecordingIndex> index) {
  auto decoder = std::make_unique<Decoder>();
  auto fd = OpenRecording(recording);
  if (!fd) return std::unexpected(fd.error());
  decoder->fd = std::move(*fd);
  if (!decoder->packet || !decoder->frame)
    return std::unexpected(Failure(ErrorCause::kPictureUndecodable, AVERROR(ENOMEM), recording));
  return PictureSource(std::move(index), std::move(decoder));
}

std::expected<PreviewFrame, ConvertError> PictureSource::PictureAt(
    std::int64_t timeUs, const std::atomic<bool>* cancel) {
  const RecordingIndex& index = *index_;
  const std::vector<IndexedPicture>& pictures = index.pictures;
  Decoder& d = *decoder_;
  // The picture shown then: the latest to start at or before it, else the first.
  const std::int64_t ticks = index.UsToTicks(std::max<std::int64_t>(timeUs, 0));
  // With pictures at ticks 100, 200 and 300, tick 250 gives target 200, while tick 50 leaves
  // target at INT64_MIN and so falls back to first, 100.
  std::int64_t target = INT64_MIN, first = INT64_MAX;
  for (const IndexedPicture& picture : pictures) {
    if (!picture.shown()) continue;
    first = std::min(first, picture.pts);
    if (picture.pts <= ticks) target = std::max(target, picture.pts);
  }
  if (target == INT64_MIN) target = first;
  // The last random-access picture shown no later, in decode order.
  std::size_t start = *index.firstRandomAccess;
  // The index must have a first random-access picture, as it is dereferenced unchecked. The last
  // match wins, so the fewest pictures are decoded on the way to the target.
  for (std::size_t i = start; i < pictures.size(); ++i)
    if (pictures[i].randomAccess() && pictures[i].shown() && pictures[i].pts <= target) start = i;

  // Decoding goes on from where it is when that comes to the picture sooner.
  const bool goOn = d.context && !d.drained && d.lastOut < target && d.next != SIZE_MAX &&
                    d.next > start && d.start <= start;
  // Frames come out in ascending time, so a target at or before lastOut needs a restart. With
  // start 50, a decoder whose next is 60 goes on; one whose next is 40 restarts, which skips 40 to
  // 49. The second test spares a restart when the decoder already stands at start with nothing
  // sent, as after a call cancelled early.
  if (!goOn && !(d.context && d.start == start && d.next == start)) {
    if (d.context) {
      // The decoder is kept, its threads and buffers too: only what it holds is dropped.
      avcodec_flush_buffers(d.context.get());
    } else {
      const AVCodec* codec = avcodec_find_decoder(
          index.codec == VideoCodec::kH265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
      if (!codec)
        return std::unexpected(
            Failure(ErrorCause::kPictureUndecodable, AVERROR_DECODER_NOT_FOUND, index.path));
      d.context.reset(avcodec_alloc_context3(codec));
      if (!d.context)
        return std::unexpected(
            Failure(ErrorCause::kPictureUndecodable, AVERROR(ENOMEM), index.path));
      d.context->thread_count = kDecoderThreads;
      // The start is chosen by randomAccess(), not by key(), so frames the decoder would hold back
      // for want of a keyframe are asked for too.
      d.context->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
      if (const int ret = avcodec_open2(d.context.get(), codec, nullptr); ret < 0) {
        // A non-null context means an opened one to the next call, so one that failed to open must
        // not stay.
        d.context.reset();
        return std::unexpected(Failure(ErrorCause::kPictureUndecodable, ret, index.path));
      }
    }
    d.start = start;
    d.next = start;
    d.lastOut = INT64_MIN;
    d.drained = false;
  }

  // After a restart next equals start, and the parameter sets have to go ahead of the first
  // picture. When decoding goes on, next is already past start and the decoder has them.
  bool setsSent = d.next != d.start;
  for (;;) {
    if (Cancelled(cancel))
      return std::unexpected(
          ConvertError{ErrorStage::kRecording, ErrorCause::kCancelled, {}, index.path, {}});
    // Output is taken before input is given: once this returns EAGAIN, the decoder is ready to
    // accept a packet.
    const int got = avcodec_receive_frame(d.context.get(), d.frame.get());
    if (got == 0) {
      const std::int64_t pts = d.frame->pts;
      d.lastOut = pts;
      // Not a test for equality: if the target itself gives no frame, the next later one is
      // returned instead of running on to the end.
      if (pts >= target) break;
      continue;
    }
    // The end of the stream here means that no frame at or after the target came out, so it is
    // reported as invalid data.
    if (got != AVERROR(EAGAIN))
      return std::unexpected(Failure(ErrorCause::kPictureUndecodable,
                                     got == AVERROR_EOF ? AVERROR_INVALIDDATA : got, index.path));
    // The next picture shown, in decode order, from its bytes in the recording.
    while (d.next < pictures.size() && !pictures[d.next].shown()) ++d.next;
    if (d.next >= pictures.size()) {
      if (d.drained)
        return std::unexpected(
            Failure(ErrorCause::kPictureUndecodable, AVERROR_INVALIDDATA, index.path));
      // An empty packet makes the decoder give out the frames it still holds for reordering. The
      // flag makes the next call flush first, and keeps this loop from draining twice.
      d.drained = true;
      avcodec_send_packet(d.context.get(), nullptr);
      continue;
    }
    const IndexedPicture& picture = pictures[d.next];
    // This amounts to the larger of origin and videoStart: with videoStart 40, origin 0 reads from
    // 40 and origin 500 from 500.
    const std::uint64_t from =
        std::max(picture.origin, picture.origin < index.videoStart ? index.videoStart : 0);
    // A picture runs up to the origin of the next one in decode order, shown or not; the last runs
    // to the end of what was indexed.
    const std::uint64_t end =
        d.next + 1 < pictures.size() ? pictures[d.next + 1].origin : index.bytesIndexed;
    d.bytes.clear();
    if (!setsSent) {
      if (const std::vector<std::uint8_t>* sets = index.SetsAt(d.next))
        d.bytes.assign(sets->begin(), sets->end());
      setsSent = true;
    }
    // The picture's bytes, less the audio blocks woven into them.
    auto block =
        std::lower_bound(index.audio.begin(), index.audio.end(), from,
                         [](const IndexedAudio& a, std::uint64_t at) { return a.origin < at; });
    // An audio block's origin is that of its samples, with its head just before. For bytes 1000 to
    // 2000 and a block whose head starts at 1200, the first round reads 1000 to 1200, and the
    // second goes on after the block's samples.
    for (std::uint64_t at = from; at < end;) {
      std::uint64_t stop = end;
      std::uint64_t resume = end;
      if (block != index.audio.end() && block->origin - kAudioHeadSize < end) {
        // If the range begins inside an audio head, the head's start lies before at; the maximum
        // makes this an empty read, and the block is still skipped.
        stop = std::max(at, block->origin - kAudioHeadSize);
        resume = block->origin + block->samples;
        ++block;
      }
      const std::size_t old = d.bytes.size();
      d.bytes.resize(old + (stop - at));
      const ssize_t read =
          ::pread(d.fd.get(), d.bytes.data() + old, stop - at, static_cast<off_t>(at));
      // A short read counts as a failure too. It sets no errno, so EIO stands in for one.
      if (read != static_cast<ssize_t>(stop - at))
        return std::unexpected(ConvertError{ErrorStage::kRecording,
                                            RecordingCause(read < 0 ? errno : EIO),
                                            SystemError(read < 0 ? errno : EIO),
                                            index.path,
                                            {}});
      at = std::max(resume, stop);
    }
    // Moved on only after the bytes are read, so a failed read leaves next at this picture.
    ++d.next;
    // A packet's size is an int and needs room for padding, so a picture too large for that is
    // passed over.
    if (d.bytes.size() > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) continue;
    av_packet_unref(d.packet.get());
    // Allocates the padding libavcodec requires after the data, which the plain byte vector does
    // not have.
    if (const int ret = av_new_packet(d.packet.get(), static_cast<int>(d.bytes.size())); ret < 0)
      return std::unexpected(Failure(ErrorCause::kPictureUndecodable, ret, index.path));
    std::memcpy(d.packet->data, d.bytes.data(), d.bytes.size());
    // Index ticks go in and come back on the decoded frame, which is what makes its pts comparable
    // with target.
    d.packet->pts = picture.pts;
    if (picture.key()) d.packet->flags |= AV_PKT_FLAG_KEY;
    // Invalid data costs just this picture: the loop goes on to the next, and other errors end the
    // call.
    if (const int ret = avcodec_send_packet(d.context.get(), d.packet.get());
        ret < 0 && ret != AVERROR_INVALIDDATA)
      return std::unexpected(Failure(ErrorCause::kPictureUndecodable, ret, index.path));
  }

  const AVFrame& frame = *d.frame;
  PreviewFrame out;
  out.width = frame.width;
  out.height = frame.height;
  out.timeUs = index.TicksToUs(frame.pts);
  // The difference of two converted times, not a converted length, so that start plus duration is
  // exactly the converted time one frame later, however TicksToUs rounds.
  out.durationUs = index.TicksToUs(frame.pts + index.frameTicks()) - out.timeUs;
  // sws_getCachedContext either returns the context it is given or frees it and makes another.
  // Ownership must therefore be released first, or the old one would be freed twice.
  d.scaler.reset(sws_getCachedContext(
      d.scaler.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
      frame.width, frame.height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!d.scaler || frame.width <= 0 || frame.height <= 0)
    return std::unexpected(Failure(ErrorCause::kPictureUndecodable, AVERROR(EINVAL), index.path));
  out.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
  std::uint8_t* planes[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
  int strides[4] = {frame.width * 3, 0, 0, 0};
  sws_scale(d.scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
  return out;
}

// Opens a PNG encoder for this one picture. The rgb vector must hold height rows of width*3 bytes,
// as PictureAt() fills it.
std::expected<std::vector<std::uint8_t>, int> EncodePng(const PreviewFrame& picture) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) return std::unexpected(AVERROR_ENCODER_NOT_FOUND);
  av::CodecContext context(avcodec_alloc_context3(codec));
  av::Frame frame(av_frame_alloc());
  av::Packet packet(av_packet_alloc());
  if (!context || !frame || !packet) return std::unexpected(AVERROR(ENOMEM));
  context->width = picture.width;
  context->height = picture.height;
  context->pix_fmt = AV_PIX_FMT_RGB24;
  // An encoder does not open without a time base; its value makes no difference to a single
  // picture.
  context->time_base = {1, 25};
  if (const int ret = avcodec_open2(context.get(), codec, nullptr); ret < 0)
    return std::unexpected(ret);
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = picture.width;
  frame->height = picture.height;
  // The frame borrows the caller's pixels and holds no buffer reference, so freeing it leaves the
  // vector alone.
  frame->data[0] = const_cast<std::uint8_t*>(picture.rgb.data());
  frame->linesize[0] = picture.width * 3;
  if (const int ret = avcodec_send_frame(context.get(), frame.get()); ret < 0)
    return std::unexpected(ret);
  // Ends the input, so that the encoder gives out the packet instead of asking for another frame.
  avcodec_send_frame(context.get(), nullptr);
  if (const int ret = avcodec_receive_packet(context.get(), packet.get()); ret < 0)
    return std::unexpected(ret);
  return std::vector<std::uint8_t>(packet->data, packet->data + packet->size);
}

}  // namespace mirovex::core
