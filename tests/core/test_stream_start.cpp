// Streams whose start a player trips over: parameter sets repeated before the first
// picture, a set only our reader takes, and a picture that never ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/video/access_units.h"
#include "core/video/h265_syntax.h"
#include "mp4_packets.h"
#include "stream_util.h"
#include "support/describe_error.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"

namespace mirovex::testing {
namespace {

bool IsParameterSet(std::span<const std::uint8_t> nal, VideoCodec codec) {
  if (codec == VideoCodec::kH264) return (nal[0] & 0x1F) == 7 || (nal[0] & 0x1F) == 8;
  const int type = (nal[0] >> 1) & 0x3F;
  return type >= 32 && type <= 34;
}

// A recording of `units`, one second of A-law behind them.
std::string Record(const std::vector<Bytes>& units, VideoCodec codec, const ScratchDir& dir) {
  RecordingBuilder builder;
  builder.AddVideoHead(25);
  for (const Bytes& unit : units) builder.AddVideo(unit);
  builder.AddAudio(Bytes(8000, 0xD5));
  const std::string path = dir / (codec == VideoCodec::kH264 ? "r.h264" : "r.h265");
  WriteFileBytes(path, builder.recording().bytes);
  return path;
}

struct RepeatCase {
  const char* name;
  const char* stream;
  VideoCodec codec;
  int copies;
};

class RepeatedParameterSets : public ::testing::TestWithParam<RepeatCase> {};

// FFmpeg 5.1's muxer writes an empty decoder configuration once the sets pile up.
TEST_P(RepeatedParameterSets, GiveOneOfEachInTheConfiguration) {
  const RepeatCase& c = GetParam();
  std::vector<Bytes> units = AccessUnits(FixtureStream(c.stream), c.codec);
  Bytes sets, once;
  for (auto nal : SplitNals(units[0])) {
    if (!IsParameterSet(nal, c.codec)) continue;
    once.insert(once.end(), {0, 0, 0, 1});
    once.insert(once.end(), nal.begin(), nal.end());
  }
  for (int i = 0; i < c.copies; ++i) sets.insert(sets.end(), once.begin(), once.end());
  units[0].insert(units[0].begin(), sets.begin(), sets.end());
  ScratchDir dir;
  const std::string recording = Record(units, c.codec, dir);
  const auto result = core::ConvertRecording(
      {.recording = recording, .output = dir / "a.mp4", .keepFirstPicture = true});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_EQ(result->pictures, units.size());
  const auto streams = ReadMp4Packets(result->mp4Path);
  ASSERT_FALSE(streams.empty());
  EXPECT_FALSE(streams[0].extradata.empty());
  // One set of each: the configuration is no larger than a single copy and its box.
  EXPECT_LT(streams[0].extradata.size(), once.size() + 48);
  EXPECT_EQ(streams[0].width, 64);
  ASSERT_TRUE(result->firstPicture);
  EXPECT_EQ(result->firstPicture->width, 64);
  EXPECT_EQ(result->firstPicture->height, 48);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, RepeatedParameterSets,
    ::testing::Values(RepeatCase{"h264_32", "h264_bpyramid_25.h264", VideoCodec::kH264, 32},
                      RepeatCase{"h265_17", "h265_b4_12.h265", VideoCodec::kH265, 17}),
    [](const auto& info) { return std::string(info.param.name); });

// An SPS our reader takes (it reads only what timing needs) but the decoder refuses,
// before every picture a decoder could start from: success would be an MP4 that does
// not play.
TEST(FirstPicture, ThatDoesNotDecodeFailsTheConversion) {
  std::vector<Bytes> units = AccessUnits(FixtureStream("h265_b4_12.h265"), VideoCodec::kH265);
  // The SPS's tail, from the first byte our reader does not need, all ones: a PCM
  // depth beyond the picture's, which the decoder rejects.
  for (Bytes& unit : units)
    for (auto nal : SplitNals(unit)) {
      if (((nal[0] >> 1) & 0x3F) != 33) continue;
      auto* bytes = const_cast<std::uint8_t*>(nal.data());
      std::size_t from = nal.size();
      while (from > 3) {
        Bytes trial(nal.begin(), nal.end());
        std::fill(trial.begin() + static_cast<std::ptrdiff_t>(from - 1), trial.end(), 0xFF);
        if (!core::h265::ParseSps(trial)) break;
        --from;
      }
      ASSERT_LT(from, nal.size() - 4) << "nothing of the SPS is left to damage";
      std::fill(bytes + from, bytes + nal.size(), 0xFF);
      ASSERT_TRUE(core::h265::ParseSps(nal));
    }
  ScratchDir dir;
  const std::string recording = Record(units, VideoCodec::kH265, dir);
  const auto result = core::ConvertRecording({.recording = recording, .output = dir / "a.mp4"});
  ASSERT_FALSE(result) << "converted " << result->pictures << " pictures";
  EXPECT_EQ(result.error().cause, core::ErrorCause::kPictureUndecodable);
  EXPECT_EQ(result.error().detail, core::ErrorDetail::kNoCleanPicture);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4"));
}

class Collect final : public core::PictureSink {
 public:
  bool OnPicture(const core::Picture& picture) override {
    sizes.push_back(picture.data.size());
    firstBytes.push_back(picture.data[4]);
    return true;
  }
  void OnDamage(core::VideoDamage kind, std::uint64_t offset) override {
    damage.emplace_back(kind, offset);
  }
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> firstBytes;
  std::vector<std::pair<core::VideoDamage, std::uint64_t>> damage;
};

// Junk without start codes after a picture: the picture is cut at the cap, the junk
// dropped, and the stream goes on at the next start code, wherever the reads end.
TEST(AccessUnitAssembler, CapsAPictureAndGoesOnAtTheNextStartCode) {
  const std::vector<Bytes> units =
      AccessUnits(FixtureStream("h264_bpyramid_25.h264"), VideoCodec::kH264);
  Bytes stream = units[0];
  stream.resize(stream.size() + core::kMaxPictureBytes + (3 << 20) + 1, 0xAB);
  stream.push_back(0);  // a zero that ends one read, the rest of the code the next
  const std::size_t secondAt = stream.size();
  stream.insert(stream.end(), {0, 1});
  stream.insert(stream.end(), units[1].begin() + 4, units[1].end());
  stream.insert(stream.end(), units[2].begin(), units[2].end());

  Collect sink;
  core::AccessUnitAssembler assembler(sink, core::VideoCodec::kH264);
  constexpr std::size_t kRead = 1 << 20;
  for (std::size_t at = 0; at < secondAt; at += kRead)
    assembler.Append(std::span(stream).subspan(at, std::min(kRead, secondAt - at)), at);
  assembler.Append(std::span(stream).subspan(secondAt), secondAt);
  assembler.Finish();

  ASSERT_EQ(sink.sizes.size(), 3u);
  EXPECT_EQ(sink.sizes[0], core::kMaxPictureBytes);
  EXPECT_EQ(sink.sizes[1], units[1].size() - 1);  // its 3-byte start code
  EXPECT_EQ(sink.sizes[2], units[2].size());
  ASSERT_EQ(sink.damage.size(), 1u);
  EXPECT_EQ(sink.damage[0].first, core::VideoDamage::kOversizedPicture);
  EXPECT_EQ(sink.damage[0].second, core::kMaxPictureBytes);
}

}  // namespace
}  // namespace mirovex::testing
