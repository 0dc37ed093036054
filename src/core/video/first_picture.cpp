#include "core/video/first_picture.h"

#include "core/libav_owners.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace mirovex::core {
namespace {

// The luma plane reduced to 8 bits per pixel.
PreviewPicture GrayOf(const AVFrame& frame) {
  PreviewPicture out;
  out.width = frame.width;
  out.height = frame.height;
  out.gray.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  const int depth = desc ? desc->comp[0].depth : 8;
  for (int y = 0; y < frame.height; ++y) {
    const std::uint8_t* row = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
    std::uint8_t* to = out.gray.data() + static_cast<std::size_t>(y) * frame.width;
    if (depth <= 8) {
      std::memcpy(to, row, static_cast<std::size_t>(frame.width));
      continue;
    }
    for (int x = 0; x < frame.width; ++x) {
      std::uint16_t sample;
      std::memcpy(&sample, row + 2 * x, sizeof sample);
      to[x] = static_cast<std::uint8_t>(sample >> (depth - 8));
    }
  }
  return out;
}

std::expected<PreviewPicture, int> Decode(VideoCodec codec,
                                          std::span<const std::uint8_t> parameterSets,
                                          std::span<const std::uint8_t> picture) {
  const AVCodec* decoder =
      avcodec_find_decoder(codec == VideoCodec::kH265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (!decoder) return std::unexpected(AVERROR_DECODER_NOT_FOUND);
  av::CodecContext ctx(avcodec_alloc_context3(decoder));
  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  if (!ctx || !packet || !frame) return std::unexpected(AVERROR(ENOMEM));
  // One picture: threads would only cost their start.
  ctx->thread_count = 1;
  // A recovery point may name later pictures as the first right one; this one is
  // still the first a player shows.
  ctx->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
  // A preview and a proof of decoding need no deblocking: a third of the cost.
  ctx->skip_loop_filter = AVDISCARD_ALL;
  if (int ret = avcodec_open2(ctx.get(), decoder, nullptr); ret < 0) return std::unexpected(ret);

  // The sets first, as the MP4's decoder configuration gives them, then the picture.
  const std::size_t size = parameterSets.size() + picture.size();
  if (size > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
    return std::unexpected(AVERROR(EINVAL));
  if (int ret = av_new_packet(packet.get(), static_cast<int>(size)); ret < 0)
    return std::unexpected(ret);
  std::memcpy(packet->data, parameterSets.data(), parameterSets.size());
  std::memcpy(packet->data + parameterSets.size(), picture.data(), picture.size());
  packet->flags |= AV_PKT_FLAG_KEY;

  if (int ret = avcodec_send_packet(ctx.get(), packet.get()); ret < 0) return std::unexpected(ret);
  if (int ret = avcodec_send_packet(ctx.get(), nullptr); ret < 0) return std::unexpected(ret);
  const int ret = avcodec_receive_frame(ctx.get(), frame.get());
  if (ret == AVERROR_EOF || ret == AVERROR(EAGAIN)) return std::unexpected(AVERROR_INVALIDDATA);
  if (ret < 0) return std::unexpected(ret);
  if (frame->width <= 0 || frame->height <= 0 || !frame->data[0])
    return std::unexpected(AVERROR_INVALIDDATA);
  return GrayOf(*frame);
}

}  // namespace

std::expected<PreviewPicture, ConvertError> DecodeFirstPicture(
    VideoCodec codec, std::span<const std::uint8_t> parameterSets,
    std::span<const std::uint8_t> picture, const std::string& recording) {
  auto decoded = Decode(codec, parameterSets, picture);
  if (!decoded)
    return std::unexpected(ConvertError{ErrorStage::kRecording, ErrorCause::kPictureUndecodable,
                                        LibavError(decoded.error()), recording});
  return std::move(*decoded);
}

}  // namespace mirovex::core
