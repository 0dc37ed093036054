// The splitter's outputs against hand-worked cases, the committed recordings, and
// the literal byte-at-a-time scan on many generated and cut-short recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>

#include "reference/splitter.h"
#include "split_model.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::testing {
namespace {

constexpr std::size_t kDefaultBlock = detail::kSplitReadBlock;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Repeat(std::uint8_t value, std::size_t count) {
  // Round brackets ask for count copies; with braces this would be a list of the two numbers.
  return Bytes(count, value);
}

// count must not exceed the size of bytes; nothing here checks it.
Bytes First(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// Splits `recording` from a file with the given read-block size.
class SplitRunner {
 public:
  SplitOutcome Split(const Bytes& recording, std::size_t block) {
    // A fresh file each time: truncating one that holds data makes ext4 flush it.
    std::filesystem::remove(dir_ / "recording");
    WriteFileBytes(dir_ / "recording", recording);
    SplitOutcome out;
    // A value that no case expects, so a splitter that leaves the rate unset fails even where 0 is
    // right.
    out.fps = -99;
    out.result = detail::SplitRecordingInBlocks(dir_ / "recording", dir_ / "alaw", dir_ / "video",
                                                &out.fps, {}, block);
    out.alaw = ReadFileBytes(dir_ / "alaw");
    out.video = ReadFileBytes(dir_ / "video");
    return out;
  }

 private:
  // Shared by all calls of one runner. The outputs of an earlier split are still in place when the
  // next begins, so bytes left over from it would show up as a mismatch.
  ScratchDir dir_;
};

void ExpectSame(const SplitOutcome& expected, const SplitOutcome& actual, const std::string& what) {
  EXPECT_EQ(expected.result, actual.result) << what;
  EXPECT_EQ(expected.fps, actual.fps) << what;
  // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing the bytes themselves; the
  // sizes are given in their place.
  EXPECT_TRUE(expected.video == actual.video)
      << what << ": video " << actual.video.size() << " bytes, expected " << expected.video.size();
  EXPECT_TRUE(expected.alaw == actual.alaw)
      << what << ": A-law " << actual.alaw.size() << " bytes, expected " << expected.alaw.size();
}

// ---------------------------------------------------------------------------
// Hand-worked recordings.

struct HandCase {
  std::string name;
  Bytes recording;
  // In the order result, frame rate, video, A-law.
  SplitOutcome expected;
};

// In the cases below this head sets the rate to 25 and leaves a single 0x00 in the video output;
// the rest of it is dropped.
const Bytes kHead25 = VideoHead(25);

// Nothing is kept from before the first video head. After it, a recognised audio block goes to
// A-law and other bytes to video, so the head followed by {7} gives video {0, 7}. A head with rate
// 0 or 31 still starts the video but sets no rate: 0 and then 15 ends with 15. Once a rate is
// known, a further head is copied as video bytes.
std::vector<HandCase> HandCases() {
  Bytes payload4096 = Repeat(0x55, 4096);
  // A payload may have 1 to 4096 bytes. Length 0 gives -1 and 4097 gives -4, and in both cases
  // what was written before stays. A recording that ends early is no error: a cut payload keeps
  // its 3 bytes and an audio head cut after five bytes is dropped, while the four bytes 0, 0, 1,
  // 0xFA at the end stay as video.
  return {
      {"Empty", {}, {0, 0, {}, {}}},
      {"NoVideoHeadDropsEverything",
       Cat({AudioHead(3), {1, 2, 3}, {5, 0, 7, 8, 9}}),
       {0, 0, {}, {}}},
      {"HeadOnly", kHead25, {0, 25, {0x00}, {}}},
      {"BytesBeforeHeadDropped", Cat({{9, 0, 9, 0}, kHead25, {7}}), {0, 25, {0x00, 7}, {}}},
      {"ZeroRightBeforeHeadIsRescanned", Cat({{0}, kHead25, {7}}), {0, 25, {0x00, 7}, {}}},
      {"AudioBeforeHeadDropped",
       Cat({AudioHead(2), {0xA, 0xB}, kHead25, AudioHead(2), {0xC, 0xD}}),
       {0, 25, {0x00}, {0xC, 0xD}}},
      {"ZeroAtVeryEnd", Cat({kHead25, {5, 0}}), {0, 25, {0, 5, 0}, {}}},
      {"ZeroWithThreeBytesAtEnd",
       Cat({kHead25, {5, 0, 0, 1, 0xFA}}),
       {0, 25, {0, 5, 0, 0, 1, 0xFA}, {}}},
      {"AudioHeadCutAfterFive", Cat({kHead25, {1}, First(AudioHead(9), 5)}), {0, 25, {0, 1}, {}}},
      {"AudioHeadCutAfterSeven", Cat({kHead25, {1}, First(AudioHead(9), 7)}), {0, 25, {0, 1}, {}}},
      {"PayloadMissingAtEnd", Cat({kHead25, {1}, AudioHead(10)}), {0, 25, {0, 1}, {}}},
      {"PayloadCutShort", Cat({kHead25, AudioHead(10), {1, 2, 3}}), {0, 25, {0}, {1, 2, 3}}},
      {"EmptyPayload", Cat({kHead25, {4}, AudioHead(0), {5, 6}}), {-1, 25, {0, 4}, {}}},
      {"PayloadTooLong",
       Cat({kHead25, {4}, AudioHead(2), {8, 9}, AudioHead(4097), Repeat(1, 4097)}),
       {-4, 25, {0, 4}, {8, 9}}},
      {"LongestPayload",
       Cat({kHead25, AudioHead(4096), payload4096, {7}}),
       {0, 25, {0, 7}, payload4096}},
      {"PayloadIsNotScanned",
       Cat({kHead25, AudioHead(8), AudioHead(0), {3}}),
       {0, 25, {0, 3}, AudioHead(0)}},
      {"UnrecognisedZeroThenAudio",
       Cat({kHead25, {0}, AudioHead(1), {0x42}, {9}}),
       {0, 25, {0, 0, 9}, {0x42}}},
      {"NotAnAudioHead",
       Cat({kHead25, {0, 0, 1, 0xFA, 0x0F, 1, 2, 3}}),
       {0, 25, {0, 0, 0, 1, 0xFA, 0x0F, 1, 2, 3}, {}}},
      {"VideoHeadCutBeforeRate", First(kHead25, 5), {0, 0, {0}, {}}},
      {"VideoHeadCutAfterRate", First(kHead25, 8), {0, 25, {0}, {}}},
      {"SkippedHeadBytesAreNotScanned",
       Cat({VideoHead(25, Cat({AudioHead(2), {1, 2}})), {7}}),
       {0, 25, {0, 7}, {}}},
      {"RateZeroThenRate", Cat({VideoHead(0), {1}, VideoHead(15), {2}}), {0, 15, {0, 1, 0, 2}, {}}},
      {"Rate31IsNoRate", Cat({VideoHead(31), {1}}), {0, 0, {0, 1}, {}}},
      {"HeadAfterRateIsVideo",
       Cat({kHead25, {1}, VideoHead(15)}),
       {0, 25, Cat({{0, 1}, VideoHead(15)}), {}}},
  };
}

class SplitHandCase : public ::testing::TestWithParam<HandCase> {};

// The worked outcome is checked against ModelSplit too, which gives the later tests ground to take
// the model's answer as the expected one. An audio head is 8 bytes long, so blocks of 1 and 3
// bytes spread it over several reads.
TEST_P(SplitHandCase, GivesWorkedOutcomeAtEveryBlockSize) {
  const HandCase& c = GetParam();
  ExpectSame(c.expected, ModelSplit(c.recording), "reference scan");
  SplitRunner runner;
  for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{8}, kDefaultBlock}) {
    ExpectSame(c.expected, runner.Split(c.recording, block), "block " + std::to_string(block));
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, SplitHandCase, ::testing::ValuesIn(HandCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Committed recordings made from encoder output.

struct FixtureCase {
  std::string dir;
  std::string ext;
  int fps;
};

class SplitFixture : public ::testing::TestWithParam<FixtureCase> {
 protected:
  std::string Path(const std::string& name) const {
    return FixturePath(GetParam().dir + "/" + name);
  }
};

TEST_P(SplitFixture, GivesCommittedOutputs) {
  const FixtureCase& c = GetParam();
  Bytes recording = ReadFileBytes(Path("recording." + c.ext));
  SplitOutcome expected{0, c.fps, ReadFileBytes(Path("video." + c.ext)),
                        ReadFileBytes(Path("audio.alaw"))};
  // Empty fixtures would compare equal to empty outputs, so both must have a real size first.
  ASSERT_GT(expected.video.size(), 1000u);
  ASSERT_GT(expected.alaw.size(), 1000u);

  ExpectSame(expected, ModelSplit(recording), "reference scan");
  SplitRunner runner;
  for (std::size_t block : {std::size_t{333}, std::size_t{4096}, kDefaultBlock}) {
    ExpectSame(expected, runner.Split(recording, block), "block " + std::to_string(block));
  }
}

TEST_P(SplitFixture, CutShortAgreesWithReferenceScan) {
  Bytes recording = ReadFileBytes(Path("recording." + GetParam().ext));
  SplitRunner runner;
  // Cuts at 0, 491, 982 and so on. The committed outputs belong to the whole recording, so the
  // model supplies the expected outcome for each cut.
  for (std::size_t length = 0; length <= recording.size(); length += 491) {
    Bytes cut = First(recording, length);
    ExpectSame(ModelSplit(cut), runner.Split(cut, 1000), "length " + std::to_string(length));
  }
}

INSTANTIATE_TEST_SUITE_P(Committed, SplitFixture,
                         ::testing::Values(FixtureCase{"cam25", "h264", 25},
                                           FixtureCase{"cam15", "h265", 15}),
                         [](const auto& info) { return info.param.dir; });

// ---------------------------------------------------------------------------
// Generated recordings, compared with the reference scan.

// Bytes dense in the patterns the scan reacts to: zeros, start codes, heads with
// all kinds of frame rates and lengths, whole and cut audio blocks.
Bytes GeneratedRecording(std::mt19937& rng, std::size_t size) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto randomBytes = [&](std::size_t n) {
    Bytes bytes(n);
    // One byte in four is forced to 0, besides the zeros the generator yields by itself.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(pick(4) == 0 ? 0 : rng());
    return bytes;
  };
  static const std::uint8_t kRates[] = {0, 1, 15, 25, 30, 31, 255};
  Bytes out;
  // Whole pieces are added until the size is reached, so the result can be longer than asked; size
  // 0 gives an empty recording.
  while (out.size() < size) {
    Bytes piece;
    switch (pick(12)) {
      case 0:
      case 1:
        piece = randomBytes(1 + pick(24));
        break;
      case 2:
        piece = {0x00};
        break;
      case 3:
        piece = pick(2) ? Bytes{0, 0, 1} : Bytes{0, 0, 0, 1};
        break;
      case 4:
        piece = VideoHead(kRates[pick(7)], randomBytes(10));
        break;
      case 5:
      case 6: {
        // One block in 50 has 4096 or 4097 bytes, the longest allowed and the first refused. Of
        // the others one in 40 has none, which is refused too, and the rest have 1 to 300.
        std::size_t length = pick(50) == 0 ? 4096 + pick(2) : pick(40) == 0 ? 0 : 1 + pick(300);
        piece =
            Cat({AudioHead(static_cast<std::uint16_t>(length), static_cast<std::uint8_t>(rng())),
                 randomBytes(length)});
        break;
      }
      case 7:
        piece = {0, 0, 1, 0xFA, static_cast<std::uint8_t>(pick(2) ? 0x0E : rng())};
        break;
      case 8:
        // Takes 1 to 7 bytes of a head, so an 8-byte audio head is always cut here.
        piece = First(pick(2) ? VideoHead(25) : AudioHead(5), 1 + pick(7));
        break;
      case 9:
        // Cuts after 4 to 15 bytes, so the end can fall before or after the rate.
        piece = First(VideoHead(kRates[pick(7)]), 4 + pick(12));
        break;
      default:
        piece = randomBytes(1 + pick(200));
        break;
    }
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

TEST(SplitDifferential, ManyGeneratedRecordingsAgreeWithReferenceScan) {
  // The seed is fixed and the standard sets the generator's numbers, so the sequence of draws is
  // the same on each run.
  std::mt19937 rng(20261215);
  static const std::size_t kBlocks[] = {
      1, 2, 3, 5, 7, 8, 9, 16, 61, 255, 4096, 4103, kDefaultBlock};
  SplitRunner runner;
  int failures = 0;
  for (int i = 0; i < 3000 && failures < 5; ++i) {
    std::size_t size = rng() % 10 == 0 ? 2000 + rng() % 9000 : rng() % 600;
    Bytes recording = GeneratedRecording(rng, size);
    SplitOutcome expected = ModelSplit(recording);
    for (int j = 0; j < 2; ++j) {
      std::size_t block = kBlocks[rng() % std::size(kBlocks)];
      if (block < 16 && recording.size() > 2000) block += 500;  // keep the run short
      SplitOutcome actual = runner.Split(recording, block);
      ExpectSame(expected, actual,
                 "recording " + std::to_string(i) + ", block " + std::to_string(block));
      // HasFailure stays true after the first mismatch, so from then on each split counts, not
      // just the failing ones. With two splits a recording, the loop ends two recordings after the
      // first failure.
      if (::testing::Test::HasFailure()) ++failures;
    }
  }
}

// A small recording with every kind of record, cut at every length: the end of
// the recording then falls into each head, payload and start code.
TEST(SplitDifferential, RecordingCutAtEveryLengthAgreesWithReferenceScan) {
  RecordingBuilder builder;
  builder.AddVideo(Bytes{1, 0, 2, 0, 0})
      .AddVideoHead(0)
      .AddVideo(Bytes{0, 0, 0, 1, 0x65, 0x88, 0, 0, 3, 1, 0})
      .AddAudio(Repeat(0xD5, 40))
      .AddVideoHead(25)
      .AddVideo(Bytes{0, 0, 1, 0x41, 0x9A, 0, 0, 0, 0})
      .AddAudio(Bytes{0, 0, 1, 0xFC, 0, 0, 1, 0xFA, 0x0E, 0, 2, 0})
      .AddVideoHead(15)
      .AddVideo(Bytes{0, 0, 0, 1, 0x41, 0xFA, 0, 0, 1, 0xFA, 0x0F, 0});
  Bytes recording = builder.recording().bytes;
  // Zeros could begin a head or a start code, so the full recording ends while a match is still
  // open.
  recording.insert(recording.end(), 3, 0x00);
  SplitRunner runner;
  for (std::size_t length = 0; length <= recording.size(); ++length) {
    Bytes cut = First(recording, length);
    SplitOutcome expected = ModelSplit(cut);
    // The payloads of 40 and 12 bytes are within the allowed lengths and a cut is no error, so
    // each length must give 0.
    EXPECT_EQ(0, expected.result);
    for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{8}, kDefaultBlock}) {
      ExpectSame(expected, runner.Split(cut, block),
                 "length " + std::to_string(length) + ", block " + std::to_string(block));
    }
  }
  // The whole recording is well formed, so the builder knows its outputs too.
  SplitOutcome whole = runner.Split(builder.recording().bytes, kDefaultBlock);
  EXPECT_EQ(builder.recording().expectedVideo, whole.video);
  EXPECT_EQ(builder.recording().expectedAlaw, whole.alaw);
  // The head with rate 0 is passed over, 25 is taken, and the later 15 no longer counts.
  EXPECT_EQ(25, whole.fps);
}

}  // namespace
}  // namespace mirovex::testing
