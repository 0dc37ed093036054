/*
 * Takes Annex B streams apart and works out the order of their pictures in two ways. AccessUnits
 * cuts a stream into pictures; PictureOrders and ClockTimes run the core's own calculators over
 * them, with DeclaredDepth able to supply the clock's depth. DecoderOutputOrder asks libavcodec
 * instead and answers in unit indices, so the results can be set side by side. RewriteH265Sps
 * makes variants of a parameter set with other reference sets.
 */
#include "core/stream_util.h"

#include <memory>
#include <stdexcept>

#include "core/libav_owners.h"
#include "core/video/bit_reader.h"
#include "support/test_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mirovex::testing {

// The spans point into `stream`, which must outlive them. Bytes before the first start code are
// ignored, and two adjacent start codes yield an empty NAL, which callers must expect.
std::vector<std::span<const std::uint8_t>> SplitNals(std::span<const std::uint8_t> stream) {
  std::vector<std::span<const std::uint8_t>> nals;
  std::size_t start = SIZE_MAX;
  for (std::size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    if (start != SIZE_MAX) {
      // Zeros before a start code belong to the code or are padding, not to the NAL. In 00 00 01
      // 65 88 00 00 00 01 41 the second code is found at index 6, end steps back to 5, and the NAL
      // is 65 88.
      std::size_t end = i;
      while (end > start && stream[end - 1] == 0) --end;
      nals.push_back(stream.subspan(start, end - start));
    }
    start = i + 3;
    i += 2;
  }
  if (start != SIZE_MAX && start < stream.size()) nals.push_back(stream.subspan(start));
  return nals;
}

// Each unit is a copy running up to the next offset, the last one to the end of the stream.
std::vector<Bytes> AccessUnits(std::span<const std::uint8_t> stream, VideoCodec codec) {
  std::vector<std::size_t> offsets = AccessUnitOffsets(stream, codec);
  std::vector<Bytes> units;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    std::size_t end = k + 1 < offsets.size() ? offsets[k + 1] : stream.size();
    units.emplace_back(stream.begin() + offsets[k], stream.begin() + end);
  }
  return units;
}

namespace {
// Looks at the first byte unchecked, so empty NALs must be skipped before the call.
bool IsH264Slice(std::span<const std::uint8_t> nal) {
  int type = nal[0] & 0x1F;
  return type == 1 || type == 5;
}
bool IsH265Slice(std::span<const std::uint8_t> nal) {
  int type = (nal[0] >> 1) & 0x3F;
  return nal.size() >= 2 && type < 32;
}
}  // namespace

// Gives exactly one entry per unit, so indices match `units`. The calculators live across the loop
// because a picture's order depends on those before it.
std::vector<core::PictureOrder> PictureOrders(const std::vector<Bytes>& units, VideoCodec codec) {
  std::vector<core::PictureOrder> orders;
  core::H264PocCalculator h264;
  core::H265PocCalculator h265;
  for (const Bytes& unit : units) {
    std::optional<core::PictureOrder> order;
    for (auto nal : SplitNals(unit)) {
      if (nal.empty()) continue;
      if (codec == VideoCodec::kH264) {
        if (IsH264Slice(nal)) {
          // Only the first slice that yields an order is used; passing on the picture's other
          // slices would count it several times.
          if (!order) order = h264.Next(nal);
        } else {
          h264.AddParameterSet(nal);
        }
      } else {
        if (IsH265Slice(nal)) {
          if (!order) order = h265.Next(nal);
        } else if (((nal[0] >> 1) & 0x3F) == core::h265::kEos) {
          // The picture after an end of sequence starts a new coded sequence, so the calculator
          // must hear of it in stream order.
          h265.EndOfSequence();
        } else {
          h265.AddParameterSet(nal);
        }
      }
    }
    orders.push_back(order.value_or(core::PictureOrder{}));
  }
  return orders;
}

std::vector<core::PictureTiming> ClockTimes(const std::vector<core::PictureOrder>& orders,
                                            std::optional<int> declaredDepth) {
  core::PictureClock clock(declaredDepth);
  std::vector<core::PictureTiming> times;
  for (const auto& order : orders) {
    clock.Push(order.poc, order.newPeriod);
    while (auto t = clock.Pop()) times.push_back(*t);
  }
  // Pictures the clock still holds back for reordering come out only after Finish, hence the
  // second round of Pop.
  clock.Finish();
  while (auto t = clock.Pop()) times.push_back(*t);
  return times;
}

// The first SPS that parses decides for the whole stream; later ones are not looked at.
std::optional<int> DeclaredDepth(const std::vector<Bytes>& units, VideoCodec codec) {
  for (const Bytes& unit : units) {
    for (auto nal : SplitNals(unit)) {
      if (codec == VideoCodec::kH264) {
        if (auto sps = core::h264::ParseSps(nal)) return core::h264::DeclaredReorderDepth(*sps);
      } else if (auto sps = core::h265::ParseSps(nal)) {
        return core::h265::DeclaredReorderDepth(*sps);
      }
    }
  }
  return std::nullopt;
}

std::vector<std::int64_t> DecoderOutputOrder(const std::vector<Bytes>& units, VideoCodec codec,
                                             bool showAll) {
  const AVCodec* decoder =
      avcodec_find_decoder(codec == VideoCodec::kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  if (!decoder) throw std::runtime_error("no decoder");
  av::CodecContext context(avcodec_alloc_context3(decoder));
  context->thread_count = 1;
  // Without these flags the decoder may drop pictures it cannot rebuild fully, such as those
  // before the first key frame, and their indices would be absent.
  if (showAll) {
    context->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    context->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
  }
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) throw std::runtime_error("open");
  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  std::vector<std::int64_t> order;
  auto drain = [&] {
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      order.push_back(frame->pts);
      av_frame_unref(frame.get());
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Allocates the zeroed padding after the data that libavcodec's parsers may read into.
    if (av_new_packet(packet.get(), static_cast<int>(units[i].size())) < 0) {
      throw std::runtime_error("packet");
    }
    std::copy(units[i].begin(), units[i].end(), packet->data);
    // The unit's index serves as its time stamp and comes back on the decoded frame. Units decoded
    // as I, P, B and shown as I, B, P return 0, 2, 1.
    packet->pts = packet->dts = static_cast<std::int64_t>(i);
    avcodec_send_packet(context.get(), packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  avcodec_send_packet(context.get(), nullptr);
  drain();
  return order;
}

Bytes FixtureStream(const std::string& name) {
  return ReadFileBytes(FixturePath("streams/" + name));
}

// Copies the SPS field by field up to its reference sets, lets `references` write that part, then
// copies the rest unless `cut`. `sps` starts at its two-byte NAL header, without a start code.
// Layouts the copy does not follow throw std::invalid_argument.
Bytes RewriteH265Sps(std::span<const std::uint8_t> sps,
                     const std::function<void(BitWriter&, int pocLsbBits)>& references, bool cut) {
  const Bytes rbsp = core::UnescapeRbsp(sps.subspan(2));
  core::BitReader r(rbsp);
  BitWriter w;
  // Reading and writing in one step keeps both sides aligned, and the returned value steers the
  // optional fields.
  const auto u = [&](int n) {
    const std::uint32_t v = r.U(n);
    w.U(n, v);
    return v;
  };
  const auto ue = [&] {
    const std::uint32_t v = r.Ue();
    w.Ue(v);
    return v;
  };
  u(4);
  // More sub-layers would lengthen the profile and ordering fields, and the fixed counts below
  // would no longer fit.
  if (u(3) != 0) throw std::invalid_argument("the SPS has sub-layers");
  u(1);
  for (int i = 0; i < 3; ++i) u(32);  // profile_tier_level of one sub-layer
  ue();
  if (ue() == 3) u(1);
  ue();
  ue();
  if (u(1))
    for (int i = 0; i < 4; ++i) ue();
  ue();
  ue();
  // The field stores the length minus 4, so a 4 here means 8 bits.
  const int pocLsbBits = static_cast<int>(ue()) + 4;
  u(1);
  for (int i = 0; i < 3 + 6; ++i) ue();  // ordering info, block sizes and depths
  if (u(1)) throw std::invalid_argument("the SPS has scaling lists");
  u(2);
  if (u(1)) throw std::invalid_argument("the SPS has PCM");
  // Read without being copied: `references` must itself write the count of short-term sets and the
  // long-term flag that replace these two.
  if (r.Ue() != 0 || r.Flag()) throw std::invalid_argument("the SPS has reference sets");
  references(w, pocLsbBits);
  if (!cut) {
    // Its trailing bits are written again by Nal().
    std::vector<bool> rest;
    while (r.BitsLeft() > 0) rest.push_back(r.Flag());
    while (!rest.empty() && !rest.back()) rest.pop_back();
    // With the trailing zeros gone, the last bit is the stop bit, removed so that Nal() does not
    // double it: 1011000 becomes 1011, then 101.
    if (!rest.empty()) rest.pop_back();
    for (bool bit : rest) w.U(1, bit);
  }
  if (!r.ok()) throw std::invalid_argument("the SPS is cut short");
  return w.Nal({sps[0], sps[1]});
}

}  // namespace mirovex::testing
