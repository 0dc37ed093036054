/*
 * Turns a parsed VideoFormat and raw parameter sets into libavcodec stream parameters. A missing
 * size or a failed allocation gives null, but an unsupported sampling does not: the pixel format
 * is then left as none.
 */
#include "core/video/video_parameters.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mirovex::core {
namespace {

// Both tables are indexed by chromaFormatIdc, from 0 for grey to 3 for 4:4:4, so their order must
// not change. Bit depth 10 with index 1 gives YUV420P10.
AVPixelFormat PixelFormatOf(const VideoFormat& format) {
  static constexpr AVPixelFormat k8[] = {AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P,
                                         AV_PIX_FMT_YUV444P};
  static constexpr AVPixelFormat k10[] = {AV_PIX_FMT_GRAY10, AV_PIX_FMT_YUV420P10,
                                          AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV444P10};
  if (format.chromaFormatIdc < 0 || format.chromaFormatIdc > 3) return AV_PIX_FMT_NONE;
  if (format.bitDepth == 8) return k8[format.chromaFormatIdc];
  if (format.bitDepth == 10) return k10[format.chromaFormatIdc];
  return AV_PIX_FMT_NONE;
}

}  // namespace

av::CodecParameters VideoParameters(VideoCodec codec, const VideoFormat& format,
                                    std::span<const std::uint8_t> parameterSets) {
  if (format.width <= 0 || format.height <= 0) return nullptr;
  av::CodecParameters par(avcodec_parameters_alloc());
  if (!par) return nullptr;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = codec == VideoCodec::kH265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  par->codec_tag = codec == VideoCodec::kH265 ? MKTAG('h', 'v', 'c', '1') : 0;
  par->width = format.width;
  par->height = format.height;
  par->profile = format.profile;
  par->level = format.level;
  par->format = PixelFormatOf(format);
  // libavcodec frees extradata itself, so it must come from av_malloc's family. Its readers may
  // run past the end, hence the zeroed padding, which extradata_size leaves out.
  par->extradata =
      static_cast<std::uint8_t*>(av_mallocz(parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return nullptr;
  std::memcpy(par->extradata, parameterSets.data(), parameterSets.size());
  par->extradata_size = static_cast<int>(parameterSets.size());
  return par;
}

}  // namespace mirovex::core
