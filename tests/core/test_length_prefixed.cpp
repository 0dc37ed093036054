/*
 * Checks the conversion of Annex B start codes to 4-byte length prefixes against two references:
 * hand-written bytes, and what libavformat's MP4 muxer stores for the same input. AsLibavStoresIt
 * muxes one packet into memory and takes the sample back out of the mdat. The fixed cases pin down
 * how zeros and stray bytes are treated, and the random streams then look for any cut where the
 * two sides differ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/video/length_prefixed.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mirovex::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes LengthPrefixed(const Bytes& annexB) {
  Bytes out;
  AppendLengthPrefixed(annexB, out);
  return out;
}

// What libavformat's MP4 writer stores for `annexB` as an H.264 sample when its
// extradata is Annex B: the conversion ours must match byte for byte.
Bytes AsLibavStoresIt(const Bytes& annexB) {
  AVFormatContext* ctx = nullptr;
  if (avformat_alloc_output_context2(&ctx, nullptr, "mp4", nullptr) < 0) return {};
  AVIOContext* io = nullptr;
  // The muxer writes to a growing memory buffer, so no file is needed.
  avio_open_dyn_buf(&io);
  ctx->pb = io;
  AVStream* st = avformat_new_stream(ctx, nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_H264;
  st->codecpar->width = 16;
  st->codecpar->height = 16;
  // A baseline SPS and a PPS: enough for the writer's decoder configuration.
  static const std::uint8_t kSets[] = {0,    0, 0, 1, 0x67, 0x42, 0xC0, 0x0A, 0xD9, 0x1E,
                                       0x84, 0, 0, 0, 1,    0x68, 0xCE, 0x3C, 0x80};
  // Allocated with libav's allocator, since avformat_free_context frees it; the zeroed padding is
  // required by libav's bitstream readers.
  st->codecpar->extradata =
      static_cast<std::uint8_t*>(av_mallocz(sizeof kSets + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(st->codecpar->extradata, kSets, sizeof kSets);
  st->codecpar->extradata_size = sizeof kSets;
  st->time_base = {1, 25};
  AVDictionary* options = nullptr;
  // Fragmented output writes the moov with the header, before any sample, and puts the sample in
  // an mdat of its own.
  av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
  Bytes stored;
  if (avformat_write_header(ctx, &options) >= 0) {
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, static_cast<int>(annexB.size()));
    // An empty vector may return a null pointer, which memcpy must not be given.
    if (!annexB.empty()) std::memcpy(pkt->data, annexB.data(), annexB.size());
    pkt->pts = pkt->dts = 0;
    pkt->duration = 1;
    pkt->flags = AV_PKT_FLAG_KEY;
    av_write_frame(ctx, pkt);
    av_packet_free(&pkt);
    // The trailer flushes the pending fragment, so the buffer is read only after it.
    av_write_trailer(ctx);
    std::uint8_t* file = nullptr;
    // The buffer still belongs to io here; it is released through avio_close_dyn_buf below.
    const int size = avio_get_dyn_buf(io, &file);
    // The fragment's mdat holds the one sample.
    for (int at = 4; at + 4 <= size; ++at) {
      if (std::memcmp(file + at, "mdat", 4) != 0) continue;
      // The size stands just before the type and includes the 8-byte header: a 12-byte sample has
      // size 20, so the copy runs from at + 4 to at + 16.
      const int box = file[at - 4] << 24 | file[at - 3] << 16 | file[at - 2] << 8 | file[at - 1];
      stored.assign(file + at + 4, file + at - 4 + box);
      break;
    }
  }
  av_dict_free(&options);
  std::uint8_t* rest = nullptr;
  avio_close_dyn_buf(io, &rest);
  av_free(rest);
  // Does not free the I/O context of a custom pb, so that was closed separately.
  avformat_free_context(ctx);
  return stored;
}

TEST(LengthPrefixed, CutsWhereTheMp4WriterCuts) {
  struct Case {
    const char* what;
    Bytes in, out;
  };
  // A start code takes at most one zero in front of its 00 00 01. In the third case four zeros
  // precede the 1: three belong to the start code and one stays, giving a unit of 65 00 with
  // length 2.
  const Case cases[] = {
      {"four-byte start codes",
       {0, 0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1, 0x41, 0xBB},
       {0, 0, 0, 2, 0x65, 0xAA, 0, 0, 0, 2, 0x41, 0xBB}},
      {"three-byte start codes",
       {0, 0, 1, 0x65, 0xAA, 0, 0, 1, 0x41},
       {0, 0, 0, 2, 0x65, 0xAA, 0, 0, 0, 1, 0x41}},
      {"zeros beyond one stay with the unit before",
       {0, 0, 1, 0x65, 0, 0, 0, 0, 1, 0x41, 0xBB},
       {0, 0, 0, 2, 0x65, 0, 0, 0, 0, 2, 0x41, 0xBB}},
      {"bytes before the first start code", {0xAA, 0xBB, 0, 0, 1, 0x65}, {0, 0, 0, 1, 0x65}},
      {"a start code in the last three bytes is data",
       {0, 0, 1, 0x65, 0xAA, 0, 0, 1},
       {0, 0, 0, 5, 0x65, 0xAA, 0, 0, 1}},
      {"no start code", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, {}},
      {"only zeros", {0, 0, 0, 0, 0, 0}, {}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LengthPrefixed(c.in), c.out) << c.what;
    // Inputs that yield no unit are checked on our side only.
    if (!c.out.empty()) {
      EXPECT_EQ(AsLibavStoresIt(c.in), c.out) << c.what;
    }
  }
}

// Bytes rich in zeros and start codes of both lengths, against libavformat's own cuts.
TEST(LengthPrefixed, MatchesLibavformatOnRandomStreams) {
  std::mt19937 rng(19);
  for (int round = 0; round < 300; ++round) {
    Bytes in;
    const int units = 1 + static_cast<int>(rng() % 6);
    for (int u = 0; u < units; ++u) {
      // Up to three zeros before 00 00 01 give short and long start codes, and zeros left over for
      // the unit before.
      in.insert(in.end(), rng() % 4, 0);
      in.insert(in.end(), {0, 0, 1});
      in.push_back(static_cast<std::uint8_t>(0x41 + rng() % 0x20));
      const int body = static_cast<int>(rng() % 40);
      // About a third of the bytes are zeros and a sixth are ones, so start codes also turn up
      // inside the bodies.
      for (int i = 0; i < body; ++i)
        in.push_back(rng() % 3 == 0 ? 0 : static_cast<std::uint8_t>(rng() % 4 == 0 ? 1 : rng()));
    }
    const Bytes ours = LengthPrefixed(in);
    if (ours.empty()) continue;
    ASSERT_EQ(ours, AsLibavStoresIt(in)) << "round " << round;
  }
}

}  // namespace
}  // namespace mirovex::core
