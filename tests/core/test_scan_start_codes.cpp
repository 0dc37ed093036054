// The start codes the recording's scan hands on stand in for a second search of the
// video bytes: pictures cut by them must be the pictures a search cuts, also where an
// audio block or a head splits a start code and wherever a read block ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/recording/recording_scanner.h"
#include "core/video/access_units.h"
#include "core/video/length_prefixed.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::testing {
namespace {

struct CutPicture {
  Bytes data;
  Bytes lengthForm;  // by the picture's own start codes when it has them
  bool key = false;
  bool operator==(const CutPicture&) const = default;
};

class Collect final : public core::PictureSink {
 public:
  bool OnPicture(const core::Picture& picture) override {
    CutPicture& cut = pictures.emplace_back();
    cut.data.assign(picture.data.begin(), picture.data.end());
    cut.key = picture.key;
    if (picture.startCodesKnown)
      core::AppendLengthPrefixed(picture.data, picture.startCodes, cut.lengthForm);
    else
      core::AppendLengthPrefixed(picture.data, cut.lengthForm);
    return true;
  }
  std::vector<CutPicture> pictures;
};

// Feeds the scan's runs, with their start codes, to an assembler; keeps the video
// bytes too, for cutting them again by searching.
class ScanToAssembler final : public core::ScanSink {
 public:
  explicit ScanToAssembler(core::VideoCodec hint) : assembler(pictures, hint) {}
  bool OnVideoHead(int) override { return true; }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
               std::span<const std::uint32_t> startCodes) override {
    video.insert(video.end(), bytes.begin(), bytes.end());
    return assembler.Append(bytes, offset, startCodes);
  }
  bool OnAudio(std::span<const std::uint8_t>, const core::AudioBlockPosition&) override {
    return true;
  }

  Collect pictures;
  core::AccessUnitAssembler assembler;
  Bytes video;
};

std::vector<CutPicture> CutBySearching(const Bytes& video, core::VideoCodec hint) {
  Collect pictures;
  core::AccessUnitAssembler assembler(pictures, hint);
  assembler.Append(video, 0);
  assembler.Finish();
  return pictures.pictures;
}

struct Case {
  std::string name;
  std::string stream;  // under the fixtures
  VideoCodec codec;
};

class ScanStartCodes : public ::testing::TestWithParam<Case> {};

TEST_P(ScanStartCodes, CutTheSamePicturesAsASearch) {
  const Case& c = GetParam();
  const Bytes stream = ReadFileBytes(FixturePath(c.stream));
  ASSERT_FALSE(stream.empty());
  // An audio block before, inside (after one zero, after both) and after start codes.
  InterleaveOptions options;
  options.codec = c.codec;
  options.strayBlockBytes = 40;
  std::size_t split = 0;
  for (std::size_t i = 0; i + 2 < stream.size() && options.strayBlockOffsets.size() < 64; ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    options.strayBlockOffsets.push_back(i + split % 4);
    ++split;
  }
  const Bytes alaw(8000, 0xD5);
  Recording recording = InterleaveRecording(stream, alaw, options);
  // A head giving no frame rate stands in the stream as one zero: right before a
  // start code's 00 01 it makes one.
  Bytes noRate = VideoHead(0);
  Bytes bytes = VideoHead(0);
  bytes.insert(bytes.end(), {0x00});
  bytes.insert(bytes.end(), noRate.begin(), noRate.end());
  bytes.insert(bytes.end(), {0x00, 0x01, 0x09, 0xF0});
  bytes.insert(bytes.end(), recording.bytes.begin(), recording.bytes.end());

  ScratchDir dir;
  const std::string path = dir / "recording";
  WriteFileBytes(path, bytes);
  const auto hint =
      c.codec == VideoCodec::kH265 ? core::VideoCodec::kH265 : core::VideoCodec::kH264;
  for (const std::size_t block :
       {std::size_t{1} << 20, std::size_t{4096}, std::size_t{61}, std::size_t{7}, std::size_t{1}}) {
    SCOPED_TRACE("read block " + std::to_string(block));
    ScanToAssembler sink(hint);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    core::ScanOptions scan;
    scan.readBlock = block;
    const core::ScanOutcome outcome = core::ScanRecording(fd, sink, scan);
    ::close(fd);
    ASSERT_EQ(outcome.result, core::ScanResult::kOk);
    sink.assembler.Finish();
    const std::vector<CutPicture> searched = CutBySearching(sink.video, hint);
    ASSERT_GT(searched.size(), 2u);
    EXPECT_EQ(sink.pictures.pictures.size(), searched.size());
    EXPECT_TRUE(sink.pictures.pictures == searched);
  }
}

// A file cut short by another writer while it is read: the scan ends where the file
// now does and says the recording shrank.
TEST(ScanRecording, AFileCutShortWhileReadIsSaidToHaveShrunk) {
  const Bytes stream = ReadFileBytes(FixturePath("cam25/video.h264"));
  ASSERT_FALSE(stream.empty());
  Bytes bytes = VideoHead(25);
  while (bytes.size() < (std::size_t{6} << 20))
    bytes.insert(bytes.end(), stream.begin(), stream.end());
  ScratchDir dir;
  const std::string path = dir / "recording.h264";
  WriteFileBytes(path, bytes);

  class CutsTheFile final : public core::ScanSink {
   public:
    explicit CutsTheFile(std::string path) : path_(std::move(path)) {}
    bool OnVideoHead(int) override { return true; }
    bool OnVideo(std::span<const std::uint8_t> run, std::uint64_t offset,
                 std::span<const std::uint32_t>) override {
      // Inside a block already read: every block after it is gone.
      if (!cut && offset > (std::size_t{3} << 19)) {
        cut = true;
        EXPECT_EQ(::truncate(path_.c_str(), 1 << 20), 0);
      }
      for (const std::uint8_t byte : run) sum += byte;
      return true;
    }
    bool OnAudio(std::span<const std::uint8_t>, const core::AudioBlockPosition&) override {
      return true;
    }
    bool cut = false;
    std::uint64_t sum = 0;  // every byte handed on is read

   private:
    std::string path_;
  } sink(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const core::ScanOutcome outcome = core::ScanRecording(fd, sink);
  ::close(fd);
  EXPECT_TRUE(sink.cut);
  EXPECT_EQ(outcome.result, core::ScanResult::kOk);
  EXPECT_TRUE(outcome.shrank);
  // The block being read when it was cut is the last one.
  EXPECT_LE(outcome.bytesScanned, std::uint64_t{3} << 20);
}

INSTANTIATE_TEST_SUITE_P(Streams, ScanStartCodes,
                         ::testing::Values(Case{"H264", "cam25/video.h264", VideoCodec::kH264},
                                           Case{"H265", "cam15/video.h265", VideoCodec::kH265}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mirovex::testing
