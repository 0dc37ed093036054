// Timing of converted recordings, read back with libavformat and libavcodec: pictures
// in presentation order with constant durations, sound where the recording puts it
// and exactly as long as its A-law.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/audio/alaw.h"
#include "core/convert.h"
#include "core/mp4/libav_owners.h"
#include "stream_util.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mirovex::testing {
namespace {

constexpr int kRate = 8000;

struct VideoPacket {
  std::int64_t pts, dts, duration;
};

// What an independent reader makes of an MP4.
struct Readback {
  std::string videoTag;
  AVRational videoTimeBase{0, 1};
  std::vector<VideoPacket> videoPackets;  // file order
  std::vector<std::int64_t> shownPts;     // decoded pictures, in the order they come out
  bool withAudio = false;
  double audioEnd = 0;  // seconds: where the edit list ends the sound
  // Decoded sound on the presentation timeline from 0, in samples; zeros where none.
  std::vector<float> sound;
  std::string creationTime;
};

void DecodeInto(AVCodecContext* codec, AVPacket* packet, AVFrame* frame,
                const std::function<void(AVFrame*)>& take) {
  if (avcodec_send_packet(codec, packet) < 0) return;
  while (avcodec_receive_frame(codec, frame) == 0) {
    take(frame);
    av_frame_unref(frame);
  }
}

Readback Read(const std::string& mp4) {
  Readback r;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr) < 0) return r;
  av::InputFormat fmt(raw);
  avformat_find_stream_info(fmt.get(), nullptr);
  if (auto* e = av_dict_get(fmt->metadata, "creation_time", nullptr, 0)) r.creationTime = e->value;
  av::CodecContext codecs[2];
  AVStream* streams[2] = {};
  for (unsigned i = 0; i < fmt->nb_streams && i < 2; ++i) {
    AVStream* st = fmt->streams[i];
    streams[i] = st;
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    codecs[i].reset(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(codecs[i].get(), st->codecpar);
    codecs[i]->thread_count = 1;
    codecs[i]->pkt_timebase = st->time_base;
    avcodec_open2(codecs[i].get(), decoder, nullptr);
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
      av_fourcc_make_string(tag, st->codecpar->codec_tag);
      r.videoTag = tag;
      r.videoTimeBase = st->time_base;
    } else {
      r.withAudio = true;
      const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
      r.audioEnd = static_cast<double>(start + st->duration) * av_q2d(st->time_base);
    }
  }
  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  const std::function<void(AVFrame*)> take = [&](AVFrame* f) {
    if (f->ch_layout.nb_channels == 0 || f->nb_samples == 0) {
      r.shownPts.push_back(f->best_effort_timestamp);
      return;
    }
    const std::int64_t at = f->pts;  // 1/8000
    const auto* samples = reinterpret_cast<const float*>(f->extended_data[0]);
    for (int i = 0; i < f->nb_samples; ++i) {
      const std::int64_t t = at + i;
      if (t < 0) continue;
      if (static_cast<std::size_t>(t) >= r.sound.size()) r.sound.resize(t + 1, 0.f);
      r.sound[t] = samples[i];
    }
  };
  const std::function<void(AVFrame*)> skip = [](AVFrame*) {};
  while (av_read_frame(fmt.get(), packet.get()) >= 0) {
    const int i = packet->stream_index;
    if (i < 2 && streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      r.videoPackets.push_back({packet->pts, packet->dts, packet->duration});
    // Packets the edit list cuts off are decoded for their state, not shown.
    const bool discard = packet->flags & AV_PKT_FLAG_DISCARD;
    if (i < 2) DecodeInto(codecs[i].get(), packet.get(), frame.get(), discard ? skip : take);
    av_packet_unref(packet.get());
  }
  for (int i = 0; i < 2; ++i)
    if (codecs[i]) DecodeInto(codecs[i].get(), nullptr, frame.get(), take);
  // The end of the edit list.
  if (r.withAudio) r.sound.resize(static_cast<std::size_t>(std::llround(r.audioEnd * kRate)));
  return r;
}

// ---------------------------------------------------------------------------------
// Recordings laid out picture by picture.

// The reference sound: noise filtered into the A-law band, different at every instant,
// so a cross-correlation has one sharp peak.
std::vector<float> ReferenceSound(std::size_t samples) {
  std::vector<float> out(samples);
  std::uint32_t seed = 12345;
  float a = 0, b = 0;
  for (auto& s : out) {
    seed = seed * 1664525u + 1013904223u;
    const float white = static_cast<float>(static_cast<std::int32_t>(seed) >> 8) / (1 << 23);
    a = 0.6f * a + 0.4f * white;
    b = 0.6f * b + 0.4f * a;
    s = 0.5f * b;
  }
  return out;
}

// The A-law code whose sound is nearest `sample` (-1 to 1).
std::uint8_t ToAlaw(float sample) {
  static const std::vector<std::pair<int, std::uint8_t>> codes = [] {
    std::vector<std::pair<int, std::uint8_t>> all;
    for (int code = 0; code < 256; ++code)
      all.emplace_back(AlawToLinear(static_cast<std::uint8_t>(code)),
                       static_cast<std::uint8_t>(code));
    std::sort(all.begin(), all.end());
    return all;
  }();
  const int pcm = std::clamp(static_cast<int>(std::lround(sample * 32767)), -32768, 32767);
  auto it = std::lower_bound(codes.begin(), codes.end(), std::pair{pcm, std::uint8_t{0}});
  if (it == codes.end()) return codes.back().second;
  if (it != codes.begin() && pcm - std::prev(it)->first < it->first - pcm) --it;
  return it->second;
}

// Samples of sound that picture k covers at `fps`: [first, end).
std::int64_t SampleOf(std::int64_t picture, int fps) {
  return picture * kRate / fps;
}

struct Layout {
  std::string stream;
  VideoCodec codec = VideoCodec::kH264;
  int fps = 25;
  // Pictures whose sound the recording holds, each block right behind its picture.
  std::int64_t soundFrom = 0;
  std::int64_t holeFrom = -1, holeTo = -1;  // pictures [from, to) lost their sound
  // Where the stream begins: from this access unit on, behind the first one's parameter
  // sets.
  std::size_t firstUnit = 0;
  // An access unit whose first slice header is overwritten with junk.
  int garbleUnit = -1;
};

struct Laid {
  std::string path;
  std::size_t pictures = 0;
  std::vector<float> sound;  // the reference sound on the pictures' timeline
  std::int64_t alawSamples = 0;
};

Bytes ParameterSetsOf(const Bytes& unit, VideoCodec codec) {
  Bytes out;
  for (auto nal : SplitNals(unit)) {
    const bool ps = codec == VideoCodec::kH264
                        ? ((nal[0] & 0x1F) == 7 || (nal[0] & 0x1F) == 8)
                        : (((nal[0] >> 1) & 0x3F) >= 32 && ((nal[0] >> 1) & 0x3F) <= 34);
    if (!ps) continue;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

void Garble(Bytes& unit, VideoCodec codec) {
  for (auto nal : SplitNals(unit)) {
    const int type = codec == VideoCodec::kH264 ? nal[0] & 0x1F : (nal[0] >> 1) & 0x3F;
    const bool slice = codec == VideoCodec::kH264 ? (type == 1 || type == 5) : type < 32;
    if (!slice) continue;
    auto* bytes = const_cast<std::uint8_t*>(nal.data());
    const std::size_t header = codec == VideoCodec::kH264 ? 1 : 2;
    // All ones: a first slice flag, then Exp-Golomb codes far out of range.
    for (std::size_t i = header; i < std::min<std::size_t>(nal.size(), header + 6); ++i)
      bytes[i] = i == header ? 0x80 : 0x00;
    return;
  }
}

Laid LayOut(const Layout& c, const ScratchDir& dir) {
  std::vector<Bytes> units = AccessUnits(FixtureStream(c.stream), c.codec);
  if (c.firstUnit > 0) {
    Bytes sets = ParameterSetsOf(units[0], c.codec);
    units.erase(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(c.firstUnit));
    units[0].insert(units[0].begin(), sets.begin(), sets.end());
  }
  if (c.garbleUnit >= 0) Garble(units[static_cast<std::size_t>(c.garbleUnit)], c.codec);
  Laid laid;
  laid.pictures = units.size();
  const auto n = static_cast<std::int64_t>(units.size());
  laid.sound = ReferenceSound(static_cast<std::size_t>(SampleOf(n, c.fps)));
  RecordingBuilder builder;
  builder.AddVideoHead(static_cast<std::uint8_t>(c.fps));
  for (std::int64_t k = 0; k < n; ++k) {
    builder.AddVideo(units[static_cast<std::size_t>(k)]);
    const bool lost = k >= c.holeFrom && k < c.holeTo;
    if (k < c.soundFrom || lost) continue;
    Bytes alaw;
    for (std::int64_t t = SampleOf(k, c.fps); t < SampleOf(k + 1, c.fps); ++t)
      alaw.push_back(ToAlaw(laid.sound[static_cast<std::size_t>(t)]));
    laid.alawSamples += static_cast<std::int64_t>(alaw.size());
    builder.AddAudio(alaw);
  }
  laid.path = dir / ("recording" + std::string(c.codec == VideoCodec::kH264 ? ".h264" : ".h265"));
  WriteFileBytes(laid.path, builder.recording().bytes);
  return laid;
}

class Diagnostics : public core::ConvertObserver {
 public:
  void OnDiagnostic(std::string_view line) override { all += std::string(line) + "\n"; }
  std::string all;
};

Readback Convert(const Laid& laid, const ScratchDir& dir, bool faststart = false,
                 core::ConvertObserver* observer = nullptr) {
  const auto result = core::ConvertRecording(
      {.recording = laid.path, .output = dir / "out.mp4", .faststart = faststart}, observer);
  EXPECT_TRUE(result) << core::DescribeError(result.error());
  return result ? Read(dir / "out.mp4") : Readback{};
}

// The lag (in samples) at which `decoded` best matches `reference` over [from, to).
int BestLag(const std::vector<float>& reference, const std::vector<float>& decoded,
            std::int64_t from, std::int64_t to, int range) {
  int best = 0;
  double bestScore = -1e30;
  for (int lag = -range; lag <= range; ++lag) {
    double score = 0;
    for (std::int64_t t = from; t < to; ++t) {
      const std::int64_t d = t + lag;
      if (d < 0 || d >= static_cast<std::int64_t>(decoded.size())) continue;
      score += reference[static_cast<std::size_t>(t)] * decoded[static_cast<std::size_t>(d)];
    }
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

double Rms(const std::vector<float>& s, std::int64_t from, std::int64_t to) {
  double sum = 0;
  for (std::int64_t t = from; t < to; ++t) sum += s[static_cast<std::size_t>(t)] * s[t];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// ---------------------------------------------------------------------------------
// Pictures: every one decoded, in presentation order from 0, constant durations.

struct PictureCase {
  const char* name;
  Layout layout;
  bool damaged = false;     // not every picture decodes: only the rules are checked
  bool unreadable = false;  // a picture's order cannot be read
};

class Pictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Pictures, AllShownInOrderWithConstantDurations) {
  const PictureCase& c = GetParam();
  ScratchDir dir;
  const Laid laid = LayOut(c.layout, dir);
  Diagnostics diagnostics;
  const Readback r = Convert(laid, dir, false, &diagnostics);
  ASSERT_EQ(r.videoPackets.size(), laid.pictures);
  EXPECT_EQ(diagnostics.all.find("unreadable order") != std::string::npos, c.unreadable)
      << diagnostics.all;
  EXPECT_EQ(r.videoTag, c.layout.codec == VideoCodec::kH265 ? "hvc1" : "avc1");
  // One frame is exactly 1/fps.
  const std::int64_t frame = r.videoTimeBase.den / (c.layout.fps * r.videoTimeBase.num);
  ASSERT_EQ(frame * c.layout.fps * r.videoTimeBase.num, r.videoTimeBase.den);
  std::set<std::int64_t> pts;
  for (std::size_t i = 0; i < r.videoPackets.size(); ++i) {
    const VideoPacket& p = r.videoPackets[i];
    EXPECT_EQ(p.duration, frame) << i;
    if (i > 0) EXPECT_GT(p.dts, r.videoPackets[i - 1].dts) << i;
    EXPECT_LE(p.dts, p.pts) << i;
    EXPECT_EQ((p.pts - r.videoPackets[0].pts) % frame, 0) << i;
    pts.insert(p.pts);
  }
  EXPECT_EQ(pts.size(), laid.pictures) << "a presentation time used twice";
  ASSERT_FALSE(pts.empty());
  // The edit list puts the first picture shown at 0.
  EXPECT_EQ(*pts.begin(), 0);
  if (c.damaged) return;
  ASSERT_EQ(r.shownPts.size(), laid.pictures) << "pictures lost in decoding";
  for (std::size_t i = 1; i < r.shownPts.size(); ++i)
    EXPECT_EQ(r.shownPts[i] - r.shownPts[i - 1], frame) << i;
  EXPECT_EQ(r.shownPts.front(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Pictures,
    ::testing::Values(
        PictureCase{"h264_bpyramid_25", {.stream = "h264_bpyramid_25.h264", .fps = 25}},
        PictureCase{"h264_30fps", {.stream = "h264_nob_30.h264", .fps = 30}},
        PictureCase{"h265_b4_12fps",
                    {.stream = "h265_b4_12.h265", .codec = VideoCodec::kH265, .fps = 12}},
        // Starts with the P picture after the first I picture: no IDR first.
        PictureCase{
            "h264_non_idr_start", {.stream = "h264_nob_30.h264", .fps = 30, .firstUnit = 1}, true},
        PictureCase{"h264_garbled_slice",
                    {.stream = "h264_bpyramid_25.h264", .fps = 25, .garbleUnit = 7},
                    true,
                    true},
        PictureCase{
            "h265_garbled_slice",
            {.stream = "h265_b4_12.h265", .codec = VideoCodec::kH265, .fps = 12, .garbleUnit = 6},
            true,
            true}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Sound: where the recording puts it, holes kept as silence, as long as the A-law.

struct SoundCase {
  const char* name;
  Layout layout;
};

class Sound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(Sound, DecodedInItsPlace) {
  const Layout& c = GetParam().layout;
  ScratchDir dir;
  const Laid laid = LayOut(c, dir);
  const Readback r = Convert(laid, dir);
  ASSERT_TRUE(r.withAudio);
  const std::int64_t start = SampleOf(c.soundFrom, c.fps);
  const std::int64_t end = SampleOf(static_cast<std::int64_t>(laid.pictures), c.fps);
  // The edit list ends the sound with the last A-law sample (within 1 ms).
  EXPECT_NEAR(r.audioEnd * kRate, static_cast<double>(end), kRate / 1000.0);
  ASSERT_GE(static_cast<std::int64_t>(r.sound.size()), end - kRate / 1000);
  const std::int64_t usable = std::min<std::int64_t>(end, r.sound.size());
  // The first sound heard is the first A-law sample (within 1 ms); nothing before it.
  const double level = Rms(laid.sound, start, usable);
  const auto heard = std::find_if(r.sound.begin(), r.sound.end(),
                                  [&](float x) { return std::abs(x) > level / 2; });
  EXPECT_NEAR(static_cast<double>(heard - r.sound.begin()), static_cast<double>(start),
              kRate / 1000.0);
  if (start > 0) EXPECT_LT(Rms(r.sound, 0, start - 8), level / 20);
  // The stretch before a hole, the hole, and the stretch after it.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  if (c.holeFrom >= 0) {
    const std::int64_t holeStart = SampleOf(c.holeFrom, c.fps), holeEnd = SampleOf(c.holeTo, c.fps);
    spans = {{start, holeStart}, {holeEnd, usable}};
    EXPECT_LT(Rms(r.sound, holeStart + 64, holeEnd - 64), level / 20) << "the hole is not silent";
  } else {
    spans = {{start, usable}};
  }
  for (auto [from, to] : spans) {
    SCOPED_TRACE("samples " + std::to_string(from) + " to " + std::to_string(to));
    // Within 1 ms of where the A-law says.
    EXPECT_LE(std::abs(BestLag(laid.sound, r.sound, from + 256, to - 256, 400)), kRate / 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Sound,
    ::testing::Values(
        SoundCase{"from_the_start", {.stream = "h264_bpyramid_25.h264", .fps = 25}},
        SoundCase{"delayed_2_pictures", {.stream = "h264_bpyramid_25.h264", .soundFrom = 2}},
        SoundCase{"delayed_20_pictures", {.stream = "h264_bpyramid_25.h264", .soundFrom = 20}},
        SoundCase{"hole_10_to_30",
                  {.stream = "h264_bpyramid_25.h264", .holeFrom = 10, .holeTo = 30}},
        SoundCase{"h265_12fps_delayed_and_hole",
                  {.stream = "h265_b4_12.h265",
                   .codec = VideoCodec::kH265,
                   .fps = 12,
                   .soundFrom = 3,
                   .holeFrom = 12,
                   .holeTo = 20}},
        SoundCase{"h264_30fps", {.stream = "h264_nob_30.h264", .fps = 30}}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// The index first, and the recording's time on the movie.

// The top-level boxes of an MP4, in file order.
std::vector<std::string> TopLevelBoxes(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  std::vector<std::string> boxes;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    std::uint64_t size = (std::uint64_t{bytes[at]} << 24) | (bytes[at + 1] << 16) |
                         (bytes[at + 2] << 8) | bytes[at + 3];
    boxes.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = size << 8 | bytes[at + 8 + i];
    }
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

std::size_t IndexOf(const std::vector<std::string>& boxes, const std::string& name) {
  return static_cast<std::size_t>(std::find(boxes.begin(), boxes.end(), name) - boxes.begin());
}

TEST(ConvertOutput, FaststartPutsTheIndexFirstAndKeepsTheTiming) {
  ScratchDir dir;
  const Laid laid = LayOut({.stream = "h264_bpyramid_25.h264", .soundFrom = 5}, dir);
  ScratchDir other;
  const Readback plain = Convert(laid, other);
  const std::vector<std::string> plainBoxes = TopLevelBoxes(other / "out.mp4");
  EXPECT_LT(IndexOf(plainBoxes, "mdat"), IndexOf(plainBoxes, "moov"));
  const Readback fast = Convert(laid, dir, true);
  const std::vector<std::string> boxes = TopLevelBoxes(dir / "out.mp4");
  ASSERT_LT(IndexOf(boxes, "moov"), boxes.size());
  EXPECT_LT(IndexOf(boxes, "moov"), IndexOf(boxes, "mdat"));
  ASSERT_EQ(fast.videoPackets.size(), plain.videoPackets.size());
  for (std::size_t i = 0; i < fast.videoPackets.size(); ++i) {
    EXPECT_EQ(fast.videoPackets[i].pts, plain.videoPackets[i].pts);
    EXPECT_EQ(fast.videoPackets[i].dts, plain.videoPackets[i].dts);
  }
  EXPECT_EQ(fast.audioEnd, plain.audioEnd);
  EXPECT_EQ(fast.sound, plain.sound);
}

TEST(ConvertOutput, CreationTimeIsTheRecordingsModificationTime) {
  ScratchDir dir;
  const Laid laid = LayOut({.stream = "h264_nob_30.h264", .fps = 30}, dir);
  const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(::utimes(laid.path.c_str(), times), 0);
  const Readback r = Convert(laid, dir);
  EXPECT_EQ(r.creationTime.substr(0, 20), "2023-11-14T22:13:20.");
}

}  // namespace
}  // namespace mirovex::testing
