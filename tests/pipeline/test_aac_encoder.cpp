/*
 * Checks the encoder that turns an A-law file into an ADTS AAC file: frame counts, header fields,
 * sound quality, progress reports, file handling and failure codes. Most inputs are generated
 * signals passed through libavcodec's A-law encoder, and the output is judged by splitting it into
 * frames, decoding it, or comparing it byte for byte with a direct use of the faac library.
 * Failures that need changed process limits or privileges run in a child process, which returns
 * the negated error code as its exit status. The last test skips the files and feeds samples to
 * the encoder thread.
 */
#include <gtest/gtest.h>

#include "core/audio/aac_stream.h"

#include <faac.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/aac_test_util.h"
#include "reference/aac_encoder.h"
#include "support/recording_builder.h"

namespace {

using namespace mirovex::aactest;
using mirovex::testing::ReadFileBytes;
using mirovex::testing::WriteFileBytes;
using std::chrono::milliseconds;

// The AAC frame length per channel, which is 128 ms at 8000 Hz.
constexpr std::size_t kFrameSamples = 1024;

// Rounds up to count a part frame as a whole one: 1024 samples give 1, 1025 give 2, and 0 gives 0.
std::size_t WholeFrames(std::size_t samples) {
  return (samples + kFrameSamples - 1) / kFrameSamples;
}

class AacEncoderTest : public ::testing::Test {
 protected:
  // Stops a test that has no scratch folder, since its file names would then point elsewhere.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string WriteAlaw(const Bytes& alaw, const std::string& name = "audio.alaw") {
    const std::string path = (dir_ / name);
    WriteFileBytes(path, alaw);
    return path;
  }

  int Encode(const std::string& alawPath, const std::string& aacPath) {
    return EncodeAacFile(alawPath, aacPath, milliseconds(0));
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a bad
  // frame the caller still gets the frames before it.
  std::vector<AdtsFrame> FramesOf(const Bytes& aac) {
    std::vector<AdtsFrame> frames;
    std::string error;
    EXPECT_TRUE(SplitAdtsFrames(aac, frames, error)) << error;
    return frames;
  }

  ScratchDir dir_;
};

// ---------------------------------------------------------------------------
// Frame counts around the frame edges and the read-block edges.

class AacFrameCount : public AacEncoderTest, public ::testing::WithParamInterface<std::size_t> {};

// With 1025 samples the input fills 2 frames, the file holds 3, and the decode gives 2048 samples.
TEST_P(AacFrameCount, WholeInputIsEncodedAndDecodesToWholeFrames) {
  const std::size_t samples = GetParam();
  const Bytes alaw = ReferenceAlawEncode(TwoTone(samples));
  // The reference encoder reports failure as an empty result, so the length is checked before the
  // bytes serve as input.
  ASSERT_EQ(alaw.size(), samples);
  const std::string aacPath = dir_ / "out.aac";

  ASSERT_EQ(Encode(WriteAlaw(alaw), aacPath), kAacOk);

  const Bytes aac = ReadFileBytes(aacPath);
  // An empty file has no stream to decode, so this case ends here.
  if (samples == 0) {
    EXPECT_TRUE(aac.empty()) << "an empty input must leave an empty AAC file";
    return;
  }
  // The encoder gives back one frame more than it was handed: the drained look-ahead.
  EXPECT_EQ(FramesOf(aac).size(), WholeFrames(samples) + 1);

  const DecodedAac decoded = DecodeAacFile(aacPath);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.samples.size(), WholeFrames(samples) * kFrameSamples);
  // Together these two bounds allow only the padding of the last frame, at most 1023 samples.
  EXPECT_GE(decoded.samples.size(), samples);
  EXPECT_LT(decoded.samples.size(), samples + kFrameSamples);
}

// A-law uses one byte per sample, so the values are byte counts as well as sample counts. Those
// around 1024, 2048 and 8192 include both neighbours, where an off-by-one in filling frames or
// blocks would show.
INSTANTIATE_TEST_SUITE_P(InputBytes, AacFrameCount,
                         ::testing::Values(0, 1, 1023, 1024, 1025, 2047, 2048, 2049, 3072, 4096,
                                           4097, 8191, 8192, 8193, 16385),
                         [](const auto& info) { return std::to_string(info.param); });

// ---------------------------------------------------------------------------
// ADTS headers: MPEG-4, no CRC, AAC-LC, 8000 Hz, mono, fullness 0x7FF, one block.

TEST_F(AacEncoderTest, EveryFrameCarriesTheLowComplexityMonoHeader) {
  const std::string aacPath = dir_ / "out.aac";
  ASSERT_EQ(Encode(WriteAlaw(ReferenceAlawEncode(Chirp(3 * 8000))), aacPath), kAacOk);
  const Bytes aac = ReadFileBytes(aacPath);
  const std::vector<AdtsFrame> frames = FramesOf(aac);
  ASSERT_FALSE(frames.empty());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // 0xF1 ends the sync word and marks MPEG-4 without a CRC. 0x6C is binary 01 1011 0 0: the LC
    // profile, rate index 11 (8000 Hz), a private bit and the top channel bit. 0x40 completes
    // channel configuration 1, and its two low zero bits also mean that each frame is shorter than
    // 2048 bytes. The fullness bits fill the low five bits of h[5] and the upper six of h[6],
    // whose last two bits are the block count minus one.
    const std::uint8_t* h = aac.data() + frames[i].offset;
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(h[0], 0xFF);
    EXPECT_EQ(h[1], 0xF1);
    EXPECT_EQ(h[2], 0x6C);
    EXPECT_EQ(h[3], 0x40);
    EXPECT_EQ(h[5] & 0x1F, 0x1F);
    EXPECT_EQ(h[6], 0xFC);
  }
}

// ---------------------------------------------------------------------------
// What the listener hears: the decode against the decoded A-law, sample for sample.

struct QualityCase {
  // The name becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // The signal generator, called with the number of samples wanted.
  std::vector<std::int16_t> (*make)(std::size_t);
};

class AacQuality : public AacEncoderTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(AacQuality, DecodeKeepsThirtyDecibelsAlignedWithTheInput) {
  // Ten seconds and a part frame, so the tail is a shorter frame.
  const std::size_t samples = 10 * 8000 + 700;
  const Bytes alaw = ReferenceAlawEncode(GetParam().make(samples));
  // The reference is the A-law after decoding, not the generated signal, so the loss in A-law
  // itself is not counted against the AAC encoder.
  const std::vector<std::int16_t> heard = ReferenceAlawDecode(alaw);
  const std::string aacPath = dir_ / "out.aac";
  ASSERT_EQ(Encode(WriteAlaw(alaw), aacPath), kAacOk);

  const DecodedAac decoded = DecodeAacFile(aacPath);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.sampleRate, 8000);
  EXPECT_EQ(decoded.channels, 1);
  // Must stop the test on failure, because the tail below is cut out with iterators up to this
  // length.
  ASSERT_GE(decoded.samples.size(), samples);

  // No shift is searched for, so encoder delay has to be gone already. One sample of offset turns
  // the 1000 Hz tone by 45 degrees, which alone pushes the ratio far below 30 dB.
  EXPECT_GE(SnrDb(heard, decoded.samples, samples), 30.0);

  // The last, shorter frame must be there and in place, not silence.
  const std::size_t tail = samples % kFrameSamples;
  // The 80700 samples make 78 whole frames and a tail of 828, which starts at 79872.
  const std::size_t tailStart = samples - tail;
  const std::vector<std::int16_t> heardTail(heard.begin() + tailStart, heard.end());
  const std::vector<float> decodedTail(decoded.samples.begin() + tailStart,
                                       decoded.samples.begin() + samples);
  // Measured on its own, so ten good seconds cannot average out a poor ending.
  EXPECT_GE(SnrDb(heardTail, decodedTail, tail), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Signals, AacQuality,
                         ::testing::Values(QualityCase{"TwoTone440And1000Hz", TwoTone},
                                           QualityCase{"Chirp100To3800Hz", Chirp}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Output file handling and failures.

TEST_F(AacEncoderTest, ReplacesANonEmptyOutputAndReusesAnEmptyOne) {
  const std::string alawPath = WriteAlaw(ReferenceAlawEncode(TwoTone(5000)));
  const std::string fresh = dir_ / "fresh.aac";
  ASSERT_EQ(Encode(alawPath, fresh), kAacOk);
  const Bytes expected = ReadFileBytes(fresh);
  ASSERT_FALSE(expected.empty());

  const std::string stale = dir_ / "stale.aac";
  // The old file is longer than the new one can be: 5000 samples give 6 frames, and the 13-bit
  // length field keeps each below 8192 bytes. Old bytes left at the end would therefore break the
  // comparison.
  WriteFileBytes(stale, Bytes(100000, 0xAB));
  EXPECT_EQ(Encode(alawPath, stale), kAacOk);
  EXPECT_EQ(ReadFileBytes(stale), expected);

  const std::string empty = dir_ / "empty.aac";
  WriteFileBytes(empty, {});
  // A changed inode number would show that the file was removed and created again.
  struct stat before {};
  ASSERT_EQ(::stat(empty.c_str(), &before), 0);
  EXPECT_EQ(Encode(alawPath, empty), kAacOk);
  struct stat after {};
  ASSERT_EQ(::stat(empty.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "an empty output is reused in place";
  EXPECT_EQ(ReadFileBytes(empty), expected);
}

TEST_F(AacEncoderTest, MissingOrFolderAlawIsRefusedAndNothingIsCreated) {
  const std::string aacPath = dir_ / "out.aac";
  const std::string missing = dir_ / "missing.alaw";
  EXPECT_EQ(Encode(missing, aacPath), kAacCannotOpenAlaw);
  EXPECT_FALSE(std::filesystem::exists(missing)) << "the A-law path must never be created";
  EXPECT_FALSE(std::filesystem::exists(aacPath));

  // On Linux a folder can be opened for reading, so a successful open alone does not prove that
  // the input is a file.
  const std::string folder = dir_ / "folder.alaw";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(Encode(folder, aacPath), kAacCannotOpenAlaw);
  EXPECT_FALSE(std::filesystem::exists(aacPath));
}

TEST_F(AacEncoderTest, OutputThatCannotBeOpenedIsRefused) {
  const std::string alawPath = WriteAlaw(ReferenceAlawEncode(TwoTone(5000)));
  // The parent folder is missing and must not be created for the caller.
  EXPECT_EQ(Encode(alawPath, dir_ / "no-such-folder/out.aac"), kAacCannotOpenOutput);

  // A link at the output's name must not let the encoder write elsewhere.
  const std::string target = dir_ / "target";
  // The target has known content, so a write or a truncation through the link would show.
  const Bytes targetBytes(50, 0x11);
  WriteFileBytes(target, targetBytes);
  const std::string link = dir_ / "link.aac";
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(Encode(alawPath, link), kAacCannotOpenOutput);
  EXPECT_EQ(ReadFileBytes(target), targetBytes);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// The output's folder is read-only while the file itself is writable. Root ignores the
// folder's mode, so under root the encoding runs in a child that has given it up.
TEST_F(AacEncoderTest, NonEmptyOutputThatCannotBeRemovedIsRefused) {
  const std::string alawPath = WriteAlaw(ReferenceAlawEncode(TwoTone(5000)));
  const std::string locked = dir_ / "locked";
  std::filesystem::create_directory(locked);
  const std::string aacPath = locked + "/out.aac";
  const Bytes old(10, 0x22);
  WriteFileBytes(aacPath, old);
  // The child may run as another user, so it needs to pass through the scratch folder and read the
  // input. The output is writable by everyone, which leaves the 0555 folder as the only obstacle
  // to removing it.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(alawPath.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(aacPath.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  // The group is dropped before the user, because a process that has given up root can no longer
  // change its group. Exit code 100 marks a failure to drop privileges, so it cannot pass for an
  // encoder result.
  EXPECT_EXIT(
      {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) std::_Exit(100);
        std::_Exit(-Encode(alawPath, aacPath));
      },
      ::testing::ExitedWithCode(-kAacRemoveFailed), "");
  ::chmod(locked.c_str(), 0755);
  // The refusal must come before any truncation, so the old content is still whole.
  EXPECT_EQ(ReadFileBytes(aacPath), old);
}

// Exceeding the limit normally kills the process with SIGXFSZ; with the signal ignored, write
// returns an error that the encoder can report. Both changes affect the whole process, so this
// belongs in a child only.
void LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A file-size limit makes the kernel cut writes short and then refuse them.
TEST_F(AacEncoderTest, ShortWriteIsAFailure) {
  const std::string alawPath = WriteAlaw(ReferenceAlawEncode(Chirp(5 * 8000)));
  const std::string aacPath = dir_ / "out.aac";
  EXPECT_EXIT(
      {
        LimitFileSize(1000);
        std::_Exit(-Encode(alawPath, aacPath));
      },
      ::testing::ExitedWithCode(-kAacWriteFailed), "");
  // The first 1000 bytes were accepted before the limit, and the failure leaves them in place.
  EXPECT_EQ(ReadFileBytes(aacPath).size(), 1000u);
}

// /proc/self/mem opens as a regular file, but reading its first page fails.
TEST_F(AacEncoderTest, ReadErrorIsAFailure) {
  EXPECT_EQ(Encode("/proc/self/mem", dir_ / "out.aac"), kAacReadFailed);
}

TEST_F(AacEncoderTest, ReportsAlawBytesConsumedUpToTheFileSize) {
  const std::size_t samples = 50000;
  const std::string alawPath = WriteAlaw(ReferenceAlawEncode(TwoTone(samples)));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  ASSERT_EQ(EncodeAacFile(
                alawPath, dir_ / "out.aac", milliseconds(0),
                [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); }),
            kAacOk);
  // One call could be just the final report; two show that progress also arrives during the work.
  ASSERT_GE(calls.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, samples);
    if (i > 0) {
      // Strictly greater, so a position is never reported twice, not even at the end.
      EXPECT_GT(calls[i].first, calls[i - 1].first);
    }
  }
  EXPECT_EQ(calls.back().first, samples);
}

// ---------------------------------------------------------------------------
// The frames depend only on the samples: a literal model that reads 160 bytes at a
// time and fills 1024-sample frames through the library directly gives the same bytes.

Bytes EncodePcmFromSmallPieces(const std::vector<std::int16_t>& pcm) {
  unsigned long frameSamples = 0;
  unsigned long maxBytes = 0;
  // The library fills in the samples it wants per call and the largest output of one call, which
  // size the buffers below.
  faacEncHandle encoder = faacEncOpen(8000, 1, &frameSamples, &maxBytes);
  faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(encoder);
  // The settings must equal those of the encoder under test, because the results are compared byte
  // for byte. They take effect through faacEncSetConfiguration, before the first frame is encoded.
  config->mpegVersion = MPEG4;
  config->aacObjectType = LOW;
  config->useTns = 0;
  config->bitRate = 32000;
  config->bandWidth = 3800;
  config->outputFormat = ADTS_STREAM;
  config->inputFormat = FAAC_INPUT_16BIT;
  faacEncSetConfiguration(encoder, config);

  Bytes aac;
  std::vector<unsigned char> out(maxBytes);
  std::vector<std::int16_t> frame(frameSamples);
  std::size_t filled = 0;
  // Encodes the first count samples of the frame, or drains the encoder when count is 0. The cast
  // only satisfies the library's parameter type; FAAC_INPUT_16BIT makes it read 16-bit samples.
  auto encode = [&](unsigned int count) {
    const int n = faacEncEncode(encoder, reinterpret_cast<int32_t*>(frame.data()), count,
                                out.data(), static_cast<unsigned int>(out.size()));
    if (n > 0) aac.insert(aac.end(), out.begin(), out.begin() + n);
    return n;
  };
  for (std::size_t piece = 0; piece < pcm.size(); piece += 160) {
    const std::size_t n = std::min<std::size_t>(160, pcm.size() - piece);
    for (std::size_t i = 0; i < n; ++i) {
      // A full frame is encoded only when another sample arrives. With 2048 samples the first
      // frame goes out at sample 1025 and the second after the loop.
      if (filled == frameSamples) {
        encode(static_cast<unsigned int>(filled));
        filled = 0;
      }
      frame[filled++] = pcm[piece + i];
    }
  }
  if (filled > 0) encode(static_cast<unsigned int>(filled));
  // Zero bytes mean the end only once there has been output; before that, the encoder may still be
  // filling its look-ahead. The limit of 16 calls ends the loop in any case, and empty input is
  // not drained, so it gives no bytes.
  for (int call = 0; !pcm.empty() && call < 16; ++call)
    if (encode(0) == 0 && !aac.empty()) break;
  faacEncClose(encoder);
  return aac;
}

// Starts from libavcodec's A-law decoding, so a wrong sample value in the encoder's own decoding
// changes the bytes too.
Bytes EncodeFromSmallPieces(const Bytes& alaw) {
  return EncodePcmFromSmallPieces(ReferenceAlawDecode(alaw));
}

class AacFrameAssembly : public AacEncoderTest,
                         public ::testing::WithParamInterface<std::size_t> {};

TEST_P(AacFrameAssembly, MatchesFramesFilledFromSmallPieces) {
  const Bytes alaw = ReferenceAlawEncode(Chirp(GetParam()));
  const std::string aacPath = dir_ / "out.aac";
  ASSERT_EQ(Encode(WriteAlaw(alaw), aacPath), kAacOk);
  EXPECT_EQ(ReadFileBytes(aacPath), EncodeFromSmallPieces(alaw));
}

// Each size ends in a part frame; 30001 is 29 frames and 305 samples.
INSTANTIATE_TEST_SUITE_P(InputBytes, AacFrameAssembly, ::testing::Values(1, 8191, 8193, 30001),
                         [](const auto& info) { return std::to_string(info.param); });

// Long silences (holes the plan fills, a late start) are not encoded frame by frame once
// the encoder has settled into them; the bytes must be those encoding every frame gives,
// also where the sound comes back and where the silence runs to the end.
TEST(AacSilence, SettledSilenceGivesTheBytesEncodingGives) {
  std::vector<std::int16_t> noise = ReferenceAlawDecode(ReferenceAlawEncode(Chirp(12000)));
  // 3000 samples are just under three frames, while 320000 are 40 seconds, or 312.5 frames. The
  // sound before them is 12000 samples long, so the silence starts inside a frame.
  for (const std::size_t silence : {std::size_t{3000}, std::size_t{8000 * 40}}) {
    for (const bool soundAfter : {true, false}) {
      SCOPED_TRACE(std::to_string(silence) + (soundAfter ? " then sound" : " to the end"));
      std::vector<std::int16_t> pcm = noise;
      pcm.resize(pcm.size() + silence, 0);
      if (soundAfter) pcm.insert(pcm.end(), noise.begin(), noise.end());
      mirovex::core::AacEncoderThread encoder(mirovex::core::AacOutput::kAdts, nullptr);
      ASSERT_TRUE(encoder.Start());
      Bytes aac;
      const mirovex::core::AacFrameFn take = [&](std::span<const std::uint8_t> frame) {
        aac.insert(aac.end(), frame.begin(), frame.end());
        return true;
      };
      // 5000 is not a multiple of 1024, so pushes end inside a frame and the encoder has to carry
      // the rest over to the next one.
      for (std::size_t at = 0; at < pcm.size(); at += 5000)
        ASSERT_TRUE(encoder.Push(
            {pcm.begin() + static_cast<std::ptrdiff_t>(at),
             pcm.begin() + static_cast<std::ptrdiff_t>(std::min(at + 5000, pcm.size()))},
            take));
      // Finish delivers the last frames through the same callback, so the bytes are complete only
      // after it.
      ASSERT_TRUE(encoder.Finish(take));
      // The model encodes each silent frame in full, so equal bytes show that the shortcut changes
      // nothing.
      EXPECT_TRUE(aac == EncodePcmFromSmallPieces(pcm));
    }
  }
}

}  // namespace
