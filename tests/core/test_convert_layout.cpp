// The MP4's bytes depend on the recording alone: the sound is encoded on a thread of
// its own, but where its frames land among the pictures must not follow that
// thread's pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/convert.h"
#include "core/libav_owners.h"
#include "stream_util.h"
#include "support/describe_error.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mirovex::testing {
namespace {

namespace fs = std::filesystem;

// A stream laid out `repeats` times in a row, each picture followed by its share of
// sound (8000 Hz), except before picture `soundFrom` and for pictures [holeFrom, holeTo).
struct LayoutCase {
  const char* name;
  const char* fixture = nullptr;  // a committed recording, or
  const char* stream = nullptr;   // a stream under fixtures/ laid out here
  VideoCodec codec = VideoCodec::kH264;
  int fps = 25;
  int repeats = 1;
  std::int64_t soundFrom = 0;
  std::int64_t holeFrom = -1, holeTo = -1;
};

std::string MakeRecording(const LayoutCase& c, const ScratchDir& dir) {
  if (c.fixture) return FixturePath(c.fixture);
  const Bytes one = ReadFileBytes(FixturePath(c.stream));
  Bytes stream;
  for (int i = 0; i < c.repeats; ++i) stream.insert(stream.end(), one.begin(), one.end());
  const std::vector<Bytes> units = AccessUnits(stream, c.codec);
  RecordingBuilder builder;
  builder.AddVideoHead(static_cast<std::uint8_t>(c.fps));
  std::uint32_t noise = 1;
  for (std::size_t k = 0; k < units.size(); ++k) {
    builder.AddVideo(units[k]);
    const auto picture = static_cast<std::int64_t>(k);
    if (picture < c.soundFrom || (picture >= c.holeFrom && picture < c.holeTo)) continue;
    Bytes alaw(static_cast<std::size_t>(8000 / c.fps));
    for (auto& sample : alaw) {
      noise = noise * 1664525u + 1013904223u;
      sample = static_cast<std::uint8_t>(noise >> 24);
    }
    builder.AddAudio(alaw);
  }
  const std::string path =
      dir / (std::string(c.name) + (c.codec == VideoCodec::kH264 ? ".h264" : ".h265"));
  WriteFileBytes(path, builder.recording().bytes);
  return path;
}

// Each packet's place in the file and its decode time.
struct Placed {
  std::int64_t pos;
  double seconds;
  bool video;
};

std::vector<Placed> PacketsInFileOrder(const std::string& mp4) {
  std::vector<Placed> out;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr) < 0) return out;
  const av::InputFormat ctx(raw);
  const av::Packet packet(av_packet_alloc());
  while (av_read_frame(ctx.get(), packet.get()) >= 0) {
    const AVStream* stream = ctx->streams[packet->stream_index];
    out.push_back({packet->pos, static_cast<double>(packet->dts) * av_q2d(stream->time_base),
                   stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO});
    av_packet_unref(packet.get());
  }
  std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) { return a.pos < b.pos; });
  return out;
}

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// Several runs one after another, then pairs at once (competing for the cores, so
// the encoder threads keep a different pace): the same bytes every time.
TEST_P(Layout, SameBytesEveryRun) {
  ScratchDir dir;
  const std::string recording = MakeRecording(GetParam(), dir);
  int run = 0;
  auto convert = [&](int n) {
    const std::string out = dir / ("run" + std::to_string(n) + ".mp4");
    const auto result = core::ConvertRecording({.recording = recording, .output = out});
    EXPECT_TRUE(result) << DescribeForTest(result.error());
    return out;
  };
  const Bytes first = ReadFileBytes(convert(run++));
  ASSERT_FALSE(first.empty());
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(ReadFileBytes(convert(run++)) == first) << "run " << run - 1;
  for (int round = 0; round < 2; ++round) {
    const int a = run++, b = run++;
    std::thread other([&] { convert(b); });
    convert(a);
    other.join();
    EXPECT_TRUE(ReadFileBytes(dir / ("run" + std::to_string(a) + ".mp4")) == first) << a;
    EXPECT_TRUE(ReadFileBytes(dir / ("run" + std::to_string(b) + ".mp4")) == first) << b;
  }

  // And the two streams lie side by side in the file: a player reading it from the
  // start has each picture's sound at hand, never a second or more behind or ahead.
  // (Where both streams have something to play: sound past the last picture, or
  // pictures before a late start of the sound, have nothing to lie beside.)
  const std::vector<Placed> packets = PacketsInFileOrder(dir / "run0.mp4");
  double firstOf[2] = {1e9, 1e9}, lastOf[2] = {-1e9, -1e9};
  for (const Placed& p : packets) {
    firstOf[p.video] = std::min(firstOf[p.video], p.seconds);
    lastOf[p.video] = std::max(lastOf[p.video], p.seconds);
  }
  const double from = std::max(firstOf[0], firstOf[1]), to = std::min(lastOf[0], lastOf[1]);
  double latest[2] = {-1e9, -1e9};
  double farthest = 0;
  for (const Placed& p : packets) {
    latest[p.video] = p.seconds;
    if (p.seconds < from || p.seconds > to || latest[!p.video] < from) continue;
    farthest = std::max(farthest, std::abs(latest[0] - latest[1]));
  }
  EXPECT_LT(farthest, 1.0) << "seconds between the streams in byte order";
}

// A whole conversion, a clip over the whole range and a join of the recording alone
// are the same MP4, byte for byte.
TEST_P(Layout, WholeClipAndJoinOfOneAreOneMp4) {
  ScratchDir dir;
  const std::string recording = MakeRecording(GetParam(), dir);
  const auto whole = core::ConvertRecording({.recording = recording, .output = dir / "whole.mp4"});
  ASSERT_TRUE(whole) << DescribeForTest(whole.error());
  const auto clip = core::ConvertRecording(
      {.recording = recording, .output = dir / "clip.mp4", .range = {0, 3600 * 1'000'000LL}});
  ASSERT_TRUE(clip) << DescribeForTest(clip.error());
  const auto join = core::JoinRecordings({.recordings = {recording}, .output = dir / "join.mp4"});
  ASSERT_TRUE(join) << DescribeForTest(join.error());
  const Bytes bytes = ReadFileBytes(dir / "whole.mp4");
  EXPECT_TRUE(ReadFileBytes(dir / "clip.mp4") == bytes);
  EXPECT_TRUE(ReadFileBytes(dir / "join.mp4") == bytes);
}

struct Diagnostics final : core::ConvertObserver {
  void OnDiagnostic(std::string_view line) override { lines += std::string(line) + "\n"; }
  std::string lines;
};

// The sound is encoded while the recording is read, and those frames are kept only
// where the plan places every block as read, one right after the other: a recording
// whose sound starts late or has a hole is encoded again after the plan. Either way
// the bytes are those of a clip over the whole range, whose sound is always encoded
// after the plan.
TEST_P(Layout, SoundEncodedWhileReadIsKeptOnlyWhereItsPlaceHolds) {
  ScratchDir dir;
  const LayoutCase& c = GetParam();
  const std::string recording = MakeRecording(c, dir);
  Diagnostics told;
  const auto whole =
      core::ConvertRecording({.recording = recording, .output = dir / "whole.mp4"}, &told);
  ASSERT_TRUE(whole) << DescribeForTest(whole.error());
  const bool moved = c.soundFrom > 0 || c.holeFrom >= 0;
  EXPECT_EQ(told.lines.find("keeps the place it was encoded in") != std::string::npos, !moved)
      << told.lines;
  const auto clip = core::ConvertRecording(
      {.recording = recording, .output = dir / "clip.mp4", .range = {0, 3600 * 1'000'000LL}});
  ASSERT_TRUE(clip) << DescribeForTest(clip.error());
  EXPECT_TRUE(ReadFileBytes(dir / "clip.mp4") == ReadFileBytes(dir / "whole.mp4"));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Layout,
    ::testing::Values(LayoutCase{.name = "cam25", .fixture = "cam25/recording.h264"},
                      LayoutCase{.name = "cam15", .fixture = "cam15/recording.h265"},
                      LayoutCase{
                          .name = "long_h264",
                          .stream = "cam25/video.h264",
                          .repeats = 6,
                      },
                      LayoutCase{
                          .name = "long_late_sound_and_hole",
                          .stream = "streams/h264_bpyramid_25.h264",
                          .repeats = 12,
                          .soundFrom = 40,
                          .holeFrom = 150,
                          .holeTo = 220,
                      },
                      LayoutCase{
                          .name = "h265_12fps_hole",
                          .stream = "streams/h265_b4_12.h265",
                          .codec = VideoCodec::kH265,
                          .fps = 12,
                          .repeats = 8,
                          .soundFrom = 3,
                          .holeFrom = 30,
                          .holeTo = 60,
                      }),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mirovex::testing
