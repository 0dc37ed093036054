/*
 * Decodes video with libavcodec and hashes each picture, either from an MP4 with its edit list
 * applied or from a bare elementary stream. Both paths open a decoder, send one packet at a time,
 * drain the finished pictures after each, and flush at the end. They share HashPicture, so equal
 * samples give equal hashes whichever path decoded them.
 */
#include "core/shown_frames.h"

#include <set>
#include <stdexcept>

#include "core/libav_owners.h"
#include "core/stream_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace mirovex::testing {
namespace {

std::uint64_t HashPicture(const AVFrame* frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (!desc) throw std::runtime_error("unknown pixel format");
  // Samples deeper than 8 bits take two bytes each, so a 10-bit row is hashed over twice its width
  // in bytes.
  const int bytesPerSample = desc->comp[0].depth > 8 ? 2 : 1;
  std::uint64_t hash = 1469598103934665603ull;
  for (int plane = 0; plane < av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame->format));
       ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    // Rounds up, as odd sizes still have a last chroma column: width 1921 with a shift of 1 gives
    // 961.
    const int width = chroma ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
    const int height = chroma ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
    for (int y = 0; y < height; ++y) {
      // Steps by linesize but hashes only the visible width, since the padding after it may differ
      // between two decodes of the same picture.
      const std::uint8_t* row = frame->data[plane] + std::ptrdiff_t{y} * frame->linesize[plane];
      for (int x = 0; x < width * bytesPerSample; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
    }
  }
  return hash;
}

av::CodecContext OpenDecoder(AVCodecID id, const AVCodecParameters* parameters) {
  const AVCodec* decoder = avcodec_find_decoder(id);
  if (!decoder) throw std::runtime_error("no decoder");
  av::CodecContext context(avcodec_alloc_context3(decoder));
  // For an MP4 this hands over the extradata with the parameter sets; a bare stream passes null
  // and carries them in its own data.
  if (parameters) avcodec_parameters_to_context(context.get(), parameters);
  context->thread_count = 1;
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) throw std::runtime_error("open");
  return context;
}

}  // namespace

ShownVideo DecodeShown(const std::string& mp4) {
  ShownVideo shown;
  AVFormatContext* raw = nullptr;
  // A file that cannot be opened, or has no video stream, gives an empty result, while decoder
  // setup failures throw.
  if (avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr) < 0) return shown;
  const av::InputFormat format(raw);
  avformat_find_stream_info(format.get(), nullptr);
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return shown;
  const AVStream* stream = format->streams[index];
  const av::CodecContext context = OpenDecoder(stream->codecpar->codec_id, stream->codecpar);
  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  // Each packet's presentation time names the picture decoded from it.
  std::set<std::int64_t> discarded;
  // Kept in the decoder's output order and sorted into shown and hidden only after the flush,
  // because a picture can come out several packets after its own.
  std::vector<std::pair<std::int64_t, std::uint64_t>> decoded;
  auto drain = [&] {
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      decoded.emplace_back(frame->best_effort_timestamp, HashPicture(frame.get()));
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      if (shown.packets++ == 0) {
        shown.firstPacketKey = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        // Duration counts time base units: 512 at 1/12800 is 0.04 seconds.
        shown.frameSeconds = static_cast<double>(packet->duration) * av_q2d(stream->time_base);
      }
      if (packet->flags & AV_PKT_FLAG_DISCARD) discarded.insert(packet->pts);
      // Without the flag the decoder would drop the pictures itself; they are counted.
      packet->flags &= ~AV_PKT_FLAG_DISCARD;
      // Draining after every packet leaves the decoder room to accept the next one.
      avcodec_send_packet(context.get(), packet.get());
      drain();
    }
    av_packet_unref(packet.get());
  }
  // A null packet starts the flush; without it the pictures still held for reordering would be
  // lost.
  avcodec_send_packet(context.get(), nullptr);
  drain();
  for (const auto& [pts, hash] : decoded) {
    // If packets have pts 0 and 1024 and only 0 is marked, hidden becomes 1 and one hash remains,
    // at 1024/12800 = 0.08 seconds.
    if (discarded.contains(pts)) {
      ++shown.hidden;
      continue;
    }
    shown.hashes.push_back(hash);
    shown.seconds.push_back(static_cast<double>(pts) * av_q2d(stream->time_base));
  }
  return shown;
}

std::vector<std::uint64_t> StreamPictureHashes(std::span<const std::uint8_t> stream,
                                               VideoCodec codec) {
  const av::CodecContext context =
      OpenDecoder(codec == VideoCodec::kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC, nullptr);
  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  std::vector<std::uint64_t> hashes;
  auto drain = [&] {
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      hashes.push_back(HashPicture(frame.get()));
      av_frame_unref(frame.get());
    }
  };
  std::int64_t decodeIndex = 0;
  for (const Bytes& unit : AccessUnits(stream, codec)) {
    // Allocates the zeroed padding that libavcodec needs past the data, which the unit's own
    // vector does not promise.
    if (av_new_packet(packet.get(), static_cast<int>(unit.size())) < 0)
      throw std::runtime_error("packet");
    std::copy(unit.begin(), unit.end(), packet->data);
    // Numbers units in decode order, not by display time; the order of the hashes comes from the
    // decoder's output alone.
    packet->pts = packet->dts = decodeIndex++;
    avcodec_send_packet(context.get(), packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  avcodec_send_packet(context.get(), nullptr);
  drain();
  return hashes;
}

}  // namespace mirovex::testing
