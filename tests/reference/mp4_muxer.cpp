/*
 * Remuxes a raw video stream and an optional audio file into MP4 with libavformat, copying packets
 * without re-encoding. MuxMp4 first reserves a free timestamped name, while MuxMp4File takes the
 * caller's path; both then run MuxIntoFile. That function opens the inputs, creates matching
 * output streams, writes the header, then loops: choose the input that is behind, read a packet,
 * fill in missing times, rescale and write. The trailer must follow a successful header and
 * precede closing the file, whose close result also decides success.
 */
#include "reference/mp4_muxer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <ctime>
#include <memory>
#include <vector>

#include "core/files/file_util.h"
#include "core/libav_owners.h"
#include "core/video/access_units.h"
#include "reference/file_util.h"
#include "reference/mux_rules.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

using mirovex::MuxInput;
namespace av = mirovex::av;

// Closes the output file held in the output context's `pb`, which the context does
// not close itself. Close() reports the error of the last flush, so the normal path
// calls it explicitly; the destructor covers the failure exits.
class OutputFile {
 public:
  explicit OutputFile(const av::OutputFormat& ofmt) : ofmt_(ofmt) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Close(); }

  // Can be called repeatedly: avio_closep() sets `pb` to null, so the destructor's later call
  // returns 0 without closing twice. It also returns 0 once the context itself has been released.
  int Close() {
    AVFormatContext* ctx = ofmt_.get();
    if (ctx == nullptr || ctx->pb == nullptr || (ctx->oformat->flags & AVFMT_NOFILE)) return 0;
    return avio_closep(&ctx->pb);
  }

 private:
  // Refers to the owner, not the raw context, since this object is constructed while the owner is
  // still empty. The owner must outlive it.
  const av::OutputFormat& ofmt_;
};

// Diagnostic lines for whoever watches the conversion; a null stream silences them.
class Diagnostics {
 public:
  explicit Diagnostics(std::FILE* stream) : stream_(stream) {}

  __attribute__((format(printf, 2, 3))) void Print(const char* format, ...) const {
    if (stream_ == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stream_, format, args);
    va_end(args);
  }

  // The library's dump goes to its log; only when diagnostics are wanted at all.
  void Dump(AVFormatContext* ctx, const std::string& path, bool isOutput) const {
    if (stream_ != nullptr) {
      // Pushes out buffered lines first, so that they appear before the dump, which goes through
      // the library's log.
      std::fflush(stream_);
      av_dump_format(ctx, 0, path.c_str(), isOutput ? 1 : 0);
    }
  }

 private:
  std::FILE* stream_;
};

constexpr const char* kRule = "======================================\n";

// The raw-stream demuxer the video's content calls for. A probe could take a stream
// with other bytes in it (an MP4 file behind a damaged start) for another format.
const AVInputFormat* VideoStreamFormat(const std::string& path) {
  using mirovex::core::VideoCodec;
  constexpr std::size_t kLook = std::size_t{1} << 20;
  std::vector<std::uint8_t> head(kLook);
  std::size_t got = 0;
  if (mirovex::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); fd) {
    const std::ptrdiff_t n = mirovex::ReadFull(fd.get(), head.data(), head.size());
    // A failed open or read leaves `got` at 0; the codec is then judged from an empty span and the
    // hint taken from the file extension.
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  const VideoCodec codec =
      mirovex::core::CodecFromStream({head.data(), got}, mirovex::core::CodecFromExtension(path));
  // H.264 is the default: every codec value other than kH265 selects its demuxer.
  return av_find_input_format(codec == VideoCodec::kH265 ? "hevc" : "h264");
}

// Opens `path` and reads ahead for stream parameters. A null `format` lets the library probe the
// content; the video passes a fixed demuxer instead.
int OpenInput(const std::string& path, av::InputFormat& input, const Diagnostics& out,
              const AVInputFormat* format = nullptr) {
  AVFormatContext* raw = nullptr;
  int ret = avformat_open_input(&raw, path.c_str(), format, nullptr);
  if (ret < 0) {
    out.Print("Could not open input file.");
    return ret;
  }
  // Ownership is taken only after success, as avformat_open_input() frees the context itself when
  // it fails. From here on, `input` releases it even if the stream search below fails.
  input.reset(raw);
  ret = avformat_find_stream_info(raw, nullptr);
  if (ret < 0) {
    out.Print("Failed to retrieve input stream information");
    return ret;
  }
  return 0;
}

// Adds an output stream that copies `in` untouched. Returns the new stream's index
// or a negative code. MP4 wants global headers, but with stream copy the copied
// parameters already carry the extradata that the encoder flag would have produced.
int AddCopyStream(AVFormatContext* ofmt, const AVStream* in, const Diagnostics& out) {
  AVStream* stream = avformat_new_stream(ofmt, nullptr);
  if (stream == nullptr) {
    out.Print("Failed allocating output stream\n");
    return AVERROR_UNKNOWN;
  }
  const int ret = avcodec_parameters_copy(stream->codecpar, in->codecpar);
  if (ret < 0) {
    out.Print("Failed to copy context from input to output stream codec context\n");
    return ret;
  }
  // A tag copied from the source container may not be valid in MP4; 0 lets the muxer choose one
  // for the codec.
  stream->codecpar->codec_tag = 0;
  return stream->index;
}

// Turns the read position of an input's I/O context into progress calls. It keeps a reference to
// the callback and a borrowed I/O pointer, so both must outlive it.
class ProgressReporter {
 public:
  ProgressReporter(const ProgressFn& progress, AVIOContext* io) : progress_(progress), io_(io) {}

  void Report() {
    if (!progress_ || io_ == nullptr) return;
    const std::int64_t done = avio_tell(io_);
    // Several packets can come out of one read, leaving the position unchanged; such repeats are
    // dropped. Starting `last_` at -1 still lets a first position of 0 through.
    if (done < 0 || done == last_) return;
    last_ = done;
    const std::int64_t total = avio_size(io_);
    progress_(static_cast<std::uint64_t>(done), total > 0 ? static_cast<std::uint64_t>(total) : 0);
  }

 private:
  const ProgressFn& progress_;
  AVIOContext* io_;
  std::int64_t last_ = -1;
};

// Does the whole conversion and returns 1, -1 or a libav error code. `*outputOpened` tells the
// caller whether the output file was opened, which matters because errors can occur before and
// after that point.
int MuxIntoFile(const std::string& videoPath, const std::string& audioPath,
                const std::string& outFile, int* nVideoFps, std::FILE* diagnostics,
                const ProgressFn& progress, bool* outputOpened) {
  *outputOpened = false;
  if (videoPath.empty()) return -1;
  const Diagnostics out(diagnostics);
  bool withAudio = !audioPath.empty();
  const int frameRate = mirovex::UsableFrameRate(nVideoFps != nullptr ? *nVideoFps : 0);
  // The caller sees the accepted rate, or 0, even if a later step fails.
  if (nVideoFps != nullptr) *nVideoFps = frameRate;

  // Declared in reverse order of release: inputs first, then the output file, then
  // the output context.
  av::OutputFormat ofmt_ctx;
  OutputFile outputFile(ofmt_ctx);
  av::InputFormat ifmt_ctx_a;
  av::InputFormat ifmt_ctx_v;
  av::Packet pkt(av_packet_alloc());
  if (!pkt) return AVERROR(ENOMEM);
  int ret = OpenInput(videoPath, ifmt_ctx_v, out, VideoStreamFormat(videoPath));
  if (ret < 0) return ret;
  if (withAudio) {
    ret = OpenInput(audioPath, ifmt_ctx_a, out);
    if (ret < 0) return ret;
  }

  out.Print("===========Input Information==========\n");
  out.Dump(ifmt_ctx_v.get(), videoPath, false);
  if (withAudio) out.Dump(ifmt_ctx_a.get(), audioPath, false);
  out.Print("%s", kRule);

  {
    // MP4 whatever the name ends with: the command-line converter may be given any name.
    AVFormatContext* raw = nullptr;
    // The returned code is not needed: on failure the library leaves `raw` null, which is tested
    // next.
    avformat_alloc_output_context2(&raw, nullptr, "mp4", outFile.c_str());
    if (raw == nullptr) {
      out.Print("Could not create output context\n");
      return AVERROR_UNKNOWN;
    }
    ofmt_ctx.reset(raw);
  }

  out.Print("ifmt_ctx_v->nb_streams=%u\n", ifmt_ctx_v->nb_streams);
  if (ifmt_ctx_v->nb_streams == 0) {
    out.Print("The video input holds no stream\n");
    return -1;
  }
  // Input and output indices are kept apart: the first selects packets while reading, the second
  // is stamped on them before writing. They need not match, for example when audio is stream 0 of
  // its own file but stream 1 of the MP4.
  int videoindex_v = 0;
  int videoindex_out = 0;
  for (unsigned i = 0; i < ifmt_ctx_v->nb_streams; ++i) {
    AVStream* in = ifmt_ctx_v->streams[i];
    // SynthesisePacketTimes later reads this field, so a usable caller's rate replaces the
    // demuxer's guess; 0 leaves the guess in place.
    if (frameRate != 0) in->r_frame_rate = AVRational{frameRate, 1};
    ret = AddCopyStream(ofmt_ctx.get(), in, out);
    if (ret < 0) return ret;
    videoindex_v = in->index;
    videoindex_out = ret;
  }

  int audioindex_a = 0;
  int audioindex_out = 0;
  if (withAudio) {
    const AVStream* audioStream = nullptr;
    // Stops at the first audio stream, so cover art or further tracks are not copied.
    for (unsigned i = 0; i < ifmt_ctx_a->nb_streams && audioStream == nullptr; ++i) {
      if (ifmt_ctx_a->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        audioStream = ifmt_ctx_a->streams[i];
      }
    }
    if (audioStream != nullptr) {
      ret = AddCopyStream(ofmt_ctx.get(), audioStream, out);
      if (ret < 0) return ret;
      audioindex_a = audioStream->index;
      audioindex_out = ret;
    } else {
      out.Print("The audio input holds no audio stream; muxing the video alone\n");
      // From here the flag keeps `audioIn` null and makes ChooseNextInput ignore the audio file,
      // so the loop below never touches it.
      withAudio = false;
    }
  }

  out.Print("==========Output Information==========\n");
  out.Dump(ofmt_ctx.get(), outFile, true);
  out.Print("%s", kRule);

  if (!(ofmt_ctx->oformat->flags & AVFMT_NOFILE)) {
    ret = avio_open(&ofmt_ctx->pb, outFile.c_str(), AVIO_FLAG_READ_WRITE);
    if (ofmt_ctx->pb == nullptr) {
      out.Print("Could not open output file '%s'", outFile.c_str());
      return ret;
    }
    *outputOpened = true;
  }

  int status = avformat_write_header(ofmt_ctx.get(), nullptr);
  if (status < 0) {
    out.Print("Error occurred when opening output file\n");
    // Leaves without a trailer, which may only follow a successful header. The destructors close
    // the file and free the contexts.
    return status;
  }

  ProgressReporter videoProgress(progress, ifmt_ctx_v->pb);
  const AVStream* videoIn = ifmt_ctx_v->streams[videoindex_v];
  const AVStream* audioIn = withAudio ? ifmt_ctx_a->streams[audioindex_a] : nullptr;
  // Advances only for packets that arrive without a pts, so it numbers the synthesised times and
  // not the packets written.
  std::int64_t frame_index = 0;
  std::int64_t cur_pts_v = 0;
  std::int64_t cur_pts_a = 0;
  bool videoEnded = false;
  bool audioEnded = false;

  for (;;) {
    // Each time is in its own input's time base, so plain numbers cannot be compared. For example,
    // 48000 at 1/1200000 and 1920 at 1/48000 are both 40 ms: a tie, which goes to video.
    const int videoVsAudio =
        withAudio ? av_compare_ts(cur_pts_v, videoIn->time_base, cur_pts_a, audioIn->time_base) : 0;
    const MuxInput next = mirovex::ChooseNextInput(withAudio, videoEnded, audioEnded, videoVsAudio);
    if (next == MuxInput::kNone) break;
    const bool isVideo = next == MuxInput::kVideo;
    AVFormatContext* ifmt = isVideo ? ifmt_ctx_v.get() : ifmt_ctx_a.get();
    const int wantedIndex = isVideo ? videoindex_v : audioindex_a;
    const int stream_index = isVideo ? videoindex_out : audioindex_out;

    bool gotPacket = false;
    for (;;) {
      // Releases a packet skipped for belonging to another stream before the next read overwrites
      // it.
      av_packet_unref(pkt.get());
      // Any negative code ends this input, whether it means end of file or a read error.
      if (av_read_frame(ifmt, pkt.get()) < 0) break;
      if (isVideo) {
        out.Print("stream_index==%d,pkt.stream_index==%d,videoindex_v=%d\n", stream_index,
                  pkt->stream_index, videoindex_v);
      }
      if (pkt->stream_index == wantedIndex) {
        gotPacket = true;
        break;
      }
    }
    if (isVideo) videoProgress.Report();
    if (!gotPacket) {
      (isVideo ? videoEnded : audioEnded) = true;
      // With the flag set, the next round picks the other input, or kNone once both are finished.
      continue;
    }

    const AVStream* in = ifmt->streams[wantedIndex];
    if (pkt->pts == AV_NOPTS_VALUE) {
      if (isVideo) out.Print("frame_index==%" PRId64 "\n", frame_index);
      const std::optional<mirovex::PacketTimes> times =
          mirovex::SynthesisePacketTimes({in->r_frame_rate.num, in->r_frame_rate.den},
                                         {in->time_base.num, in->time_base.den}, frame_index);
      if (!times) {
        out.Print("Error muxing packet\n");
        status = AVERROR(EINVAL);
        // Leaves the packet loop, not the function, so the trailer and the closes still run before
        // the negative status becomes -1.
        break;
      }
      pkt->pts = times->pts;
      pkt->dts = times->dts;
      pkt->duration = times->duration;
      ++frame_index;
    }
    (isVideo ? cur_pts_v : cur_pts_a) = pkt->pts;

    // Looked up after the header was written, because avformat_write_header() may replace the time
    // base requested for a stream.
    const AVStream* outStream = ofmt_ctx->streams[stream_index];
    // AV_ROUND_PASS_MINMAX passes the lowest 64-bit value through unscaled. That value is
    // AV_NOPTS_VALUE, so a packet with a pts but no dts keeps its "unknown" marker instead of
    // getting a bogus time.
    const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
    // Must come after the current pts was saved for the comparison, which expects input units.
    // With an output base of 1/90000, for instance, 48000 at 1/1200000 becomes 3600.
    pkt->pts = av_rescale_q_rnd(pkt->pts, in->time_base, outStream->time_base, rounding);
    pkt->dts = av_rescale_q_rnd(pkt->dts, in->time_base, outStream->time_base, rounding);
    pkt->duration = av_rescale_q(pkt->duration, in->time_base, outStream->time_base);
    // The byte offset in the input means nothing in the output; -1 marks it unknown.
    pkt->pos = -1;
    pkt->stream_index = stream_index;
    // Printed before the write, since av_interleaved_write_frame() takes over the packet's
    // reference and leaves it blank.
    out.Print("Write 1 Packet. size:%5d\tpts:%" PRId64 "\n", pkt->size, pkt->pts);
    ret = av_interleaved_write_frame(ofmt_ctx.get(), pkt.get());
    if (ret < 0) {
      out.Print("Error muxing packet\n");
      status = ret;
      break;
    }
    av_packet_unref(pkt.get());
  }

  // A trailer or close that fails leaves a truncated file: never report that as written.
  const int trailer = av_write_trailer(ofmt_ctx.get());
  ifmt_ctx_v.reset();
  ifmt_ctx_a.reset();
  // Comes after the trailer, which is written through `pb`, and before the context is released.
  // With the order reversed, Close() would find no context and return 0, hiding a failed flush.
  const int closed = outputFile.Close();
  ofmt_ctx.reset();
  const bool finishFailed = trailer < 0 || closed < 0;
  // `status` may be positive, as the header call has more than one success value, so only negative
  // codes count as failures.
  if ((status < 0 && status != AVERROR_EOF) || finishFailed) {
    out.Print("Error occurred.\n");
    return -1;
  }
  return 1;
}

constexpr int kMaxNameAttempts = 10000;

}  // namespace

// Claims a name by creating an empty file, then lets MuxIntoFile open and fill that same file. The
// claim is undone if the muxer never gets as far as opening it.
int MuxMp4(const std::string& videoPath, const std::string& audioPath, const std::string& outFolder,
           int* nVideoFps, const ProgressFn& progress, std::string* writtenPath) {
  if (writtenPath != nullptr) writtenPath->clear();
  if (videoPath.empty()) return -1;
  // Taken once, so all attempts share one time stamp and differ only in their suffix.
  const std::time_t startTime = std::time(nullptr);

  std::string outFile;
  bool reserved = false;
  for (int attempt = 0;; ++attempt) {
    // Attempts 0 to 9999 are tried; reaching 10000 means every one of those names was taken.
    if (attempt == kMaxNameAttempts) {
      std::printf("Could not open output file '%s'", outFile.c_str());
      return AVERROR(EEXIST);
    }
    outFile = mirovex::Mp4OutputPath(outFolder, startTime, attempt);
    const mirovex::Reservation reservation = mirovex::ReserveNewFile(outFile);
    if (reservation == mirovex::Reservation::kTaken) continue;
    // Any other failure (missing folder, no permission) is reported by the muxer when
    // it opens the output, after the inputs, like every other output failure.
    reserved = reservation == mirovex::Reservation::kCreated;
    break;
  }

  bool outputOpened = false;
  const int result =
      MuxIntoFile(videoPath, audioPath, outFile, nVideoFps, stdout, progress, &outputOpened);
  // Removes only the empty file created above. After the output has been opened, the file stays
  // even when muxing failed, and its path is reported.
  if (reserved && !outputOpened) ::unlink(outFile.c_str());
  if (writtenPath != nullptr && outputOpened) *writtenPath = outFile;
  return result;
}

int MuxMp4File(const std::string& videoPath, const std::string& audioPath,
               const std::string& outFile, int* nVideoFps, std::FILE* diagnostics,
               const ProgressFn& progress) {
  bool outputOpened = false;
  return MuxIntoFile(videoPath, audioPath, outFile, nVideoFps, diagnostics, progress,
                     &outputOpened);
}
