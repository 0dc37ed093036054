/*
 * Reduces an MP4 to per-stream packet sizes, key flags and a running data hash, so that two files
 * can be compared without decoding. It also builds an MP4 through the reference chain, in which
 * each step reads the file the step before it wrote.
 */
#include "mp4_packets.h"

#include <chrono>
#include <memory>

#include "core/audio/aac_stream.h"
#include "core/libav_owners.h"
#include "reference/aac_encoder.h"
#include "reference/mp4_muxer.h"
#include "reference/splitter.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mirovex::testing {

std::vector<StreamPackets> ReadMp4Packets(const std::string& path, bool withoutEncoderName) {
  AVFormatContext* raw = nullptr;
  // On failure libavformat frees the context itself, so the owner takes the pointer only after
  // success.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return {};
  av::InputFormat ctx(raw);
  std::vector<StreamPackets> streams(ctx->nb_streams);
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVCodecParameters* par = ctx->streams[i]->codecpar;
    streams[i].codec = avcodec_get_name(par->codec_id);
    streams[i].extradata.assign(par->extradata, par->extradata + par->extradata_size);
    streams[i].width = par->width;
    streams[i].height = par->height;
    streams[i].hash = 1469598103934665603ull;
  }
  av::Packet pkt(av_packet_alloc());
  while (av_read_frame(ctx.get(), pkt.get()) >= 0) {
    StreamPackets& s = streams[static_cast<std::size_t>(pkt->stream_index)];
    // The new length must be stored before the size and hash are taken, so that both leave out the
    // dropped bytes.
    if (withoutEncoderName && s.codec == "aac" && av_packet_make_writable(pkt.get()) == 0)
      pkt->size =
          static_cast<int>(core::DropEncoderName({pkt->data, static_cast<std::size_t>(pkt->size)}));
    s.sizes.push_back(pkt->size);
    s.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
    // The hash runs on across packets and does not see their borders: {1,2},{3} and {1},{2,3} hash
    // alike and differ only in sizes.
    for (int i = 0; i < pkt->size; ++i) s.hash = (s.hash ^ pkt->data[i]) * 1099511628211ull;
    av_packet_unref(pkt.get());
  }
  return streams;
}

std::string ReferenceConversion(const std::string& recording, const std::string& scratch,
                                const std::string& mp4) {
  const std::string video = scratch + "/ref.video", alaw = scratch + "/ref.alaw",
                    aac = scratch + "/ref.aac";
  int fps = 0;
  if (int r = SplitRecording(recording, alaw, video, &fps); r != kSplitOk)
    return "split " + std::to_string(r);
  if (int r = EncodeAacFile(alaw, aac, std::chrono::milliseconds(0)); r != kAacOk)
    return "encode " + std::to_string(r);
  // Takes the fps variable that was handed to SplitRecording, and reports success as 1.
  if (int r = MuxMp4File(video, aac, mp4, &fps, nullptr); r != 1) return "mux " + std::to_string(r);
  return {};
}

}  // namespace mirovex::testing
