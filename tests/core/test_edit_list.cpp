// The video track's edit list set after the MP4 is written: the pictures shown are
// exactly the span asked for, with moov at either end, and the boxes keep their sizes.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files/file_util.h"
#include "core/mp4/edit_list.h"
#include "core/mp4/mp4_writer.h"
#include "core/packet.h"
#include "core/video/access_units.h"
#include "core/video/length_prefixed.h"
#include "core/video/stream_start.h"
#include "core/video/video_parameters.h"
#include "core/video/video_timing.h"
#include "shown_frames.h"
#include "stream_util.h"
#include "support/scratch_dir.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace mirovex::testing {
namespace {

// Checks that setting a video edit on a finished MP4 changes what is shown without changing the
// file's size. Fixture streams are split into pictures, timed and written to a file, edited
// through the same descriptor, then decoded and compared by hash with the source pictures. A
// second group builds small files box by box, runs the same edit and reads the patched fields back
// at computed offsets. The offsets in that test mirror the order and sizes Moov lays down, so the
// two must change together.
core::VideoCodec CoreCodec(VideoCodec codec) {
  return codec == VideoCodec::kH264 ? core::VideoCodec::kH264 : core::VideoCodec::kH265;
}

class Collect final : public core::PictureSink {
 public:
  bool OnPicture(const core::Picture& picture) override {
    // Copies the bytes, because the pictures are walked twice after assembly: once for timing,
    // once for writing.
    pictures.emplace_back(picture.data.begin(), picture.data.end());
    return true;
  }
  std::vector<Bytes> pictures;
};

// The whole stream in an MP4 with the conversion's times; returns the first dts.
std::int64_t WriteMp4(const Bytes& stream, VideoCodec codec, int fps, bool faststart,
                      const std::string& path, int fd, Ratio& timeBase) {
  Collect collect;
  core::AccessUnitAssembler assembler(collect, CoreCodec(codec));
  assembler.Append(stream);
  // Finish comes before the pictures and parameter sets are read below. The stream must yield at
  // least one picture, since front() is taken without a check.
  assembler.Finish();
  core::StreamStart start(CoreCodec(codec));
  EXPECT_TRUE(start.Opens(collect.pictures.front()));
  const auto video =
      core::VideoParameters(CoreCodec(codec), start.format(), assembler.parameterSets());
  auto timing = core::MakePictureOrderTiming(CoreCodec(codec), fps);
  timing->AddParameterSets(assembler.parameterSets());
  for (const Bytes& picture : collect.pictures)
    EXPECT_TRUE(timing->Push({.data = picture, .key = false}));
  // All pictures are pushed and the timing finished before the first Pop, so times can depend on
  // pictures that come later in the stream.
  timing->Finish();
  core::Mp4Writer writer(path);
  timeBase = timing->TimeBase();
  EXPECT_TRUE(writer.Open(fd, path, path, *video, timeBase, {},
                          {.faststart = faststart, .creationTime = std::nullopt}));
  std::int64_t firstDts = 0;
  // Times are popped one per picture in stream order, so the i-th Pop belongs to pictures[i].
  for (std::size_t i = 0; i < collect.pictures.size(); ++i) {
    const std::optional<PacketTimes> times = timing->Pop();
    if (!times) ADD_FAILURE() << "no times for picture " << i;
    // The caller needs this because an edit's media time counts from the first decode time, while
    // the pts values may start elsewhere.
    if (i == 0) firstDts = times->dts;
    std::vector<std::uint8_t> sample;
    // MP4 samples carry a length before each NAL unit instead of a start code.
    core::AppendLengthPrefixed(collect.pictures[i], sample);
    // Just the first picture is flagged as a key picture.
    EXPECT_TRUE(writer.Write(
        {core::StreamKind::kVideo, sample, times->pts, times->dts, times->duration, i == 0}));
  }
  EXPECT_TRUE(writer.Finish());
  return firstDts;
}

struct SpanCase {
  // Becomes the test's name suffix, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  const char* stream;
  VideoCodec codec;
  int fps;
  std::int64_t from, end;  // pictures shown: [from, end) in presentation order
  bool faststart = false;
};

class EditSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(EditSpan, ShowsExactlyThePicturesAskedFor) {
  const SpanCase& c = GetParam();
  const Bytes stream = FixtureStream(c.stream);
  const std::vector<std::uint64_t> source = StreamPictureHashes(stream, c.codec);
  // Strictly less, so at least one picture follows the span and the edit has to cut the end as
  // well; it also keeps the slice below in range.
  ASSERT_LT(c.end, static_cast<std::int64_t>(source.size()));
  ScratchDir dir;
  const std::string path = dir / "out.mp4";
  // Opened for reading and writing because the edit works on the finished file through this same
  // descriptor.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd);
  Ratio base;
  const std::int64_t firstDts = WriteMp4(stream, c.codec, c.fps, c.faststart, path, fd.get(), base);
  const auto sizeBefore = FileSizeOf(fd.get());

  // Moves the span onto the media timeline, where the first dts is zero: with a first dts of -2,
  // picture 5 would start at 7. One tick of the base is one picture, so the duration is a plain
  // count.
  const auto set = core::SetVideoEdit(
      fd.get(), {.mediaTime = c.from - firstDts, .duration = c.end - c.from, .timeBase = base},
      path);
  ASSERT_TRUE(set) << set.error().code.message();
  EXPECT_EQ(FileSizeOf(fd.get()), sizeBefore);

  const ShownVideo shown = DecodeShown(path);
  EXPECT_EQ(shown.packets, source.size()) << "every picture stays in the file";
  // Half open: 5 to 10 takes source[5] to source[9], five pictures.
  const std::vector<std::uint64_t> expected(source.begin() + c.from, source.begin() + c.end);
  EXPECT_EQ(shown.hashes, expected);
  // Pictures outside the span must still be decoded and marked hidden, not lost, as those inside
  // may refer to them.
  EXPECT_EQ(shown.hidden, source.size() - expected.size());
  ASSERT_FALSE(shown.seconds.empty());
  EXPECT_NEAR(shown.seconds.front(), 0.0, 1e-9);

  // The movie lasts as long as the span (to the millisecond, the movie's time scale).
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
  const av::InputFormat format(raw);
  ASSERT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
  // 13 pictures at 12 fps last 1.08333 s but are stored as whole milliseconds, so a tolerance just
  // over one millisecond absorbs the rounding.
  EXPECT_NEAR(static_cast<double>(format->duration) / AV_TIME_BASE,
              static_cast<double>(c.end - c.from) / c.fps, 0.0011);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EditSpan,
    ::testing::Values(
        // A P picture after the end anchors B pictures inside it: kept, not shown.
        SpanCase{"h264_bpyramid_middle", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 5, 10},
        SpanCase{"h264_bpyramid_faststart", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 31, 44,
                 true},
        SpanCase{"h264_no_b_frames", "h264_nob_30.h264", VideoCodec::kH264, 30, 3, 20},
        SpanCase{"h265_b4", "h265_b4_12.h265", VideoCodec::kH265, 12, 7, 29},
        SpanCase{"h265_b4_faststart", "h265_b4_12.h265", VideoCodec::kH265, 12, 0, 13, true}),
    [](const ::testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Box layouts libavformat writes only for hours of pictures, made by hand.

void Be(Bytes& out, std::uint64_t value, int bytes) {
  // Most significant byte first, as MP4 stores numbers: 1000 in 4 bytes gives 00 00 03 E8.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes BoxOf(const char* type, const Bytes& body) {
  Bytes out;
  // A box's size counts its own 8 byte header, so a body of 100 bytes is written as 108.
  Be(out, body.size() + 8, 4);
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A moov with one video track: mvhd, tkhd and mdhd of `version`, an elst of
// `elstVersion` with `entries` entries.
Bytes Moov(int version, int elstVersion, int entries) {
  // Version 1 boxes hold times and durations in 8 bytes, version 0 in 4; the time scale stays at 4
  // in both.
  const int wide = version == 1 ? 8 : 4;
  Bytes mvhd{static_cast<std::uint8_t>(version), 0, 0, 0};
  Be(mvhd, 0, wide), Be(mvhd, 0, wide), Be(mvhd, 1000, 4), Be(mvhd, 99000, wide);
  mvhd.resize(mvhd.size() + 80, 0);
  Bytes tkhd{static_cast<std::uint8_t>(version), 0, 0, 3};
  Be(tkhd, 0, wide), Be(tkhd, 0, wide), Be(tkhd, 1, 4), Be(tkhd, 0, 4), Be(tkhd, 99000, wide);
  tkhd.resize(tkhd.size() + 60, 0);
  Bytes mdhd{static_cast<std::uint8_t>(version), 0, 0, 0};
  // The same 99 s as the movie header, in the track's own scale: 1267200 / 12800 = 99000 / 1000.
  Be(mdhd, 0, wide), Be(mdhd, 0, wide), Be(mdhd, 12800, 4), Be(mdhd, 1267200, wide);
  Be(mdhd, 0, 4);
  Bytes hdlr{0, 0, 0, 0, 0, 0, 0, 0, 'v', 'i', 'd', 'e'};
  hdlr.resize(hdlr.size() + 13, 0);
  // The edit list's width follows its own version, which may differ from that of the headers
  // around it.
  const int entryBytes = elstVersion == 1 ? 8 : 4;
  Bytes elst{static_cast<std::uint8_t>(elstVersion), 0, 0, 0};
  Be(elst, static_cast<std::uint64_t>(entries), 4);
  for (int i = 0; i < entries; ++i) {
    Be(elst, 99000, entryBytes), Be(elst, 1024, entryBytes);
    // The playback rate as 16.16 fixed point, here 1.0.
    Be(elst, 0x00010000, 4);
  }
  Bytes mdia = BoxOf("mdhd", mdhd);
  const Bytes h = BoxOf("hdlr", hdlr);
  mdia.insert(mdia.end(), h.begin(), h.end());
  Bytes trak = BoxOf("tkhd", tkhd);
  // edts goes directly after tkhd; the test's elst offset relies on that order.
  for (const Bytes& b : {BoxOf("edts", BoxOf("elst", elst)), BoxOf("mdia", mdia)})
    trak.insert(trak.end(), b.begin(), b.end());
  Bytes moov = BoxOf("mvhd", mvhd);
  const Bytes t = BoxOf("trak", trak);
  moov.insert(moov.end(), t.begin(), t.end());
  return BoxOf("moov", moov);
}

std::uint64_t At(const Bytes& bytes, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
  return v;
}

struct LayoutCase {
  const char* name;
  // entries is the number of edits in the list before the call; the table expects success with
  // exactly one.
  int version, elstVersion, entries;
  bool patched;
};

class EditLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EditLayouts, PatchedInPlaceOrRefusedUntouched) {
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  Bytes file = BoxOf("ftyp", Bytes(8, 'x'));
  const Bytes mdat = BoxOf("mdat", Bytes(100, 0));
  file.insert(file.end(), mdat.begin(), mdat.end());
  // moov comes last, after 16 bytes of ftyp and 108 of mdat, so it starts at 124.
  const std::size_t moovAt = file.size();
  const Bytes moov = Moov(c.version, c.elstVersion, c.entries);
  file.insert(file.end(), moov.begin(), moov.end());
  const std::string path = dir / "hand.mp4";
  WriteFileBytes(path, file);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // 2 s from 0.5 s at 1/25: 25600 ticks of the track's 12800, 2000 of the movie's 1000.
  const auto set =
      core::SetVideoEdit(fd.get(), {.mediaTime = 12, .duration = 50, .timeBase = {1, 25}}, path);
  const Bytes after = ReadFileBytes(path);
  ASSERT_EQ(after.size(), file.size());
  if (!c.patched) {
    EXPECT_FALSE(set);
    // A refusal must leave each byte as it was, so no field may be patched before the layout is
    // accepted.
    EXPECT_EQ(after, file);
    return;
  }
  ASSERT_TRUE(set) << set.error().code.message();
  const int wide = c.version == 1 ? 8 : 4;
  const int entry = c.elstVersion == 1 ? 8 : 4;
  // moov(8) mvhd(8+4): creation, modification, scale, duration.
  const std::size_t mvhdDuration = moovAt + 8 + 12 + 2 * wide + 4;
  EXPECT_EQ(At(after, mvhdDuration, wide), 2000u);
  // Skips the moov header and the whole mvhd, which is 108 bytes in version 0, putting trak at
  // 240.
  const std::size_t trak = moovAt + 8 + 8 + 4 + 3 * wide + 4 + 80;
  const std::size_t tkhdDuration = trak + 8 + 12 + 2 * wide + 8;
  EXPECT_EQ(At(after, tkhdDuration, wide), 2000u);
  // Past the trak header, the whole tkhd and the edts header: 348 in version 0. The first entry
  // follows 16 bytes later, after the box header, version and flags, and count.
  const std::size_t elst = trak + 8 + 12 + 3 * wide + 8 + 60 + 8;
  EXPECT_EQ(At(after, elst + 12 + 4, entry), 2000u);
  // An entry mixes two scales: its duration is in the movie's, its media time in the track's. 12
  // ticks of 1/25 are 0.48 s, and 12 * 12800 / 25 = 6144.
  EXPECT_EQ(At(after, elst + 12 + 4 + static_cast<std::size_t>(entry), entry), 6144u);
}

// The mixed case has 8 byte durations in the headers and 4 byte edit entries, so one width used
// for both would fail it.
INSTANTIATE_TEST_SUITE_P(Boxes, EditLayouts,
                         ::testing::Values(LayoutCase{"v0", 0, 0, 1, true},
                                           LayoutCase{"v1", 1, 1, 1, true},
                                           LayoutCase{"v1_boxes_v0_elst", 1, 0, 1, true},
                                           LayoutCase{"two_edits", 0, 0, 2, false},
                                           LayoutCase{"no_edit", 0, 0, 0, false}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return info.param.name;
                         });

TEST(EditList, FileWithoutMoovIsRefused) {
  ScratchDir dir;
  const std::string path = dir / "bare.mp4";
  WriteFileBytes(path, BoxOf("mdat", Bytes(64, 0)));
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  const auto set =
      core::SetVideoEdit(fd.get(), {.mediaTime = 0, .duration = 1, .timeBase = {1, 25}}, path);
  ASSERT_FALSE(set);
  // A missing moov is reported as libav's own invalid data error, together with the path passed
  // in.
  EXPECT_EQ(set.error().code, core::LibavError(AVERROR_INVALIDDATA));
  EXPECT_EQ(set.error().path, path);
}

}  // namespace
}  // namespace mirovex::testing
