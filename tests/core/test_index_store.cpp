// The indexes a front end keeps of its recordings: the list's read serves the preview and
// the conversion with the same bytes, a file changed since is read again, and listing,
// previewing and converting a recording read it twice in all (the index and the copy).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/convert.h"
#include "core/index/index_store.h"
#include "core/preview/picture_source.h"
#include "core/probe.h"
#include "support/describe_error.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::testing {
namespace {

namespace fs = std::filesystem;

struct LastProgress : core::ConvertObserver {
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    lastDone = done;
    lastTotal = total;
  }
  std::uint64_t lastDone = 0, lastTotal = 0;
};

Bytes Convert(const std::string& recording, const std::string& mp4,
              core::IndexStore* indexes = nullptr, core::ConvertObserver* observer = nullptr) {
  const auto result =
      core::ConvertRecording({.recording = recording, .output = mp4, .indexes = indexes}, observer);
  EXPECT_TRUE(result) << DescribeForTest(result.error());
  return ReadFileBytes(mp4);
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st;
}

// Bytes this process has read through read(2) and its kin, from the page cache or not.
std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

TEST(IndexStore, TheListsIndexServesThePreviewAndTheConversionWithTheSameBytes) {
  ScratchDir dir;
  const std::string recording = dir / "cam.h264";
  fs::copy_file(FixturePath("cam25/recording.h264"), recording);
  const Bytes fresh = Convert(recording, dir / "fresh.mp4");

  core::IndexStore indexes;
  const auto facts = core::ProbeRecording(recording, {.indexes = &indexes});
  ASSERT_TRUE(facts) << DescribeForTest(facts.error());
  const auto kept = indexes.Find(StatOf(recording));
  ASSERT_TRUE(kept);
  auto source = core::PictureSource::Open(recording, &indexes);
  ASSERT_TRUE(source);
  EXPECT_EQ(&source->index(), kept.get()) << "the preview reads the recording again";
  EXPECT_EQ(facts->durationUs, source->durationUs());

  LastProgress progress;
  EXPECT_EQ(Convert(recording, dir / "kept.mp4", &indexes, &progress), fresh);
  EXPECT_EQ(progress.lastDone, fs::file_size(recording)) << "progress still reaches the end";
  EXPECT_EQ(progress.lastTotal, fs::file_size(recording));
}

TEST(IndexStore, AFileChangedSinceIsIndexedAgain) {
  ScratchDir dir;
  const std::string recording = dir / "cam.h264";
  fs::copy_file(FixturePath("cam25/recording.h264"), recording);
  core::IndexStore indexes;
  ASSERT_TRUE(indexes.Get(recording));

  // Another recording in its place, under the same name: by a rename (another file) and
  // written over in place (the same file, another time).
  const std::string other = dir / "other.h264";
  fs::copy_file(FixturePath("cam15/recording.h265"), other);
  const Bytes expected = Convert(other, dir / "expected.mp4");
  fs::rename(other, recording);
  EXPECT_FALSE(indexes.Find(StatOf(recording)));
  EXPECT_EQ(Convert(recording, dir / "renamed.mp4", &indexes), expected);

  ASSERT_TRUE(indexes.Find(StatOf(recording)));
  WriteFileBytes(recording, ReadFileBytes(FixturePath("cam25/recording.h264")));
  EXPECT_FALSE(indexes.Find(StatOf(recording)));
  EXPECT_EQ(Convert(recording, dir / "rewritten.mp4", &indexes),
            Convert(recording, dir / "unkept.mp4"));
}

TEST(IndexStore, OneFileUnderTwoNamesAndTwoThreadsAskingAtOnceAreOneRead) {
  ScratchDir dir;
  const std::string recording = dir / "cam.h264";
  fs::copy_file(FixturePath("cam25/recording.h264"), recording);
  const std::string link = dir / "link.h264";
  fs::create_hard_link(recording, link);

  core::IndexStore indexes;
  std::shared_ptr<const core::RecordingIndex> first, second;
  std::thread a([&] { first = indexes.Get(recording).value_or(nullptr); });
  std::thread b([&] { second = indexes.Get(link).value_or(nullptr); });
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first, second);
}

// Listing a recording (its facts and first picture), showing it at ten times and
// converting it read it once for the index and once for the copy (which takes the A-law
// again where the index found it): the preview's pictures are read through the index,
// from the random-access picture before each.
TEST(IndexStore, ListingPreviewingAndConvertingReadTheRecordingTwice) {
  ScratchDir dir;
  const Bytes fixture = ReadFileBytes(FixturePath("cam25/recording.h264"));
  Bytes bytes(fixture.begin(), fixture.begin() + kVideoHeadSize);
  for (int i = 0; i < 200; ++i)
    bytes.insert(bytes.end(), fixture.begin() + kVideoHeadSize, fixture.end());
  const std::string recording = dir / "long.h264";
  WriteFileBytes(recording, bytes);

  std::uint64_t alaw = 0;
  const auto read = [&](core::IndexStore* indexes) -> std::uint64_t {
    const std::uint64_t before = BytesRead();
    const auto facts = core::ProbeRecording(recording, {.indexes = indexes});
    EXPECT_TRUE(facts);
    auto source = core::PictureSource::Open(recording, indexes);
    EXPECT_TRUE(source);
    if (!source) return 0;
    alaw = source->index().audioSamples();
    EXPECT_TRUE(source->PictureAt(source->randomAccessTimesUs().front()));
    for (int i = 0; i < 10; ++i)
      EXPECT_TRUE(source->PictureAt(source->durationUs() * (2 * i + 1) / 20));
    // The MP4 is not read back: only the recording's reads count.
    EXPECT_TRUE(core::ConvertRecording(
        {.recording = recording, .output = dir / "out.mp4", .indexes = indexes}));
    fs::remove(dir / "out.mp4");
    return BytesRead() - before;
  };
  core::IndexStore indexes;
  const double kept = static_cast<double>(read(&indexes));
  const double size = static_cast<double>(bytes.size());
  // This recording is mostly sound (a tiny picture), so its A-law counts.
  const double floor = 2 * size + static_cast<double>(alaw);
  EXPECT_LE(kept, floor + 0.1 * size) << kept / size << " times the recording's size";
  // Each reading on its own: the facts, the preview and the conversion read it whole.
  EXPECT_GE(static_cast<double>(read(nullptr)), floor + 0.9 * size) << "the measure sees no read";
}

}  // namespace
}  // namespace mirovex::testing
