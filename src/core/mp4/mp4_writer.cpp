/*
 * Writes one video stream and, if given a configuration for it, one AAC stream into an MP4 through
 * libavformat, whose output goes to a file descriptor by way of the WritePacket and Seek
 * callbacks. Open must succeed first: it sets up the streams and writes the header. Write then
 * takes packets one at a time, and Finish adds the index and flushes. The callbacks record the
 * first system error in the object, and Failed joins it to libav's code. The descriptor is not
 * closed here.
 */
#include "core/mp4/mp4_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <expected>

#include "core/audio/aac_stream.h"
#include "core/files/file_util.h"
#include "core/files/output_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace mirovex::core {
namespace {

constexpr int kIoBufferSize = 1 << 20;

// Closing a dynamic buffer frees the context but hands its memory to the caller, who has to
// release it separately.
struct DynamicBufferFree {
  void operator()(AVIOContext* io) const {
    std::uint8_t* data = nullptr;
    avio_close_dyn_buf(io, &data);
    av_free(data);
  }
};
using DynamicBuffer = std::unique_ptr<AVIOContext, DynamicBufferFree>;

// The decoder configuration (avcC or hvcC) the MP4 writer makes of Annex B parameter
// sets, taken from the sample entry of an empty MP4 it writes into memory. Given this
// instead of the sets, the writer takes packets already in length form as they are.
std::expected<std::vector<std::uint8_t>, int> SampleEntryConfig(const AVCodecParameters& video) {
  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr);
  if (ret < 0 || !raw) return std::unexpected(ret < 0 ? ret : AVERROR_UNKNOWN);
  const av::OutputFormat ctx(raw);
  AVIOContext* io = nullptr;
  if ((ret = avio_open_dyn_buf(&io)) < 0) return std::unexpected(ret);
  const DynamicBuffer memory(io);
  ctx->pb = io;
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVStream* stream = avformat_new_stream(ctx.get(), nullptr);
  if (!stream) return std::unexpected(AVERROR(ENOMEM));
  // This copies the Annex B sets as extradata, and the muxer turns them into the configuration box
  // when it writes the header.
  if ((ret = avcodec_parameters_copy(stream->codecpar, &video)) < 0) return std::unexpected(ret);
  stream->time_base = AVRational{1, 90000};
  // An empty moov is written with the header: the sample entry is there at once.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "empty_moov", 0);
  ret = avformat_write_header(ctx.get(), &options);
  av_dict_free(&options);
  if (ret < 0) return std::unexpected(ret);
  // The bytes still belong to `io`, so the configuration is copied out before this function
  // returns.
  std::uint8_t* data = nullptr;
  const int size = avio_get_dyn_buf(io, &data);
  const std::span<const std::uint8_t> file(data, static_cast<std::size_t>(std::max(size, 0)));
  const char* tag = video.codec_id == AV_CODEC_ID_HEVC ? "hvcC" : "avcC";
  // Starts at 4 because a box's size stands in the four bytes before its type. With the type at
  // 500 and a size of 45, the box begins at 496 and its content is bytes 504 to 541, the end
  // excluded: 37 bytes, the size less the 8-byte header.
  for (std::size_t at = 4; at + 4 <= file.size(); ++at) {
    if (std::memcmp(file.data() + at, tag, 4) != 0) continue;
    const std::size_t boxSize = std::size_t{file[at - 4]} << 24 | std::size_t{file[at - 3]} << 16 |
                                std::size_t{file[at - 2]} << 8 | file[at - 1];
    // An empty box is how the writer says it could not make the configuration of
    // these sets: the MP4 would not play.
    if (boxSize <= 8 || at - 4 + boxSize > file.size()) break;
    return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                     file.begin() + static_cast<std::ptrdiff_t>(at - 4 + boxSize));
  }
  // Reached both when the box was not found and when it was empty or ran past the end.
  return std::unexpected(AVERROR_INVALIDDATA);
}

}  // namespace

Mp4Writer::Mp4Writer(std::string target) : target_(std::move(target)) {}
Mp4Writer::~Mp4Writer() = default;

// Called by libavformat whenever its buffer is to be written out; it reports either the full size
// or an error, never a partial write.
int Mp4Writer::WritePacket(void* opaque, std::uint8_t* buf, int size) {
  auto* self = static_cast<Mp4Writer*>(opaque);
  // Cleared so that a failure that sets no errno is reported as EIO and not as some older error.
  errno = 0;
  if (WriteAll(self->fd_, buf, static_cast<std::size_t>(size))) return size;
  const int error = errno != 0 ? errno : EIO;
  // The first error is kept, since later failures may only be its consequences.
  if (self->writeErrno_ == 0) self->writeErrno_ = error;
  return AVERROR(error);
}

// The muxer needs to go back, for example to fill in the size of the media data. AVSEEK_SIZE asks
// for the file's size without moving, and AVSEEK_FORCE is libav's own flag, which lseek does not
// know, so it is masked out.
std::int64_t Mp4Writer::Seek(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<Mp4Writer*>(opaque);
  if (whence & AVSEEK_SIZE) return FileSizeOf(self->fd_);
  const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

std::unexpected<ConvertError> Mp4Writer::Failed(int ret) const {
  return std::unexpected(WriteError(writeErrno_, ret, target_));
}

Status Mp4Writer::Open(int fd, const std::string& path, const std::string& recording,
                       const AVCodecParameters& video, Ratio videoTimeBase,
                       std::span<const std::uint8_t> audioConfig, const Mp4Options& mp4Options) {
  // Set before anything else because the header written at the end of Open already passes through
  // the callbacks.
  fd_ = fd;
  packet_.reset(av_packet_alloc());
  if (!packet_) return Failed(AVERROR(ENOMEM));
  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str());
  if (ret < 0 || !raw) return Failed(ret < 0 ? ret : AVERROR_UNKNOWN);
  ctx_.reset(raw);

  // The buffer comes from av_malloc because libav may replace it with one of its own. Until the
  // context exists nothing owns it, hence the av_free when creating the context fails.
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!buffer) return Failed(AVERROR(ENOMEM));
  // The context keeps `this` for its callbacks, so the writer must stay at the same address while
  // it is in use.
  io_.reset(avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &WritePacket, &Seek));
  if (!io_) {
    av_free(buffer);
    return Failed(AVERROR(ENOMEM));
  }
  ctx_->pb = io_.get();
  ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // By default libavformat flushes its buffer after every packet: one write() per
  // picture. The file is only renamed into place when complete, so nothing gains
  // from that; let the buffer fill.
  ctx_->flush_packets = 0;

  AVStream* v = avformat_new_stream(ctx_.get(), nullptr);
  if (!v) return Failed(AVERROR(ENOMEM));
  if ((ret = avcodec_parameters_copy(v->codecpar, &video)) < 0) return Failed(ret);
  // Tried before the header is written, so sets that give no configuration are reported as a fault
  // of the recording and not as a failed write.
  auto config = SampleEntryConfig(video);
  if (!config)
    return std::unexpected(ConvertError{ErrorStage::kRecording, ErrorCause::kNoUsableVideo,
                                        LibavError(config.error()), recording,
                                        ErrorDetail::kSetsUnfitForMp4});
  // The copied Annex B sets give way to the finished configuration. libav requires the zeroed
  // padding after extradata, and the stream's parameters own the new block.
  av_freep(&v->codecpar->extradata);
  v->codecpar->extradata =
      static_cast<std::uint8_t*>(av_mallocz(config->size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!v->codecpar->extradata) return Failed(AVERROR(ENOMEM));
  std::memcpy(v->codecpar->extradata, config->data(), config->size());
  v->codecpar->extradata_size = static_cast<int>(config->size());
  v->time_base = AVRational{videoTimeBase.num, videoTimeBase.den};
  videoStream_ = v->index;
  // Indexed by stream number: the video is created first and the sound second, so two slots are
  // enough.
  timeBase_[videoStream_] = videoTimeBase;

  if (!audioConfig.empty()) {
    AVStream* a = avformat_new_stream(ctx_.get(), nullptr);
    if (!a) return Failed(AVERROR(ENOMEM));
    AVCodecParameters* par = a->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->profile = FF_PROFILE_AAC_LOW;
    par->sample_rate = kAacSampleRate;
    par->frame_size = kAacFrameSamples;
    av_channel_layout_default(&par->ch_layout, 1);
    par->extradata =
        static_cast<std::uint8_t*>(av_mallocz(audioConfig.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return Failed(AVERROR(ENOMEM));
    std::memcpy(par->extradata, audioConfig.data(), audioConfig.size());
    par->extradata_size = static_cast<int>(audioConfig.size());
    a->time_base = AVRational{1, kAacSampleRate};
    audioStream_ = a->index;
    timeBase_[audioStream_] = {1, kAacSampleRate};
  }

  if (mp4Options.creationTime) {
    // The muxer reads it for mvhd, tkhd and mdhd alike.
    std::tm utc{};
    // A time that cannot be converted or formatted leaves the tag out; the MP4 is written all the
    // same.
    char text[40];
    if (gmtime_r(&*mp4Options.creationTime, &utc) &&
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc) > 0)
      av_dict_set(&ctx_->metadata, "creation_time", text, 0);
  }

  AVDictionary* options = nullptr;
  if (mp4Options.faststart) av_dict_set(&options, "movflags", "+faststart", 0);
  ret = avformat_write_header(ctx_.get(), &options);
  av_dict_free(&options);
  if (ret < 0) return Failed(ret);
  return {};
}

Status Mp4Writer::Write(const Packet& packet) {
  const bool video = packet.stream == StreamKind::kVideo;
  const int stream = video ? videoStream_ : audioStream_;
  if (stream < 0) return {};
  AVPacket* pkt = packet_.get();
  // Resets the reused packet, so no field of the previous one carries over.
  av_packet_unref(pkt);
  // Not reference-counted: the writer copies what it keeps.
  pkt->data = const_cast<std::uint8_t*>(packet.data.data());
  // Pictures are capped far below this; a size that would not fit is never narrowed.
  if (packet.data.size() > static_cast<std::size_t>(INT32_MAX)) return Failed(AVERROR(EINVAL));
  pkt->size = static_cast<int>(packet.data.size());
  pkt->stream_index = stream;
  pkt->pts = packet.pts;
  pkt->dts = packet.dts;
  pkt->duration = packet.duration;
  pkt->flags = packet.key ? AV_PKT_FLAG_KEY : 0;
  pkt->pos = -1;
  // The muxer may have changed the stream's time base while writing the header, so the current one
  // is read here. From 1/1000 to 1/16000, for instance, a time of 40 becomes 640.
  av_packet_rescale_ts(pkt, AVRational{timeBase_[stream].num, timeBase_[stream].den},
                       ctx_->streams[stream]->time_base);
  // This call does not reorder packets between streams, so the caller's order is the order in the
  // file.
  const int ret = av_write_frame(ctx_.get(), pkt);
  // The bytes belong to the caller, so the kept packet must not go on pointing at them.
  pkt->data = nullptr;
  pkt->size = 0;
  if (ret < 0) return Failed(ret);
  ++(video ? videoPackets_ : audioPackets_);
  return {};
}

Status Mp4Writer::Finish() {
  int ret = av_write_trailer(ctx_.get());
  if (ret >= 0) {
    // The flush returns nothing, so a failure of the last buffered bytes shows only in the
    // context's error field. Without this check a truncated file could pass as complete.
    avio_flush(io_.get());
    if (io_->error < 0) ret = io_->error;
  }
  if (ret < 0) return Failed(ret);
  return {};
}

}  // namespace mirovex::core
