// The preview's pictures: any time of a recording decoded through its index, the same
// picture whichever way it is reached, at the time the whole MP4 shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/preview/picture_source.h"
#include "shown_frames.h"
#include "sound_match.h"
#include "stream_util.h"
#include "support/describe_error.h"
#include "support/scratch_dir.h"

namespace mirovex::testing {
namespace {

std::uint64_t Hash(const core::PreviewFrame& frame) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(frame.rgb.data()), frame.rgb.size()));
}

struct Stream {
  const char* name;
  const char* fixture;
  VideoCodec codec;
  int fps;
  std::size_t cutUnits;  // access units left out at the start: a recording cut mid-GOP
};

class Preview : public ::testing::TestWithParam<Stream> {};

TEST_P(Preview, EveryPictureAtItsTimeWhicheverWayItIsReached) {
  const Stream& c = GetParam();
  ScratchDir dir;
  const std::vector<Bytes> units = AccessUnits(FixtureStream(c.fixture), c.codec);
  Bytes stream;
  for (std::size_t i = c.cutUnits; i < units.size(); ++i)
    stream.insert(stream.end(), units[i].begin(), units[i].end());
  const std::string path =
      dir / (std::string("cam") + (c.codec == VideoCodec::kH264 ? ".h264" : ".h265"));
  WriteRecording(path, stream, c.codec, c.fps, NoiseSound(units.size() * 8000 / c.fps));

  // The whole MP4's pictures and their times are what the preview must show.
  ASSERT_TRUE(core::ConvertRecording({.recording = path, .output = dir / "whole.mp4"}));
  const ShownVideo whole = DecodeShown(dir / "whole.mp4");

  auto opened = core::PictureSource::Open(path);
  ASSERT_TRUE(opened) << DescribeForTest(opened.error());
  core::PictureSource& source = *opened;
  const std::vector<std::int64_t>& times = source.pictureTimesUs();
  ASSERT_EQ(times.size(), whole.seconds.size());
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(static_cast<double>(times[i]) / 1e6, whole.seconds[i], 1e-3) << i;
  ASSERT_FALSE(source.randomAccessTimesUs().empty());
  EXPECT_EQ(source.randomAccessTimesUs().front(), times.front());

  // Stepping forward through every picture.
  std::vector<std::uint64_t> stepped;
  for (const std::int64_t t : times) {
    auto frame = source.PictureAt(t);
    ASSERT_TRUE(frame) << DescribeForTest(frame.error());
    EXPECT_EQ(frame->timeUs, t);
    EXPECT_EQ(frame->rgb.size(), static_cast<std::size_t>(frame->width) * frame->height * 3);
    stepped.push_back(Hash(*frame));
  }
  // Distinct pictures, so a stale one would show.
  EXPECT_GT(std::set<std::uint64_t>(stepped.begin(), stepped.end()).size(), times.size() / 2);

  // Backwards, jumping about, and in the middle of a picture's time: the same pictures.
  for (std::size_t k = times.size(); k-- > 0;) {
    const std::size_t i = (k * 7) % times.size();
    auto frame = source.PictureAt(times[i] + 1000);
    ASSERT_TRUE(frame) << DescribeForTest(frame.error());
    EXPECT_EQ(Hash(*frame), stepped[i]) << i;
  }
  // Before the first picture and past the end: clamped.
  auto before = source.PictureAt(0);
  ASSERT_TRUE(before);
  EXPECT_EQ(Hash(*before), stepped.front());
  auto after = source.PictureAt(source.durationUs() + 10'000'000);
  ASSERT_TRUE(after);
  EXPECT_EQ(Hash(*after), stepped.back());

  auto png = core::EncodePng(*after);
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 8u);
  EXPECT_EQ((*png)[1], 'P');
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Preview,
    ::testing::Values(Stream{"h264_b_frames", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 0},
                      Stream{"h264_cut_mid_gop", "h264_bpyramid_25.h264", VideoCodec::kH264, 25,
                             10},
                      Stream{"h264_open_gop", "h264_opengop_25.h264", VideoCodec::kH264, 25, 0},
                      Stream{"h265_cra", "h265_b4_12.h265", VideoCodec::kH265, 12, 0}),
    [](const ::testing::TestParamInfo<Stream>& info) { return info.param.name; });

TEST(Preview, NotARecordingIsRefused) {
  ScratchDir dir;
  dir.Write("junk.h264", std::string(4096, 'x'));
  const auto opened = core::PictureSource::Open(dir / "junk.h264");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().cause, core::ErrorCause::kNotRecording);
}

}  // namespace
}  // namespace mirovex::testing
