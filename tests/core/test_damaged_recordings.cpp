// Damaged recordings: what a conversion makes of them. Damage costs only its spot and
// is counted; a recording with no usable video is never a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/libav_owners.h"
#include "mp4_packets.h"
#include "reference/mp4_muxer.h"
#include "reference/splitter.h"
#include "stream_util.h"
#include "support/describe_error.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mirovex::testing {
namespace {

namespace fs = std::filesystem;
using core::ErrorCause;

// 4 s of pictures and sound as the recorder lays them out.
Bytes GoodRecording(bool h265) {
  const std::string folder = h265 ? "cam15/" : "cam25/";
  const Bytes stream = ReadFileBytes(FixturePath(folder + (h265 ? "video.h265" : "video.h264")));
  const Bytes alaw = ReadFileBytes(FixturePath(folder + "audio.alaw"));
  InterleaveOptions options;
  options.codec = h265 ? VideoCodec::kH265 : VideoCodec::kH264;
  options.fps = h265 ? 15 : 25;
  return InterleaveRecording(stream, alaw, options).bytes;
}

// GoodRecording's stream with the slice data of its first random-access picture
// overwritten, the slice headers kept: libavcodec shows that picture only by concealing
// every block of it. `onlyThatPicture`: the recording holds no other.
Bytes ConcealedStart(bool h265, bool onlyThatPicture) {
  const std::string folder = h265 ? "cam15/" : "cam25/";
  const VideoCodec codec = h265 ? VideoCodec::kH265 : VideoCodec::kH264;
  Bytes stream = ReadFileBytes(FixturePath(folder + (h265 ? "video.h265" : "video.h264")));
  if (onlyThatPicture) stream = AccessUnits(stream, codec).front();
  for (auto nal : SplitNals(stream)) {
    const int type = h265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
    if (h265 ? type < 16 || type > 21 : type != 5) continue;
    const auto at = static_cast<std::size_t>(nal.data() - stream.data());
    std::fill(stream.begin() + static_cast<std::ptrdiff_t>(at + 4),
              stream.begin() + static_cast<std::ptrdiff_t>(at + nal.size()), 0xFF);
    break;
  }
  InterleaveOptions options;
  options.codec = codec;
  options.fps = h265 ? 15 : 25;
  return InterleaveRecording(stream, ReadFileBytes(FixturePath(folder + "audio.alaw")), options)
      .bytes;
}

// GoodRecording(true) with each SPS of its stream replaced by what `change` makes of it
// (NAL units with start codes between them).
Bytes H265RecordingWithSps(const std::function<Bytes(std::span<const std::uint8_t>)>& change) {
  const Bytes stream = ReadFileBytes(FixturePath("cam15/video.h265"));
  Bytes changed;
  std::size_t copied = 0;
  for (auto nal : SplitNals(stream)) {
    if (((nal[0] >> 1) & 0x3F) != 33) continue;
    const auto at = static_cast<std::size_t>(nal.data() - stream.data());
    changed.insert(changed.end(), stream.begin() + static_cast<std::ptrdiff_t>(copied),
                   stream.begin() + static_cast<std::ptrdiff_t>(at));
    const Bytes replaced = change(nal);
    changed.insert(changed.end(), replaced.begin(), replaced.end());
    copied = at + nal.size();
  }
  changed.insert(changed.end(), stream.begin() + static_cast<std::ptrdiff_t>(copied), stream.end());
  InterleaveOptions options;
  options.codec = VideoCodec::kH265;
  options.fps = 15;
  return InterleaveRecording(changed, ReadFileBytes(FixturePath("cam15/audio.alaw")), options)
      .bytes;
}

// Where the first audio head after the middle of the recording begins.
std::size_t MiddleAudioHead(const Bytes& recording) {
  static constexpr std::uint8_t kHead[] = {0x00, 0x00, 0x01, 0xFA, 0x0E};
  const auto at = std::search(recording.begin() + static_cast<std::ptrdiff_t>(recording.size() / 2),
                              recording.end(), std::begin(kHead), std::end(kHead));
  return static_cast<std::size_t>(at - recording.begin());
}

void InsertAt(Bytes& bytes, std::size_t at, const Bytes& what) {
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), what.begin(), what.end());
}

// The first NAL units of an H.265 stream up to its first slice: VPS, SPS, PPS (and
// whatever else stands before the picture).
Bytes H265ParameterSets(const Bytes& stream) {
  for (std::size_t i = 4; i + 4 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      const int type = (stream[i + 3] >> 1) & 0x3F;
      if (type < 32) return Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return stream;
}

// Video packets of an MP4 that libavcodec decodes without error, and how many.
struct Decoded {
  int packets = 0;
  int frames = 0;
  int errors = 0;
};

Decoded DecodeVideo(const std::string& mp4) {
  Decoded d;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr) < 0) return d;
  av::InputFormat ctx(raw);
  if (avformat_find_stream_info(ctx.get(), nullptr) < 0) return d;
  const int index = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return d;
  const AVCodecParameters* par = ctx->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  av::CodecContext dec(avcodec_alloc_context3(codec));
  if (!codec || !dec || avcodec_parameters_to_context(dec.get(), par) < 0 ||
      avcodec_open2(dec.get(), codec, nullptr) < 0)
    return d;
  av::Packet pkt(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  auto drain = [&] {
    while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
      if (!frame->decode_error_flags && !(frame->flags & AV_FRAME_FLAG_CORRUPT)) ++d.frames;
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(ctx.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == index) {
      ++d.packets;
      if (avcodec_send_packet(dec.get(), pkt.get()) < 0) ++d.errors;
      drain();
    }
    av_packet_unref(pkt.get());
  }
  avcodec_send_packet(dec.get(), nullptr);
  drain();
  return d;
}

class Diagnostics : public core::ConvertObserver {
 public:
  void OnDiagnostic(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// ---------------------------------------------------------------------------------

struct DamageCase {
  const char* name;
  Bytes (*make)(const ScratchDir& dir);
  const char* extension = ".h264";
  // Success: the damaged spots counted, and at least this many pictures, all decodable.
  // Failure: the cause.
  bool converts = true;
  std::uint64_t damagedSpots = 0;
  std::uint64_t pictures = 0;
  const char* codec = "h264";
  ErrorCause cause = ErrorCause::kNoUsableVideo;
  // Failure: the detail, when the case is about it.
  std::optional<core::ErrorDetail> detail = std::nullopt;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

const DamageCase kDamageCases[] = {
    {.name = "good_h264",
     .make = [](const ScratchDir&) { return GoodRecording(false); },
     .pictures = 100},
    {.name = "three_stray_bytes_after_the_head",
     .make =
         [](const ScratchDir&) {
           Bytes r = GoodRecording(false);
           InsertAt(r, kVideoHeadSize, {0xAB, 0xCD, 0xEF});
           return r;
         },
     .damagedSpots = 1,
     .pictures = 100},
    {.name = "audio_head_of_no_bytes",
     .make =
         [](const ScratchDir&) {
           Bytes r = GoodRecording(false);
           InsertAt(r, MiddleAudioHead(r), AudioHead(0));
           return r;
         },
     .damagedSpots = 1,
     .pictures = 100},
    {.name = "audio_head_of_5000_bytes",
     .make =
         [](const ScratchDir&) {
           Bytes r = GoodRecording(false);
           InsertAt(r, MiddleAudioHead(r), AudioHead(5000));
           return r;
         },
     .damagedSpots = 1,
     .pictures = 100},
    {.name = "audio_head_of_no_bytes_h265",
     .make =
         [](const ScratchDir&) {
           Bytes r = GoodRecording(true);
           InsertAt(r, MiddleAudioHead(r), AudioHead(0));
           return r;
         },
     .extension = ".h265",
     .damagedSpots = 1,
     .pictures = 60,
     .codec = "hevc"},
    {.name = "zeros_after_the_end",
     .make =
         [](const ScratchDir&) {
           Bytes r = GoodRecording(false);
           r.resize(r.size() + (std::size_t{3} << 20), 0);
           return r;
         },
     .pictures = 100},
    {.name = "zeros_in_the_middle",
     .make =
         [](const ScratchDir&) {
           Bytes r = GoodRecording(false);
           InsertAt(r, MiddleAudioHead(r), Bytes(100000, 0));
           return r;
         },
     .damagedSpots = 1,
     .pictures = 100},
    {.name = "h265_behind_junk_named_h264",
     .make =
         [](const ScratchDir&) {
           Bytes r = GoodRecording(true);
           // Junk, and a unit that starts like an H.264 slice.
           InsertAt(r, kVideoHeadSize, {0x12, 0x34, 0x00, 0x00, 0x01, 0x41, 0x9A, 0x12, 0x34});
           return r;
         },
     .damagedSpots = 1,
     .pictures = 60,
     .codec = "hevc"},
    {.name = "damaged_h265_parameter_sets",
     .make =
         [](const ScratchDir&) {
           Bytes sets = H265ParameterSets(ReadFileBytes(FixturePath("cam15/video.h265")));
           // Every byte after each NAL header set, so nothing parses.
           for (std::size_t i = 0; i + 5 < sets.size(); ++i)
             if (sets[i] == 0 && sets[i + 1] == 0 && sets[i + 2] == 1)
               std::fill(sets.begin() + static_cast<std::ptrdiff_t>(i + 5),
                         sets.begin() + static_cast<std::ptrdiff_t>(std::min(i + 40, sets.size())),
                         0xFF);
           RecordingBuilder b;
           b.AddVideoHead(15).AddVideo(sets);
           Bytes stream = ReadFileBytes(FixturePath("cam15/video.h265"));
           const Bytes good = H265ParameterSets(stream);
           b.AddVideo(std::span(stream).subspan(good.size()));
           b.AddAudio(Bytes(8000, 0xD5));
           return b.recording().bytes;
         },
     .extension = ".h265",
     // The pictures until sets come again with the next IRAP picture: one spot, and
     // the MP4 starts there.
     .damagedSpots = 1,
     .pictures = 30,
     .codec = "hevc"},
    // The first picture a decoder could start from decodes only by concealing: the MP4
    // starts at the next one that decodes cleanly, the pictures before it one spot.
    {.name = "first_idr_decodes_only_by_concealing",
     .make = [](const ScratchDir&) { return ConcealedStart(false, false); },
     .damagedSpots = 1,
     .pictures = 50},
    {.name = "first_irap_decodes_only_by_concealing_h265",
     .make = [](const ScratchDir&) { return ConcealedStart(true, false); },
     .extension = ".h265",
     .damagedSpots = 1,
     .pictures = 30,
     .codec = "hevc"},
    {.name = "only_picture_decodes_only_by_concealing",
     .make = [](const ScratchDir&) { return ConcealedStart(false, true); },
     .converts = false,
     .cause = ErrorCause::kPictureUndecodable,
     .detail = core::ErrorDetail::kNoCleanPicture},
    {.name = "only_picture_decodes_only_by_concealing_h265",
     .make = [](const ScratchDir&) { return ConcealedStart(true, true); },
     .extension = ".h265",
     .converts = false,
     .codec = "hevc",
     .cause = ErrorCause::kPictureUndecodable,
     .detail = core::ErrorDetail::kNoCleanPicture},
    {.name = "video_head_then_an_mp4",
     .make =
         [](const ScratchDir& dir) {
           const std::string mp4 = dir / "some.mp4";
           auto made = core::ConvertRecording(
               {.recording = FixturePath("cam25/recording.h264"), .output = mp4});
           EXPECT_TRUE(made);
           Bytes r = VideoHead(25);
           Bytes file = ReadFileBytes(mp4);
           r.insert(r.end(), file.begin(), file.end() - 64);
           return r;
         },
     .converts = false},
    {.name = "parameter_sets_only",
     .make =
         [](const ScratchDir&) {
           RecordingBuilder b;
           b.AddVideoHead(15).AddVideo(
               H265ParameterSets(ReadFileBytes(FixturePath("cam15/video.h265"))));
           return b.recording().bytes;
         },
     .extension = ".h265",
     .converts = false},
    // Sets our reader and libavcodec take, but of which libavformat makes an empty hvcC
    // (it takes no more than 31 long-term pictures): an MP4 of them would not play.
    {.name = "parameter_sets_an_mp4_cannot_hold",
     .make =
         [](const ScratchDir&) {
           return H265RecordingWithSps([](std::span<const std::uint8_t> sps) {
             return RewriteH265Sps(sps, [](BitWriter& w, int pocLsbBits) {
               w.Ue(0).U(1, 1).Ue(32);
               for (int i = 0; i < 32; ++i) w.U(pocLsbBits, 0).U(1, 0);
             });
           });
         },
     .extension = ".h265",
     .converts = false},
    // A second SPS of the same id after the first, ending after the first of the three
    // reference sets it declares: libavcodec keeps the first; libavformat, given the
    // second for the MP4's hvcC, would read 2^32 pictures past its end.
    {.name = "second_sps_cut_in_its_reference_sets",
     .make =
         [](const ScratchDir&) {
           bool first = true;
           return H265RecordingWithSps([&first](std::span<const std::uint8_t> sps) {
             Bytes units(sps.begin(), sps.end());
             if (!std::exchange(first, false)) return units;
             const Bytes cut = RewriteH265Sps(
                 sps, [](BitWriter& w, int) { w.Ue(3).Ue(1).Ue(0).Ue(0).U(1, 1); }, true);
             units.insert(units.end(), {0, 0, 0, 1});
             units.insert(units.end(), cut.begin(), cut.end());
             return units;
           });
         },
     .extension = ".h265",
     .damagedSpots = 1,
     .pictures = 60,
     .codec = "hevc"},
};

class DamagedRecording : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRecording, KeepsWhatIsSoundAndCountsTheDamage) {
  const DamageCase& c = GetParam();
  ScratchDir dir;
  const Bytes bytes = c.make(dir);
  const std::string recording = dir / (std::string("recording") + c.extension);
  WriteFileBytes(recording, bytes);
  const std::string out = dir.MakeFolder("out");
  Diagnostics diagnostics;
  const auto result =
      core::ConvertRecording({.recording = recording, .output = out + "/a.mp4"}, &diagnostics);
  EXPECT_EQ(ReadFileBytes(recording), bytes) << "the recording is never changed";

  if (!c.converts) {
    ASSERT_FALSE(result) << "converted " << result->pictures << " pictures";
    EXPECT_EQ(result.error().cause, c.cause) << DescribeForTest(result.error());
    if (c.detail) {
      EXPECT_EQ(result.error().detail, *c.detail);
    }
    EXPECT_TRUE(FilesIn(out).empty());
    return;
  }
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_EQ(FilesIn(out), std::set<std::string>{"a.mp4"});
  EXPECT_EQ(result->damagedSpots, c.damagedSpots);
  ASSERT_EQ(result->damage.size(), c.damagedSpots) << "each damaged spot told";
  const auto lengthUs = static_cast<std::int64_t>(result->pictures) * 1'000'000 / 15 + 1'000'000;
  for (const core::DamagedSpot& spot : result->damage) {
    EXPECT_EQ(spot.recording, recording);
    EXPECT_LT(spot.offset, bytes.size());
    EXPECT_GE(spot.timeUs, 0);
    EXPECT_LE(spot.timeUs, lengthUs) << "on the MP4's time line";
  }
  EXPECT_GE(result->pictures, c.pictures);
  EXPECT_GT(result->audioFrames, 0u);

  const auto streams = ReadMp4Packets(result->mp4Path);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].codec, c.codec);
  EXPECT_FALSE(streams[0].extradata.empty());
  EXPECT_EQ(streams[0].sizes.size(), result->pictures);
  const Decoded decoded = DecodeVideo(result->mp4Path);
  EXPECT_EQ(decoded.errors, 0);
  EXPECT_EQ(decoded.frames, static_cast<int>(result->pictures));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedRecording, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

// A damaged spot is told by the recording holding it and by when it is on screen in the
// MP4: in a join after the recordings before it, in a clip counted from the clip's start.
TEST(DamagedSpot, NamesItsRecordingAndItsTimeOnTheMp4) {
  ScratchDir dir;
  const Bytes good = GoodRecording(false);  // 4 s at 25 fps
  Bytes damaged = good;
  const std::size_t at = MiddleAudioHead(damaged);
  InsertAt(damaged, at, AudioHead(0));
  const std::string first = dir / "cam01.h264";
  const std::string second = dir / "cam02.h264";
  WriteFileBytes(first, good);
  WriteFileBytes(second, damaged);
  const std::string out = dir.MakeFolder("out");

  auto spotOf = [&](const core::ConvertResult& result) {
    EXPECT_TRUE(result) << DescribeForTest(result.error());
    EXPECT_EQ(result->damagedSpots, 1u);
    EXPECT_EQ(result->damage.size(), 1u);
    return result && !result->damage.empty() ? result->damage.front() : core::DamagedSpot{};
  };
  const core::DamagedSpot alone =
      spotOf(core::ConvertRecording({.recording = second, .output = out + "/alone.mp4"}));
  const core::DamagedSpot joined =
      spotOf(core::JoinRecordings({.recordings = {first, second}, .output = out + "/joined.mp4"}));
  const core::DamagedSpot clipped =
      spotOf(core::JoinRecordings({.recordings = {first, second},
                                   .output = out + "/clip.mp4",
                                   .range = {.fromUs = 1'500'000, .toUs = std::nullopt}}));

  for (const core::DamagedSpot* spot : {&alone, &joined, &clipped}) {
    EXPECT_EQ(spot->recording, second);
    EXPECT_EQ(spot->offset, at);
    EXPECT_EQ(spot->kind, core::DamageKind::kBadAudioHead);
  }
  // Its bytes lie about the middle of the recording's 4 s.
  EXPECT_GE(alone.timeUs, 1'000'000);
  EXPECT_LE(alone.timeUs, 3'000'000);
  EXPECT_GE(joined.timeUs, alone.timeUs + 3'900'000) << "after the first recording";
  EXPECT_LE(joined.timeUs, alone.timeUs + 4'100'000) << "after the first recording";
  EXPECT_EQ(clipped.timeUs, joined.timeUs - 1'500'000) << "from the clip's start";
}

class LastProgress : public core::ConvertObserver {
 public:
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    this->done = done;
    this->total = total;
  }
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// A recording whose VPS comes only after 4 MiB of pictures: they can be cut and timed
// but no decoder starts before it, so they are left out as one damaged spot and the
// MP4 shows the rest, also when a clip asks for a time among them.
TEST(DamagedRecording, PicturesBeforeTheirParameterSetsAreLeftOut) {
  const Bytes stream = ReadFileBytes(FixturePath("cam15/video.h265"));
  Bytes withoutVps;
  Bytes vps;
  for (const auto nal : SplitNals(stream)) {
    if (nal.empty()) continue;
    Bytes& to = ((nal[0] >> 1) & 0x3F) == 32 ? vps : withoutVps;
    to.insert(to.end(), {0, 0, 0, 1});
    to.insert(to.end(), nal.begin(), nal.end());
  }
  ASSERT_FALSE(vps.empty());
  Bytes bytes = VideoHead(15);
  while (bytes.size() < (std::size_t{4} << 20))
    bytes.insert(bytes.end(), withoutVps.begin(), withoutVps.end());
  bytes.insert(bytes.end(), vps.begin(), vps.end());
  bytes.insert(bytes.end(), withoutVps.begin(), withoutVps.end());
  ScratchDir dir;
  const std::string recording = dir / "recording.h265";
  WriteFileBytes(recording, bytes);
  for (const bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "a clip" : "the whole recording");
    core::ConvertRequest request{
        .recording = recording, .output = dir / "a.mp4", .overwrite = true};
    if (clip) request.range.fromUs = 1'000'000;
    const auto result = core::ConvertRecording(request);
    ASSERT_TRUE(result) << DescribeForTest(result.error());
    EXPECT_GE(result->damagedSpots, 1u);
    EXPECT_FALSE(ReadMp4Packets(dir / "a.mp4").empty());
  }
  EXPECT_EQ(FilesIn(dir.path()).size(), 2u) << "the recording and its MP4, nothing else";
}

// Padding and strays change nothing but themselves: the same sound, the same pictures.
TEST(DamagedRecording, StraysAndPaddingLeaveThePacketsAsTheyWere) {
  ScratchDir dir;
  const Bytes good = GoodRecording(false);
  Bytes damaged = good;
  InsertAt(damaged, kVideoHeadSize, {0xAB, 0xCD, 0xEF});
  damaged.resize(damaged.size() + 100000, 0);
  WriteFileBytes(dir / "good.h264", good);
  WriteFileBytes(dir / "damaged.h264", damaged);
  ASSERT_TRUE(core::ConvertRecording({.recording = dir / "good.h264", .output = dir / "g.mp4"}));
  ASSERT_TRUE(core::ConvertRecording({.recording = dir / "damaged.h264", .output = dir / "d.mp4"}));
  const auto g = ReadMp4Packets(dir / "g.mp4");
  const auto d = ReadMp4Packets(dir / "d.mp4");
  ASSERT_EQ(g.size(), 2u);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].hash, g[1].hash);
  EXPECT_EQ(d[0].extradata, g[0].extradata);
  EXPECT_EQ(d[0].sizes, g[0].sizes);
  EXPECT_EQ(d[0].hash, g[0].hash);
}

// The file-based chain reads the video it split as the raw stream its content is, so a
// video head followed by an MP4 never passes for the MP4's own streams.
TEST(ReferenceChain, ReadsTheSplitVideoAsARawStream) {
  ScratchDir dir;
  const std::string mp4 = dir / "some.mp4";
  ASSERT_TRUE(
      core::ConvertRecording({.recording = FixturePath("cam25/recording.h264"), .output = mp4}));
  Bytes recording = VideoHead(25);
  const Bytes file = ReadFileBytes(mp4);
  recording.insert(recording.end(), file.begin(), file.end() - 64);
  WriteFileBytes(dir / "r.h264", recording);
  int fps = 0;
  ASSERT_EQ(SplitRecording(dir / "r.h264", dir / "r.alaw", dir / "r.video", &fps), kSplitOk);
  const std::string out = dir / "out.mp4";
  const int result = MuxMp4File(dir / "r.video", "", out, &fps, nullptr);
  if (result == 1) {
    const auto streams = ReadMp4Packets(out);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(streams[0].codec == "h264") << streams[0].codec;
  }
  // The same bytes behind a good stream's head are read as that stream.
  const Bytes stream = ReadFileBytes(FixturePath("cam15/video.h265"));
  Bytes video(1, 0x00);
  video.insert(video.end(), stream.begin(), stream.end());
  WriteFileBytes(dir / "named-wrongly.h264", video);
  ASSERT_EQ(MuxMp4File(dir / "named-wrongly.h264", "", dir / "h265.mp4", &fps, nullptr), 1);
  const auto streams = ReadMp4Packets(dir / "h265.mp4");
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codec, "hevc");
}

}  // namespace
}  // namespace mirovex::testing
