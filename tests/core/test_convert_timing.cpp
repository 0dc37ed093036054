// Timing of converted recordings, read back with libavformat and libavcodec: pictures
// in presentation order with constant durations, sound where the recording puts it
// and exactly as long as its A-law.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/audio/alaw.h"
#include "core/convert.h"
#include "core/libav_owners.h"
#include "core/sound_match.h"
#include "stream_util.h"
#include "support/describe_error.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mirovex::testing {
namespace {

constexpr int kRate = kSoundRate;

struct VideoPacket {
  std::int64_t pts, dts, duration;
  bool key = false;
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
      r.videoPackets.push_back(
          {packet->pts, packet->dts, packet->duration, (packet->flags & AV_PKT_FLAG_KEY) != 0});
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
  // sets unless `setsInFront` is false (they then come with a later picture).
  std::size_t firstUnit = 0;
  bool setsInFront = true;
  // The video head's frame rate byte, when it is not `fps`.
  int headFps = -1;
  // An access unit whose first slice header is overwritten with junk.
  int garbleUnit = -1;
  // The stream laid out this many times in a row.
  int repeats = 1;
  // The sound held back and written every this many pictures (a burst), or
  int burstEvery = 0;
  // held back now and then for up to this many pictures (a writer that stalls; never
  // across the hole's edges, where sound written late might as well belong).
  int maxStall = 0;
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
  const Bytes one = FixtureStream(c.stream);
  Bytes stream;
  for (int i = 0; i < c.repeats; ++i) stream.insert(stream.end(), one.begin(), one.end());
  std::vector<Bytes> units = AccessUnits(stream, c.codec);
  if (c.firstUnit > 0) {
    Bytes sets = ParameterSetsOf(units[0], c.codec);
    units.erase(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(c.firstUnit));
    if (c.setsInFront) units[0].insert(units[0].begin(), sets.begin(), sets.end());
  }
  if (c.garbleUnit >= 0) Garble(units[static_cast<std::size_t>(c.garbleUnit)], c.codec);
  Laid laid;
  laid.pictures = units.size();
  const auto n = static_cast<std::int64_t>(units.size());
  laid.sound = NoiseSound(static_cast<std::size_t>(SampleOf(n, c.fps)));
  RecordingBuilder builder;
  builder.AddVideoHead(static_cast<std::uint8_t>(c.headFps >= 0 ? c.headFps : c.fps));
  Bytes held;
  const auto flush = [&] {
    for (std::size_t at = 0; at < held.size(); at += 4000)
      builder.AddAudio(std::span(held).subspan(at, std::min<std::size_t>(4000, held.size() - at)));
    held.clear();
  };
  std::uint32_t seed = 99;
  std::int64_t stallUntil = -1;
  for (std::int64_t k = 0; k < n; ++k) {
    builder.AddVideo(units[static_cast<std::size_t>(k)]);
    const bool lost = k >= c.holeFrom && k < c.holeTo;
    if (k >= c.soundFrom && !lost) {
      for (std::int64_t t = SampleOf(k, c.fps); t < SampleOf(k + 1, c.fps); ++t)
        held.push_back(ToAlaw(laid.sound[static_cast<std::size_t>(t)]));
      laid.alawSamples += SampleOf(k + 1, c.fps) - SampleOf(k, c.fps);
    }
    if (c.maxStall > 0 && stallUntil < k) {
      seed = seed * 1664525u + 1013904223u;
      const bool nearHole = k + c.maxStall >= c.holeFrom - 1 && k <= c.holeTo;
      if ((seed >> 29) == 0 && !nearHole) stallUntil = k + 1 + (seed >> 8) % c.maxStall;
    }
    const bool burstDue = c.burstEvery == 0 || (k + 1) % c.burstEvery == 0;
    if (burstDue && stallUntil <= k) flush();
  }
  flush();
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
  EXPECT_TRUE(result) << DescribeForTest(result.error());
  return result ? Read(dir / "out.mp4") : Readback{};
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
    if (i > 0) {
      EXPECT_GT(p.dts, r.videoPackets[i - 1].dts) << i;
    }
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
        // The video head says nothing usable: the stream's own timing holds.
        PictureCase{"h264_30fps_head_0", {.stream = "h264_nob_30.h264", .fps = 30, .headFps = 0}},
        PictureCase{
            "h265_12fps_head_31",
            {.stream = "h265_b4_12.h265", .codec = VideoCodec::kH265, .fps = 12, .headFps = 31}},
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
  if (start > 0) {
    EXPECT_LT(Rms(r.sound, 0, start - 8), level / 20);
  }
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
        SoundCase{"h264_30fps", {.stream = "h264_nob_30.h264", .fps = 30}},
        // A second of sound after every second of pictures: continuous from 0, no lag.
        SoundCase{"bursts_of_1s",
                  {.stream = "h264_bpyramid_25.h264", .repeats = 4, .burstEvery = 25}},
        SoundCase{"h265_bursts_of_1s",
                  {.stream = "h265_b4_12.h265",
                   .codec = VideoCodec::kH265,
                   .fps = 12,
                   .repeats = 4,
                   .burstEvery = 12}},
        // A writer that stalls for up to 0.6 s now and then.
        SoundCase{"stalls", {.stream = "h264_bpyramid_25.h264", .repeats = 6, .maxStall = 15}},
        // Sound written in bursts of 12 and of 20 seconds after its pictures, and all of it
        // after the last picture: no bounded look-ahead tells these from a late start.
        SoundCase{"bursts_of_12s",
                  {.stream = "h264_bpyramid_25.h264", .repeats = 8, .burstEvery = 300}},
        SoundCase{"bursts_of_20s",
                  {.stream = "h264_bpyramid_25.h264", .repeats = 8, .burstEvery = 500}},
        SoundCase{"all_after_the_last_picture",
                  {.stream = "h264_bpyramid_25.h264", .repeats = 4, .burstEvery = 1'000'000}},
        // Stalls of up to 14 s, at irregular places.
        SoundCase{"long_stalls",
                  {.stream = "h264_bpyramid_25.h264", .repeats = 10, .maxStall = 350}},
        SoundCase{"stalls_late_start_and_hole",
                  {.stream = "h264_bpyramid_25.h264",
                   .soundFrom = 20,
                   .holeFrom = 100,
                   .holeTo = 150,
                   .repeats = 8,
                   .maxStall = 15}}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Sound through GStreamer (qtdemux, avdec_aac): it starts at the same sample as
// through libavformat, not a frame (128 ms) early.

bool HaveGStreamer() {
  return std::system(
             "gst-inspect-1.0 qtdemux >/dev/null 2>&1 && "
             "gst-inspect-1.0 avdec_aac >/dev/null 2>&1 && "
             "command -v gst-launch-1.0 >/dev/null 2>&1") == 0;
}

// The decoded sound, as 8000 Hz mono samples in the order the pipeline gives them.
std::vector<float> DecodeWithGStreamer(const std::string& mp4, const std::string& raw) {
  const std::string command = "gst-launch-1.0 -q filesrc location='" + mp4 +
                              "' ! qtdemux ! avdec_aac ! audioconvert ! audioresample ! "
                              "audio/x-raw,format=F32LE,channels=1,rate=8000 ! filesink "
                              "location='" +
                              raw + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  const Bytes bytes = ReadFileBytes(raw);
  std::vector<float> sound(bytes.size() / sizeof(float));
  std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
  return sound;
}

class GStreamerSound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(GStreamerSound, StartsWhereTheALawDoes) {
  if (!HaveGStreamer()) GTEST_SKIP() << "gst-launch-1.0 with qtdemux and avdec_aac not found";
  const Layout& c = GetParam().layout;
  ScratchDir dir;
  const Laid laid = LayOut(c, dir);
  ASSERT_TRUE(Convert(laid, dir).withAudio);
  const std::vector<float> heard = DecodeWithGStreamer(dir / "out.mp4", dir / "sound.f32");
  const std::vector<float>& reference = laid.sound;
  ASSERT_GT(heard.size(), 4096u);
  EXPECT_LE(std::abs(BestLag(reference, heard, 256, 4096, 1500)), kRate / 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GStreamerSound,
    ::testing::Values(
        SoundCase{"from_the_start", {.stream = "h264_bpyramid_25.h264", .repeats = 3}},
        SoundCase{
            "h265_12fps",
            {.stream = "h265_b4_12.h265", .codec = VideoCodec::kH265, .fps = 12, .repeats = 3}}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Recordings cut mid-GOP: the MP4 starts at the first picture a decoder can start
// from, shown at the time it was recorded, with the sound in sync all along.

struct MidGopCase {
  const char* name;
  Layout layout;
  bool leadingPicturesShown = true;  // H.264 open GOP: its leading pictures stay
};

// The index of the first unit (from `from` on) a decoder can start from, and how many
// pictures that lead it are left out (H.265 RASL).
std::pair<std::size_t, std::size_t> FirstRandomAccess(const std::vector<Bytes>& units,
                                                      VideoCodec codec, std::size_t from) {
  for (std::size_t i = from; i < units.size(); ++i) {
    bool access = false;
    for (auto nal : SplitNals(units[i])) {
      if (codec == VideoCodec::kH265) {
        const int type = (nal[0] >> 1) & 0x3F;
        access = access || (type >= 16 && type <= 21);
      } else {
        const int type = nal[0] & 0x1F;
        access = access || type == 5 || (type == 6 && nal.size() > 1 && nal[1] == 6);
      }
    }
    if (!access) continue;
    std::size_t rasl = 0;
    for (std::size_t j = i + 1; codec == VideoCodec::kH265 && j < units.size(); ++j) {
      const int type = (SplitNals(units[j]).front()[0] >> 1) & 0x3F;
      if (type == 8 || type == 9) ++rasl;
      if (type >= 16 && type <= 21) break;
    }
    return {i - from, rasl};
  }
  return {units.size(), 0};
}

class MidGop : public ::testing::TestWithParam<MidGopCase> {};

TEST_P(MidGop, FirstPictureShownAtItsTimeAndSoundInSync) {
  const MidGopCase& c = GetParam();
  const Layout& layout = c.layout;
  const auto [skipped, leading] = FirstRandomAccess(
      AccessUnits(FixtureStream(layout.stream), layout.codec), layout.codec, layout.firstUnit);
  ASSERT_GT(skipped, 0u) << "the case does not start mid-GOP";
  ScratchDir dir;
  const Laid laid = LayOut(layout, dir);
  Diagnostics diagnostics;
  const auto result = core::ConvertRecording(
      {.recording = laid.path, .output = dir / "out.mp4", .keepFirstPicture = true}, &diagnostics);
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_EQ(result->damagedSpots, 1u) << diagnostics.all;
  ASSERT_EQ(result->damage.size(), 1u);
  EXPECT_EQ(result->damage[0].kind, core::DamageKind::kBeforeFirstRandomAccess);
  EXPECT_EQ(result->damage[0].count, skipped);
  EXPECT_EQ(result->damage[0].recording, laid.path);
  ASSERT_TRUE(result->firstPicture);
  EXPECT_EQ(result->firstPicture->width, 64);
  EXPECT_EQ(result->firstPicture->height, 48);
  EXPECT_EQ(result->firstPicture->gray.size(), 64u * 48u);

  const Readback r = Read(dir / "out.mp4");
  ASSERT_EQ(r.videoPackets.size(), laid.pictures - skipped - leading);
  EXPECT_TRUE(r.videoPackets.front().key) << "the first sample is a sync sample";
  std::int64_t firstShown = INT64_MAX;
  for (const VideoPacket& p : r.videoPackets) firstShown = std::min(firstShown, p.pts);
  // Where it was recorded: behind the pictures left out, and the leading ones.
  EXPECT_NEAR(static_cast<double>(firstShown) * av_q2d(r.videoTimeBase),
              static_cast<double>(skipped + leading) / layout.fps, 0.001);
  if (!c.leadingPicturesShown) {
    ASSERT_FALSE(r.shownPts.empty());
    EXPECT_EQ(r.shownPts.front(), firstShown);
  }

  // The sound is all there, from 0, within 1 ms of the A-law's place.
  ASSERT_TRUE(r.withAudio);
  const auto end = static_cast<std::int64_t>(r.sound.size());
  EXPECT_NEAR(static_cast<double>(end), static_cast<double>(laid.alawSamples), kRate / 1000.0);
  EXPECT_LE(std::abs(BestLag(laid.sound, r.sound, 256, end - 256, 400)), kRate / 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, MidGop,
    ::testing::Values(
        MidGopCase{"h264_idr_later", {.stream = "h264_bpyramid_25.h264", .firstUnit = 10}, false},
        MidGopCase{"h264_sets_come_later",
                   {.stream = "h264_bpyramid_25.h264", .firstUnit = 10, .setsInFront = false},
                   false},
        MidGopCase{"h264_recovery_point",
                   {.stream = "h264_opengop_25.h264", .firstUnit = 7, .setsInFront = false}},
        MidGopCase{
            "h265_cra_later",
            {.stream = "h265_b4_12.h265", .codec = VideoCodec::kH265, .fps = 12, .firstUnit = 5},
            false}),
    [](const ::testing::TestParamInfo<MidGopCase>& info) { return info.param.name; });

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
