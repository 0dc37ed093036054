// The MP4's bytes depend on the recording alone: the sound is encoded on a thread of
// its own, but where its frames land among the pictures must not follow that
// thread's pace.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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
  // Longer than the sound's look-ahead (10 s), so its frames can sit among the pictures.
  bool longerThanLookAhead = false;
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

// Where each stream's packets sit in the file, in file order.
struct Positions {
  std::vector<std::int64_t> video, audio;
};

Positions PacketPositions(const std::string& mp4) {
  Positions out;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr) < 0) return out;
  const av::InputFormat ctx(raw);
  const av::Packet packet(av_packet_alloc());
  while (av_read_frame(ctx.get(), packet.get()) >= 0) {
    const AVMediaType type = ctx->streams[packet->stream_index]->codecpar->codec_type;
    (type == AVMEDIA_TYPE_VIDEO ? out.video : out.audio).push_back(packet->pos);
    av_packet_unref(packet.get());
  }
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

  // And the sound is laid out among the pictures, not behind them all.
  if (!GetParam().longerThanLookAhead) return;
  const Positions positions = PacketPositions(dir / "run0.mp4");
  ASSERT_FALSE(positions.video.empty());
  ASSERT_FALSE(positions.audio.empty());
  EXPECT_LT(positions.audio.front(), positions.video.back());
  EXPECT_GT(positions.audio.back(), positions.video.front());
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Layout,
    ::testing::Values(LayoutCase{.name = "cam25", .fixture = "cam25/recording.h264"},
                      LayoutCase{.name = "cam15", .fixture = "cam15/recording.h265"},
                      LayoutCase{.name = "long_h264",
                                 .stream = "cam25/video.h264",
                                 .repeats = 6,
                                 .longerThanLookAhead = true},
                      LayoutCase{.name = "long_late_sound_and_hole",
                                 .stream = "streams/h264_bpyramid_25.h264",
                                 .repeats = 12,
                                 .soundFrom = 40,
                                 .holeFrom = 150,
                                 .holeTo = 220,
                                 .longerThanLookAhead = true},
                      LayoutCase{.name = "h265_12fps_hole",
                                 .stream = "streams/h265_b4_12.h265",
                                 .codec = VideoCodec::kH265,
                                 .fps = 12,
                                 .repeats = 8,
                                 .soundFrom = 3,
                                 .holeFrom = 30,
                                 .holeTo = 60,
                                 .longerThanLookAhead = true}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mirovex::testing
