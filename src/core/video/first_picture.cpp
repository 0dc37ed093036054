#include "core/video/first_picture.h"

#include "core/libav_owners.h"

#include <cstring>
#include <memory>
#include <vector>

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

  auto send = [&](std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) -> int {
    const std::size_t size = a.size() + b.size();
    if (size > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
      return AVERROR(EINVAL);
    av_packet_unref(packet.get());
    if (int ret = av_new_packet(packet.get(), static_cast<int>(size)); ret < 0) return ret;
    if (!a.empty()) std::memcpy(packet->data, a.data(), a.size());
    if (!b.empty()) std::memcpy(packet->data + a.size(), b.data(), b.size());
    packet->flags |= AV_PKT_FLAG_KEY;
    return avcodec_send_packet(ctx.get(), packet.get());
  };
  if (codec == VideoCodec::kH265) {
    // The H.265 decoder fills in a slice it cannot read without flagging the picture;
    // only told to fail on such errors does it say so. A parameter set or SEI it cannot
    // read it steps over, as every player does, so those go first, in a packet of their
    // own, and only the slices are decoded failing on errors. (H.264's decoder flags
    // what it conceals.)
    std::vector<std::uint8_t> head(parameterSets.begin(), parameterSets.end());
    std::vector<std::uint8_t> slices;
    ForEachNalUnit(picture, [&](std::span<const std::uint8_t> nal) {
      std::vector<std::uint8_t>& to = ((nal[0] >> 1) & 0x3F) < 32 ? slices : head;
      to.insert(to.end(), {0, 0, 0, 1});
      to.insert(to.end(), nal.begin(), nal.end());
      return true;
    });
    if (int ret = send(head, {}); ret < 0) return std::unexpected(ret);
    ctx->err_recognition |= AV_EF_EXPLODE;
    if (int ret = send(slices, {}); ret < 0) return std::unexpected(ret);
  } else {
    // The sets first, as the MP4's decoder configuration gives them, then the picture.
    if (int ret = send(parameterSets, picture); ret < 0) return std::unexpected(ret);
  }
  if (int ret = avcodec_send_packet(ctx.get(), nullptr); ret < 0) return std::unexpected(ret);
  const int ret = avcodec_receive_frame(ctx.get(), frame.get());
  if (ret == AVERROR_EOF || ret == AVERROR(EAGAIN)) return std::unexpected(AVERROR_INVALIDDATA);
  if (ret < 0) return std::unexpected(ret);
  if (frame->width <= 0 || frame->height <= 0 || !frame->data[0])
    return std::unexpected(AVERROR_INVALIDDATA);
  // Made up where the bytes could not be read (concealed): not the recording's picture.
  if (frame->decode_error_flags != 0) return std::unexpected(AVERROR_INVALIDDATA);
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
