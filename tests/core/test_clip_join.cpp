// Clips and joins, checked by decoding: the pictures an MP4 shows are the source's
// pictures of the range, bit for bit, and its sound is the recording's sound of the
// same range, in sync.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/libav_owners.h"
#include "shown_frames.h"
#include "sound_match.h"
#include "stream_util.h"
#include "support/describe_error.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mirovex::testing {
namespace {

// Ranges are given in microseconds; this is one second of them.
constexpr std::int64_t kUs = 1'000'000;

// Plain concatenation, so the picture count and the length grow by the same factor as `repeats`.
Bytes Repeated(const char* name, int repeats) {
  const Bytes one = FixtureStream(name);
  Bytes stream;
  for (int i = 0; i < repeats; ++i) stream.insert(stream.end(), one.begin(), one.end());
  return stream;
}

const char* Extension(VideoCodec codec) {
  return codec == VideoCodec::kH264 ? ".h264" : ".h265";
}

// A recording of a fixture stream laid out `repeats` times, with its sound.
struct Source {
  std::string path;
  Bytes stream;
  VideoCodec codec = VideoCodec::kH264;
  int fps = 25;
  // A picture's index here, divided by `fps`, is the time at which it begins; the tests turn
  // ranges into pictures that way.
  std::vector<std::uint64_t> pictures;  // hashes, presentation order
  std::vector<float> sound;             // empty: none
};

// Writes the recording and keeps what the tests compare with: its picture hashes and its sound
// before coding. A `soundSeed` of 0 gives a recording without sound, and different seeds give
// sounds that cannot be taken for one another.
Source MakeSource(const ScratchDir& dir, const std::string& name, const char* fixture,
                  VideoCodec codec, int fps, int repeats, std::uint32_t soundSeed = 12345) {
  Source s;
  s.path = dir / (name + Extension(codec));
  s.stream = Repeated(fixture, repeats);
  s.codec = codec;
  s.fps = fps;
  // The pictures come first because the length of the sound follows from their number: 60 pictures
  // at 25 fps need 60 * 8000 / 25 = 19200 samples.
  s.pictures = StreamPictureHashes(s.stream, codec);
  if (soundSeed != 0)
    s.sound = NoiseSound(s.pictures.size() * kSoundRate / static_cast<std::size_t>(fps), soundSeed);
  WriteRecording(s.path, s.stream, codec, fps, s.sound);
  return s;
}

// The sample at which picture `k` begins.
std::int64_t SampleAt(std::int64_t k, int fps) {
  // Rounds to the nearest sample: at 30 fps picture 1 begins at 266.67, and (8000 + 15) / 30 gives
  // 267.
  return (k * kSoundRate + fps / 2) / fps;
}

class Progress final : public core::ConvertObserver {
 public:
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    // The last call's values are kept because the total of a run is judged by what it was at the
    // end.
    lastDone = done, lastTotal = total;
    maxDone = std::max(maxDone, done);
  }
  std::uint64_t lastDone = 0, lastTotal = 0, maxDone = 0;
};

std::vector<float> Slice(const std::vector<float>& v, std::int64_t from, std::int64_t to) {
  // Only the upper end is clamped to the sound, so `from` must lie within it.
  return {v.begin() + from, v.begin() + std::min<std::int64_t>(to, std::ssize(v))};
}

// The sound heard matches `expected` from its start: same length (within 1 ms), no lag
// (within 1 ms).
void ExpectSound(const std::vector<float>& heard, const std::vector<float>& expected) {
  // One millisecond is 8 samples. A rounded length passes, a lost or doubled block of sound does
  // not.
  EXPECT_NEAR(static_cast<double>(heard.size()), static_cast<double>(expected.size()),
              kSoundRate / 1000.0);
  // The shorter length keeps the windows below inside both sounds.
  const auto length = static_cast<std::int64_t>(std::min(heard.size(), expected.size()));
  // Stops here for a short sound, since the correlation leaves out 256 samples at each end and
  // needs a fair stretch between them.
  ASSERT_GT(length, 1024);
  // Lags up to 400 samples (50 ms) are tried but only 8 are allowed, so sound that is 20 ms off is
  // found at its true lag and fails. Silence fails too, as BestLag then returns -400.
  EXPECT_LE(std::abs(BestLag(expected, heard, 256, length - 256, 400)), kSoundRate / 1000);
  // It is the recording's sound all along, not silence.
  EXPECT_GT(Rms(heard, 0, 256), Rms(expected, 0, length) / 4);
}

// ---------------------------------------------------------------------------------
// Clips: one table of streams and ranges.

struct ClipCase {
  const char* name;
  const char* fixture;
  VideoCodec codec;
  int fps;
  int repeats;
  // An end that is not set leaves the range open on that side.
  std::optional<std::int64_t> fromUs, toUs;
  bool faststart = false;
};

class Clip : public ::testing::TestWithParam<ClipCase> {};

// Works out from the range alone which pictures and samples the clip must have, converts, then
// decodes the MP4 and compares pictures, times, sound and creation time in turn.
TEST_P(Clip, ShowsThePicturesAndSoundOfTheRange) {
  const ClipCase& c = GetParam();
  ScratchDir dir;
  const Source source = MakeSource(dir, "cam", c.fixture, c.codec, c.fps, c.repeats);
  // A known modification time makes the creation time predictable, as it is expected to be this
  // time plus the start of the clip.
  const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(::utimes(source.path.c_str(), times), 0);
  const auto n = std::ssize(source.pictures);
  // The picture whose time holds `from`, up to the last that begins before `to`.
  const std::int64_t first = c.fromUs ? *c.fromUs * c.fps / kUs : 0;
  // Rounds up, so a picture that begins before `to` is in and one that begins exactly at it is
  // out. At 25 fps, 1.5 to 3.3 s is 37.5 to 82.5 pictures, which gives pictures 37 to 82 and an
  // `end` of 83.
  const std::int64_t end = std::min(n, c.toUs ? (*c.toUs * c.fps + kUs - 1) / kUs : n);
  // An empty or reversed range would make the iterators below invalid and the comparison
  // meaningless.
  ASSERT_LT(first, end);

  const std::string mp4 = dir / "clip.mp4";
  const auto result = core::ConvertRecording({.recording = source.path,
                                              .output = mp4,
                                              .faststart = c.faststart,
                                              .range = {c.fromUs, c.toUs}});
  ASSERT_TRUE(result) << DescribeForTest(result.error());

  const ShownVideo shown = DecodeShown(mp4);
  const std::vector<std::uint64_t> expected(source.pictures.begin() + first,
                                            source.pictures.begin() + end);
  // Equal lists also show that pictures copied only because others are decoded from them stay
  // hidden.
  EXPECT_EQ(shown.hashes, expected);
  EXPECT_TRUE(shown.firstPacketKey) << "the first sample is a sync sample";
  ASSERT_FALSE(shown.seconds.empty());
  // Exactly from `from`: the picture shown then is shown from 0, the next when it begins.
  const double fromSeconds = static_cast<double>(c.fromUs.value_or(0)) / kUs;
  EXPECT_NEAR(shown.seconds.front(), 0.0, 1e-9);
  // Starts at 1 because the first picture is cut into: with `from` at 1.5 s, picture 37 began at
  // 1.48 s but is shown from 0, and picture 38, due at 1.52 s, follows at 0.02 s.
  for (std::size_t i = 1; i < shown.seconds.size(); ++i)
    EXPECT_NEAR(shown.seconds[i],
                static_cast<double>(first + static_cast<std::int64_t>(i)) / c.fps - fromSeconds,
                1e-4)
        << i;
  // The result counts the pictures copied, shown or not, so it is held against the packets and not
  // against the hashes.
  EXPECT_EQ(result->pictures, shown.packets);
  EXPECT_LT(shown.packets, static_cast<std::size_t>(n)) << "the clip copies only what it needs";

  // The sound of exactly the range, to the sample.
  const std::int64_t picturesEndUs = n * kUs / c.fps;
  const std::int64_t soundFrom = c.fromUs.value_or(0) * kSoundRate / kUs;
  // The sound ends with the range or with the last picture, whichever is earlier. For 1.5 to 3.3 s
  // these are samples 12000 to 26400, which is 1.8 s of sound.
  const std::int64_t soundTo =
      std::min(c.toUs.value_or(picturesEndUs), picturesEndUs) * kSoundRate / kUs;
  ExpectSound(DecodeSound(mp4), Slice(source.sound, soundFrom, soundTo));

  AVFormatContext* raw = nullptr;
  ASSERT_EQ(avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr), 0);
  const av::InputFormat format(raw);
  const AVDictionaryEntry* created = av_dict_get(format->metadata, "creation_time", nullptr, 0);
  ASSERT_TRUE(created);
  // The division drops the part of a second: a clip from 1.5 s is dated one second after the
  // recording.
  const std::time_t expectedTime = 1700000000 + c.fromUs.value_or(0) / kUs;
  std::tm utc{};
  gmtime_r(&expectedTime, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // The first 19 characters are the date and time to the second; a fraction or zone after them is
  // not compared.
  EXPECT_EQ(std::string(created->value).substr(0, 19), text);
}

// The case names become part of the test names, so they must differ from one another and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Clip,
    ::testing::Values(
        // B pictures with a pyramid, IDR every 30: starts mid-GOP, a P picture after the
        // end anchors shown B pictures.
        ClipCase{"h264_b_frames", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 3, 1'500'000,
                 3'300'000},
        ClipCase{"h264_b_frames_across_idr", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 3,
                 1'010'000, 2'790'000},
        ClipCase{"h264_no_b_frames", "h264_nob_30.h264", VideoCodec::kH264, 30, 4, 500'000,
                 2'210'000},
        // Open GOPs: starting at a recovery point whose leading pictures are left out.
        ClipCase{"h264_open_gop", "h264_opengop_25.h264", VideoCodec::kH264, 25, 2, 1'300'000,
                 3'000'000},
        // Open GOPs of 24 with CRA pictures and their RASL pictures.
        ClipCase{"h265_b_frames", "h265_b4_12.h265", VideoCodec::kH265, 12, 2, 2'500'000,
                 5'000'000},
        ClipCase{"h264_b_frames_faststart", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 3,
                 1'500'000, 3'300'000, true},
        ClipCase{"h265_from_cra", "h265_b4_12.h265", VideoCodec::kH265, 12, 2, 2'000'000,
                 4'100'000},
        ClipCase{"from_only", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 2, 1'700'000,
                 std::nullopt},
        ClipCase{"to_only", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 2, std::nullopt,
                 1'100'000},
        ClipCase{"past_the_end", "h265_b4_12.h265", VideoCodec::kH265, 12, 1, 2'100'000,
                 60'000'000}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// Ranges that begin or end strictly inside a picture, a random-access one too, at whole
// and at fractional rates: the picture shown at From is the first a player shows, from
// the MP4's 0, and the picture shown just before To the last.
struct ExactCase {
  const char* name;
  const char* fixture;
  VideoCodec codec;
  int headFps;           // what the video head says (0: nothing)
  int rateNum, rateDen;  // the pictures' rate, as the stream's timing gives it
  int repeats;
  std::int64_t fromUs, toUs;
  bool sound = true;
};

class ExactClip : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactClip, FirstPictureIsTheOneAtFromAndLastTheOneBeforeTo) {
  const ExactCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir / (std::string("cam") + Extension(c.codec));
  const Bytes stream = Repeated(c.fixture, c.repeats);
  const std::vector<std::uint64_t> pictures = StreamPictureHashes(stream, c.codec);
  const auto n = static_cast<std::int64_t>(pictures.size());
  std::vector<float> sound;
  if (c.sound)
    sound = NoiseSound(static_cast<std::size_t>(n * kSoundRate * c.rateDen / c.rateNum), 77);
  WriteRecording(path, stream, c.codec, c.headFps, c.rateNum, c.rateDen, sound);

  // Picture k is shown over [k, k + 1) * den / num seconds; the cases keep clear of the
  // microsecond a picture begins in.
  auto pictureAt = [&](std::int64_t us) {
    return static_cast<std::int64_t>(static_cast<__int128>(us) * c.rateNum / (c.rateDen * kUs));
  };
  const std::int64_t first = pictureAt(c.fromUs);
  const std::int64_t end = std::min(n, pictureAt(c.toUs) + 1);
  ASSERT_LT(first, end);

  const std::string mp4 = dir / "clip.mp4";
  const auto result =
      core::ConvertRecording({.recording = path, .output = mp4, .range = {c.fromUs, c.toUs}});
  ASSERT_TRUE(result) << DescribeForTest(result.error());

  const ShownVideo shown = DecodeShown(mp4);
  EXPECT_EQ(shown.hashes,
            std::vector<std::uint64_t>(pictures.begin() + first, pictures.begin() + end));
  ASSERT_FALSE(shown.seconds.empty());
  EXPECT_NEAR(shown.seconds.front(), 0.0, 1e-9);
  const double from = static_cast<double>(c.fromUs) / kUs;
  for (std::size_t i = 1; i < shown.seconds.size(); ++i)
    EXPECT_NEAR(
        shown.seconds[i],
        static_cast<double>(first + static_cast<std::int64_t>(i)) * c.rateDen / c.rateNum - from,
        1e-4)
        << i;
  if (c.sound) {
    const std::int64_t soundFrom = c.fromUs * kSoundRate / kUs;
    const std::int64_t soundTo = c.toUs * kSoundRate / kUs;
    ExpectSound(DecodeSound(mp4), Slice(sound, soundFrom, soundTo));
  } else {
    EXPECT_TRUE(DecodeSound(mp4).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    InsidePictures, ExactClip,
    ::testing::Values(
        // From inside the first picture, an IDR picture.
        ExactCase{"h264_25_first_picture", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 25, 1, 2,
                  1'000, 1'500'000},
        ExactCase{"h264_25_first_picture_silent", "h264_bpyramid_25.h264", VideoCodec::kH264, 25,
                  25, 1, 2, 1'000, 1'500'000, false},
        ExactCase{"h264_30_first_picture", "h264_nob_30.h264", VideoCodec::kH264, 30, 30, 1, 2,
                  10'000, 710'000},
        ExactCase{"h264_30_first_picture_end", "h264_nob_30.h264", VideoCodec::kH264, 30, 30, 1, 2,
                  33'000, 710'000, false},
        // Inside the IDR picture shown from 4.0 s.
        ExactCase{"h264_30_idr_at_4", "h264_nob_30.h264", VideoCodec::kH264, 30, 30, 1, 5,
                  4'001'000, 4'510'000},
        ExactCase{"h264_30_idr_at_4_middle", "h264_nob_30.h264", VideoCodec::kH264, 30, 30, 1, 5,
                  4'016'000, 4'510'000, false},
        ExactCase{"h264_30_idr_at_4_end", "h264_nob_30.h264", VideoCodec::kH264, 30, 30, 1, 5,
                  4'033'000, 4'510'000},
        // Inside a CRA picture, with B pictures leading it.
        ExactCase{"h265_12_cra", "h265_b4_12.h265", VideoCodec::kH265, 12, 12, 1, 1, 2'001'000,
                  3'050'000},
        ExactCase{"h265_12_cra_silent", "h265_b4_12.h265", VideoCodec::kH265, 12, 12, 1, 1,
                  2'050'000, 3'050'000, false},
        ExactCase{"h265_12_first_picture", "h265_b4_12.h265", VideoCodec::kH265, 12, 12, 1, 1,
                  1'000, 1'010'000},
        // The stream's own clock at 30000/1001 and 24000/1001: on a random-access picture,
        // inside one, and mid-GOP, with To just after a picture begins.
        ExactCase{"h264_2997_inside_idr", "h264_b2_2997.h264", VideoCodec::kH264, 0, 30000, 1001, 1,
                  500'600, 1'401'500},
        ExactCase{"h264_2997_mid_gop", "h264_b2_2997.h264", VideoCodec::kH264, 0, 30000, 1001, 1,
                  1'151'000, 1'868'600},
        ExactCase{"h265_2997_inside_cra", "h265_b2_2997.h265", VideoCodec::kH265, 0, 30000, 1001, 1,
                  1'001'100, 1'935'000},
        ExactCase{"h265_2997_mid_gop", "h265_b2_2997.h265", VideoCodec::kH265, 0, 30000, 1001, 1,
                  310'000, 1'134'500, false},
        ExactCase{"h264_23976_inside_idr", "h264_b2_23976.h264", VideoCodec::kH264, 0, 24000, 1001,
                  1, 500'600, 1'460'000},
        ExactCase{"h264_23976_mid_gop", "h264_b2_23976.h264", VideoCodec::kH264, 0, 24000, 1001, 1,
                  733'000, 1'877'000, false},
        ExactCase{"h265_23976_inside_cra", "h265_b2_23976.h265", VideoCodec::kH265, 0, 24000, 1001,
                  1, 1'001'100, 1'752'000},
        ExactCase{"h265_23976_mid_gop", "h265_b2_23976.h265", VideoCodec::kH265, 0, 24000, 1001, 1,
                  1'210'000, 1'919'000}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return info.param.name; });

TEST(Clip, RangeWithoutPicturesIsRefusedAndWritesNothing) {
  ScratchDir dir;
  const Source source = MakeSource(dir, "cam", "h264_nob_30.h264", VideoCodec::kH264, 30, 1);
  // The output gets a folder of its own, so that any file found there was left by the conversion;
  // the recording lies outside it.
  const std::string out = dir.MakeFolder("out");
  // Four ways to hold no picture: past the end of the one-second recording, of zero length,
  // reversed, and ending at 0 with an open start.
  for (const core::TimeRange range :
       {core::TimeRange{5 * kUs, 6 * kUs}, core::TimeRange{500'000, 500'000},
        core::TimeRange{700'000, 600'000}, core::TimeRange{std::nullopt, 0}}) {
    const auto result = core::ConvertRecording(
        {.recording = source.path, .output = out + "/clip.mp4", .range = range});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().cause, core::ErrorCause::kRangeEmpty);
    // The error names the recording, not the output that could not be made.
    EXPECT_EQ(result.error().path, source.path);
    EXPECT_TRUE(FilesIn(out).empty());
  }
}

TEST(Clip, CopiesLittleMoreThanTheRangeAndReportsProgressToTheEnd) {
  ScratchDir dir;
  // 40 s, of which the clip's second second is copied; the index reads it all once.
  const Source source = MakeSource(dir, "cam", "h264_nob_30.h264", VideoCodec::kH264, 30, 40);
  Progress progress;
  const auto result = core::ConvertRecording(
      {.recording = source.path, .output = dir / "clip.mp4", .range = {kUs, 2 * kUs}}, &progress);
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  const auto size = std::filesystem::file_size(source.path);
  // The total holds one full read for the index plus the bytes of the copy, so taking off the file
  // size leaves the copy. One second of 40 is about a fortieth, well under the tenth allowed.
  EXPECT_LT(progress.lastTotal - size, size / 10) << "the copy reads the range, not the recording";
  EXPECT_EQ(progress.lastDone, progress.lastTotal) << "the part read is read to its end";
  // One second at 30 fps.
  EXPECT_EQ(DecodeShown(dir / "clip.mp4").hashes.size(), 30u);
}

TEST(Clip, RangeCountsFromTheWholeMp4sZero) {
  // A recording cut mid-GOP: its first twenty pictures need pictures from before it, so
  // the whole MP4 shows its first IDR picture at 0.8 s, after an empty stretch. A clip
  // of 0.2 to 1.0 s shows what the whole MP4 shows then: the same stretch, then the
  // pictures from the IDR on.
  ScratchDir dir;
  const Bytes whole = FixtureStream("h264_bpyramid_25.h264");
  const std::vector<std::uint64_t> pictures = StreamPictureHashes(whole, VideoCodec::kH264);
  const std::vector<Bytes> units = AccessUnits(whole, VideoCodec::kH264);
  Bytes cut;
  // Leaves out the first ten units. The next IDR picture is number 30 of the fixture, so 20
  // pictures, or 0.8 s, come before it.
  for (std::size_t i = 10; i < units.size(); ++i)
    cut.insert(cut.end(), units[i].begin(), units[i].end());
  const std::string path = dir / "cut.h264";
  // 320 samples are one picture's time at 25 fps. The sound is made for the uncut stream and
  // WriteRecording uses only as much as the cut has pictures.
  WriteRecording(path, cut, VideoCodec::kH264, 25, NoiseSound(units.size() * 320));
  ASSERT_TRUE(core::ConvertRecording({.recording = path, .output = dir / "whole.mp4"}));
  const ShownVideo all = DecodeShown(dir / "whole.mp4");
  ASSERT_FALSE(all.seconds.empty());
  EXPECT_NEAR(all.seconds.front(), 0.8, 1e-6);
  // `pictures` counts from the start of the uncut fixture, so the ten units left out do not change
  // the index.
  EXPECT_EQ(all.hashes.front(), pictures[30]);

  const auto result = core::ConvertRecording(
      {.recording = path, .output = dir / "clip.mp4", .range = {200'000, kUs}});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  const ShownVideo clip = DecodeShown(dir / "clip.mp4");
  // From 0.8 to 1.0 s there is room for five pictures at 25 fps, 30 to 34.
  EXPECT_EQ(clip.hashes, std::vector<std::uint64_t>(pictures.begin() + 30, pictures.begin() + 35));
  ASSERT_FALSE(clip.seconds.empty());
  // The empty stretch shrinks by the start of the clip: 0.8 - 0.2 = 0.6 s.
  EXPECT_NEAR(clip.seconds.front(), 0.6, 1e-6);

  // And from inside the shown part: the picture the whole MP4 shows at 1.3 s comes first.
  ASSERT_TRUE(core::ConvertRecording(
      {.recording = path, .output = dir / "late.mp4", .range = {1'300'000, 2 * kUs}}));
  const ShownVideo late = DecodeShown(dir / "late.mp4");
  ASSERT_FALSE(late.hashes.empty());
  // Finds the first picture that begins after 1.3 s, here at 1.32 s; the one before it, from 1.28
  // s, is the one on show at 1.3 s. There is always one before it, as the first begins at 0.8 s.
  const auto at =
      std::find_if(all.seconds.begin(), all.seconds.end(), [](double t) { return t > 1.3 - 1e-9; });
  ASSERT_NE(at, all.seconds.end());
  EXPECT_EQ(late.hashes.front(),
            all.hashes[static_cast<std::size_t>(at - all.seconds.begin()) - 1]);
}

// Setting neither end must be the same as giving no range. Comparing whole files also means that
// nothing in an MP4 may depend on its name or on the run that wrote it.
TEST(Clip, WholeRangeGivesTheConversionsBytes) {
  ScratchDir dir;
  const Source source = MakeSource(dir, "cam", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 2);
  ASSERT_TRUE(core::ConvertRecording({.recording = source.path, .output = dir / "a.mp4"}));
  ASSERT_TRUE(core::ConvertRecording(
      {.recording = source.path, .output = dir / "b.mp4", .range = {std::nullopt, std::nullopt}}));
  EXPECT_EQ(ReadFileBytes(dir / "a.mp4"), ReadFileBytes(dir / "b.mp4"));
}

// ---------------------------------------------------------------------------------
// Joins.

struct VideoTimes {
  // One entry per video packet in the order of the file, which is decode order, counted in
  // `timeBase` units.
  std::vector<std::int64_t> pts, dts;
  AVRational timeBase{1, 1};
};

// Reads the packets without decoding them. If the file does not open the lists are empty, which
// the caller notices by their size.
VideoTimes ReadVideoTimes(const std::string& mp4) {
  VideoTimes t;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr) < 0) return t;
  const av::InputFormat format(raw);
  avformat_find_stream_info(format.get(), nullptr);
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  t.timeBase = format->streams[index]->time_base;
  av::Packet packet(av_packet_alloc());
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) t.pts.push_back(packet->pts), t.dts.push_back(packet->dts);
    av_packet_unref(packet.get());
  }
  return t;
}

// The hashes of two recordings played one after the other, which is what a join must show.
std::vector<std::uint64_t> Cat(const std::vector<std::uint64_t>& a,
                               const std::vector<std::uint64_t>& b) {
  std::vector<std::uint64_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

struct JoinCase {
  const char* name;
  const char* fixture;
  VideoCodec codec;
  int fps;
  // A recording without sound must still take up its time in the joined sound, as silence.
  bool firstHasSound, secondHasSound;
};

class Join : public ::testing::TestWithParam<JoinCase> {};

// Joins two recordings of different length and checks the seam from three sides: evenly spaced
// pictures, decode times that go on rising, and each recording's sound on its own side.
TEST_P(Join, OneTimeLineWithEachRecordingsSoundInPlace) {
  const JoinCase& c = GetParam();
  ScratchDir dir;
  // Both recordings repeat the same fixture, so their pictures look alike; the sounds from seeds
  // 11 and 22 are what tells them apart.
  const Source a = MakeSource(dir, "a", c.fixture, c.codec, c.fps, 1, c.firstHasSound ? 11 : 0);
  const Source b = MakeSource(dir, "b", c.fixture, c.codec, c.fps, 2, c.secondHasSound ? 22 : 0);
  const std::string mp4 = dir / "joined.mp4";
  const auto result = core::JoinRecordings({.recordings = {a.path, b.path}, .output = mp4});
  ASSERT_TRUE(result) << DescribeForTest(result.error());

  const ShownVideo shown = DecodeShown(mp4);
  EXPECT_EQ(shown.hashes, Cat(a.pictures, b.pictures));
  EXPECT_EQ(shown.hidden, 0u);
  // The loop runs over the seam as well, so a gap or an overlap of even one picture between the
  // recordings fails.
  for (std::size_t i = 1; i < shown.seconds.size(); ++i)
    EXPECT_NEAR(shown.seconds[i] - shown.seconds[i - 1], 1.0 / c.fps, 1e-6) << i;
  const VideoTimes times = ReadVideoTimes(mp4);
  ASSERT_EQ(times.dts.size(), a.pictures.size() + b.pictures.size());
  // Decode times must rise strictly and never pass the presentation time. With B pictures the
  // second recording has to continue the first one's decode times for this to hold at the seam.
  for (std::size_t i = 1; i < times.dts.size(); ++i) {
    EXPECT_GT(times.dts[i], times.dts[i - 1]) << i;
    EXPECT_LE(times.dts[i], times.pts[i]) << i;
  }

  const std::vector<float> heard = DecodeSound(mp4);
  // With 60 pictures at 25 fps the seam is at sample 19200, and 120 more pictures end at 57600.
  const std::int64_t seam = SampleAt(std::ssize(a.pictures), c.fps);
  const std::int64_t end = SampleAt(std::ssize(a.pictures) + std::ssize(b.pictures), c.fps);
  // Ends the test on a wrong length, because the slices below rely on the sound reaching past the
  // seam.
  ASSERT_NEAR(static_cast<double>(heard.size()), static_cast<double>(end), kSoundRate / 1000.0);
  const std::vector<float> first = Slice(heard, 0, seam);
  const std::vector<float> second = Slice(heard, seam, end);
  // Where a side is silent, the 1024 samples next to the seam are not measured: a lossy codec
  // works in blocks and may spread the neighbour's sound a little way over it.
  if (c.firstHasSound)
    ExpectSound(first, a.sound);
  else
    EXPECT_LT(Rms(first, 0, std::ssize(first) - 1024), 0.01) << "silence of its length";
  if (c.secondHasSound)
    ExpectSound(second, b.sound);
  else
    EXPECT_LT(Rms(second, 1024, std::ssize(second)), 0.01) << "silence of its length";
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Join,
    ::testing::Values(
        JoinCase{"h264_b_frames", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, true, true},
        JoinCase{"h265_b_frames", "h265_b4_12.h265", VideoCodec::kH265, 12, true, true},
        JoinCase{"first_without_sound", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, false,
                 true},
        JoinCase{"second_without_sound", "h264_nob_30.h264", VideoCodec::kH264, 30, true, false}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

// `first` is rounded down and `end` up, as for a clip, but on the joined time line: 3.1 to 4.5 s
// at 25 fps is 77.5 to 112.5, so pictures 77 to 112 with `end` at 113.
struct JoinRangeCase {
  const char* name;
  std::int64_t fromUs, toUs;
  // Pictures of the joined time line shown, and where the sound of each recording
  // (2.4 s, 19200 samples each) lies in the MP4.
  std::int64_t first, end;
};

class JoinRange : public ::testing::TestWithParam<JoinRangeCase> {};

// The range counts from the start of the first recording. Each side of the seam is checked only if
// the range reaches it, against that recording's own sound.
TEST_P(JoinRange, CutsTheJoinedTimeLine) {
  const JoinRangeCase& c = GetParam();
  ScratchDir dir;
  const Source a = MakeSource(dir, "a", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 1, 11);
  const Source b = MakeSource(dir, "b", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 1, 22);
  const std::string mp4 = dir / "joined.mp4";
  const auto result = core::JoinRecordings(
      {.recordings = {a.path, b.path}, .output = mp4, .range = {c.fromUs, c.toUs}});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  const std::vector<std::uint64_t> all = Cat(a.pictures, b.pictures);
  EXPECT_EQ(DecodeShown(mp4).hashes,
            std::vector<std::uint64_t>(all.begin() + c.first, all.begin() + c.end));
  const std::vector<float> heard = DecodeSound(mp4);
  // The sound of exactly the range.
  const std::int64_t from = c.fromUs * kSoundRate / kUs, end = c.toUs * kSoundRate / kUs;
  // 60 pictures of 320 samples each.
  const std::int64_t seam = 19200;
  ASSERT_NEAR(static_cast<double>(heard.size()), static_cast<double>(end - from),
              kSoundRate / 1000.0);
  // `heard` begins at `from`, so joined positions are moved back by it. For 2 to 3 s, samples
  // 16000 to 24000, its first 3200 samples are the first recording's 16000 to 19200.
  if (from < seam)
    ExpectSound(Slice(heard, 0, std::min(seam, end) - from),
                Slice(a.sound, from, std::min(seam, end)));
  // The second recording's own samples count from the seam. For 2 to 3 s, `heard` from 3200 to
  // 8000 is its 0 to 4800; for 3.1 to 4.5 s, `heard` from 0 to 11200 is its 5600 to 16800.
  if (end > seam)
    ExpectSound(Slice(heard, std::max(seam, from) - from, end - from),
                Slice(b.sound, std::max(seam, from) - seam, end - seam));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, JoinRange,
    ::testing::Values(
        // The last 10 pictures of the first recording and 15 of the second.
        JoinRangeCase{"across_the_seam", 2 * kUs, 3 * kUs, 50, 75},
        // The second recording alone: the first is read, nothing of it written.
        JoinRangeCase{"inside_the_second", 3'100'000, 4'500'000, 77, 113},
        // The first alone: the second is never read.
        JoinRangeCase{"inside_the_first", 300'000, 1'500'000, 7, 38}),
    [](const ::testing::TestParamInfo<JoinRangeCase>& info) { return info.param.name; });

// Stops the run at its first progress.
class StopAtOnce final : public core::ConvertObserver {
 public:
  // The same flag is handed to the join as its `cancel`, so the first report of progress asks the
  // running join to stop.
  void OnProgress(std::uint64_t, std::uint64_t) override { stop.store(true); }
  std::atomic<bool> stop{false};
};

TEST(Join, CancelledLeavesNothing) {
  ScratchDir dir;
  const Source a = MakeSource(dir, "a", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 2, 11);
  const Source b = MakeSource(dir, "b", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 2, 22);
  const std::string out = dir.MakeFolder("out");
  // Serves as both observer and owner of the cancel flag, so it has to live until the join
  // returns.
  StopAtOnce observer;
  const auto result = core::JoinRecordings(
      {.recordings = {a.path, b.path}, .output = out + "/j.mp4", .cancel = &observer.stop},
      &observer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause, core::ErrorCause::kCancelled);
  // Reporting the cancel is not enough: an unfinished MP4 or a temporary file left behind would
  // fail here.
  EXPECT_TRUE(FilesIn(out).empty());
}

// One recording that does not fit the others and the cause the join must give for it.
struct RefusalCase {
  const char* name;
  const char* fixture;
  VideoCodec codec;
  int fps;
  core::ErrorCause cause;
};

class JoinRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The odd recording stands between two that match, so the error must name the one that really
// differs and not just the first or the last.
TEST_P(JoinRefusal, NamesTheRecordingThatDiffersAndWritesNothing) {
  const RefusalCase& c = GetParam();
  ScratchDir dir;
  const Source a = MakeSource(dir, "a", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 1);
  const Source b = MakeSource(dir, "b", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 1);
  Source odd;
  // Fixtures whose names start with "cam" are complete recordings and are copied as they are, so
  // the case's codec and fps play no part. The others are bare streams that MakeSource has to
  // wrap.
  if (std::string(c.fixture).starts_with("cam")) {
    odd.path = dir / "odd.h264";
    WriteFileBytes(odd.path, ReadFileBytes(FixturePath(c.fixture)));
  } else {
    odd = MakeSource(dir, "odd", c.fixture, c.codec, c.fps, 1);
  }
  const std::string out = dir.MakeFolder("out");
  const auto result =
      core::JoinRecordings({.recordings = {a.path, odd.path, b.path}, .output = out + "/j.mp4"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().cause, c.cause);
  EXPECT_EQ(result.error().path, odd.path);
  // The mismatch must be refused without leaving a part of the first recording behind.
  EXPECT_TRUE(FilesIn(out).empty());
}

// Apart from the complete recording, each case differs in as little as possible: the "sets" stream
// is written at 25 fps like its neighbours, so its parameter sets are what differs, while
// "frame_rate" is the same stream with 30 fps in the video head.
INSTANTIATE_TEST_SUITE_P(
    Mismatches, JoinRefusal,
    ::testing::Values(RefusalCase{"codec", "h265_b4_12.h265", VideoCodec::kH265, 25,
                                  core::ErrorCause::kJoinCodecDiffers},
                      // 160x120 against 64x48.
                      RefusalCase{"size", "cam25/recording.h264", VideoCodec::kH264, 25,
                                  core::ErrorCause::kJoinSizeDiffers},
                      RefusalCase{"sets", "h264_nob_30.h264", VideoCodec::kH264, 25,
                                  core::ErrorCause::kJoinSetsDiffer},
                      RefusalCase{"frame_rate", "h264_bpyramid_25.h264", VideoCodec::kH264, 30,
                                  core::ErrorCause::kJoinSetsDiffer}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// The sound of a recording whose sound has stretches without it.

// A recording of the fixture twice over (4.8 s at 25 fps) with sound for the pictures
// in [soundFrom, soundTo) and for those from `resumeAt` on.
std::string SoundInStretches(const ScratchDir& dir, const std::string& name, int soundFrom,
                             int soundTo, int resumeAt) {
  const std::string path = dir / name;
  const Bytes stream = Repeated("h264_bpyramid_25.h264", 2);
  const std::vector<Bytes> units = AccessUnits(stream, VideoCodec::kH264);
  const std::vector<float> sound = NoiseSound(units.size() * 320, 31);
  RecordingBuilder builder;
  builder.AddVideoHead(25);
  for (int k = 0; k < std::ssize(units); ++k) {
    builder.AddVideo(units[static_cast<std::size_t>(k)]);
    if ((k < soundFrom || k >= soundTo) && k < resumeAt) continue;
    Bytes alaw;
    for (int t = k * 320; t < (k + 1) * 320; ++t) alaw.push_back(ToAlaw(sound[t]));
    builder.AddAudio(alaw);
  }
  WriteFileBytes(path, builder.recording().bytes);
  return path;
}

class Diagnostics final : public core::ConvertObserver {
 public:
  void OnDiagnostic(std::string_view line) override { lines += std::string(line) + "\n"; }
  std::string lines;
};

TEST(ClipSound, AClipInsideAStretchWithoutSoundHasASoundTrackOfSilence) {
  ScratchDir dir;
  // Sound for the first second and from 3 s on: the clip 1.4 to 2.6 s has none.
  const std::string path = SoundInStretches(dir, "gap.h264", 0, 25, 75);
  const auto result = core::ConvertRecording(
      {.recording = path, .output = dir / "clip.mp4", .range = {1'400'000, 2'600'000}});
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  EXPECT_GT(result->audioFrames, 0u);
  const std::vector<float> heard = DecodeSound(dir / "clip.mp4");
  EXPECT_NEAR(static_cast<double>(heard.size()), 1.2 * kSoundRate, kSoundRate / 1000.0);
  EXPECT_LT(Rms(heard, 0, std::ssize(heard)), 1e-3);
  // From the IDR picture at 1.2 s, where the clip's hidden pictures begin.
  EXPECT_EQ(result->silenceAddedMs, 1400);
}

struct SoundStartCase {
  const char* name;
  bool join;  // the recording without sound, then the one whose sound starts late
  std::optional<std::int64_t> fromUs;
  const char* said;  // "" when nothing is said
};

class SoundStart : public ::testing::TestWithParam<SoundStartCase> {};

TEST_P(SoundStart, IsSaidAsTheMp4HasIt) {
  const SoundStartCase& c = GetParam();
  ScratchDir dir;
  // Sound from 2 s on.
  const std::string late = SoundInStretches(dir, "late.h264", 0, 0, 50);
  std::vector<std::string> recordings{late};
  if (c.join) {
    const Source silent =
        MakeSource(dir, "silent", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 1, 0);
    recordings.insert(recordings.begin(), silent.path);
  }
  Diagnostics told;
  const auto result = core::JoinRecordings(
      {.recordings = recordings, .output = dir / "out.mp4", .range = {c.fromUs, std::nullopt}},
      &told);
  ASSERT_TRUE(result) << DescribeForTest(result.error());
  if (std::string(c.said).empty()) {
    EXPECT_EQ(told.lines.find("the sound starts"), std::string::npos) << told.lines;
  } else {
    EXPECT_NE(told.lines.find(c.said), std::string::npos) << told.lines;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundStart,
    ::testing::Values(SoundStartCase{"whole", false, std::nullopt,
                                     "the sound starts 2000 ms after the first picture"},
                      // From 3 s the sound is there from the clip's first moment.
                      SoundStartCase{"clip_after_the_start", false, 3'000'000, ""},
                      // After 2.4 s of pictures without sound, then 2 s more.
                      SoundStartCase{"join", true, std::nullopt,
                                     "the sound starts 4400 ms after the first picture"}),
    [](const ::testing::TestParamInfo<SoundStartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mirovex::testing
