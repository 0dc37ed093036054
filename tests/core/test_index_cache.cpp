// Indexes kept for a recording read again: the conversion after the preview reads the
// recording only once more, gives the same bytes, and never uses an index of a file
// that has changed since.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/convert.h"
#include "core/index/index_cache.h"
#include "core/preview/picture_source.h"
#include "support/describe_error.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::testing {
namespace {

namespace fs = std::filesystem;

// Keeping on for one test; the process's cache is left empty and off after it.
struct Keeping {
  Keeping() { core::KeepIndexes(64 << 20); }
  ~Keeping() { core::KeepIndexes(0); }
};

struct LastProgress : core::ConvertObserver {
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    lastDone = done;
    lastTotal = total;
  }
  std::uint64_t lastDone = 0, lastTotal = 0;
};

Bytes Convert(const std::string& recording, const std::string& mp4,
              core::ConvertObserver* observer = nullptr) {
  const auto result = core::ConvertRecording({.recording = recording, .output = mp4}, observer);
  EXPECT_TRUE(result) << DescribeForTest(result.error());
  return ReadFileBytes(mp4);
}

TEST(IndexCache, ThePreviewsIndexServesTheConversionWithTheSameBytes) {
  ScratchDir dir;
  const std::string recording = dir / "cam.h264";
  fs::copy_file(FixturePath("cam25/recording.h264"), recording);
  const Bytes fresh = Convert(recording, dir / "fresh.mp4");

  const Keeping keeping;
  ASSERT_TRUE(core::PictureSource::Open(recording));
  const std::uint64_t hits = core::KeptIndexHits();
  LastProgress progress;
  EXPECT_EQ(Convert(recording, dir / "kept.mp4", &progress), fresh);
  EXPECT_EQ(core::KeptIndexHits(), hits + 1);
  EXPECT_EQ(progress.lastDone, fs::file_size(recording)) << "progress still reaches the end";
  EXPECT_EQ(progress.lastTotal, fs::file_size(recording));
}

TEST(IndexCache, AFileChangedSinceIsIndexedAgain) {
  ScratchDir dir;
  const std::string recording = dir / "cam.h264";
  fs::copy_file(FixturePath("cam25/recording.h264"), recording);
  const Keeping keeping;
  ASSERT_TRUE(core::PictureSource::Open(recording));

  // Another recording in its place, under the same name: by a rename (another file) and
  // written over in place (the same file, another time).
  const std::string other = dir / "other.h264";
  fs::copy_file(FixturePath("cam15/recording.h265"), other);
  const Bytes expected = Convert(other, dir / "expected.mp4");
  fs::rename(other, recording);
  std::uint64_t hits = core::KeptIndexHits();
  EXPECT_EQ(Convert(recording, dir / "renamed.mp4"), expected);
  EXPECT_EQ(core::KeptIndexHits(), hits);

  ASSERT_TRUE(core::PictureSource::Open(recording));
  WriteFileBytes(recording, ReadFileBytes(FixturePath("cam25/recording.h264")));
  hits = core::KeptIndexHits();
  const Bytes rewritten = Convert(recording, dir / "rewritten.mp4");
  EXPECT_EQ(core::KeptIndexHits(), hits);
  core::KeepIndexes(0);
  EXPECT_EQ(rewritten, Convert(recording, dir / "unkept.mp4"));
}

TEST(IndexCache, OffUnlessTurnedOn) {
  ScratchDir dir;
  const std::string recording = FixturePath("cam25/recording.h264");
  const std::uint64_t hits = core::KeptIndexHits();
  ASSERT_TRUE(core::PictureSource::Open(recording));
  Convert(recording, dir / "a.mp4");
  EXPECT_EQ(core::KeptIndexHits(), hits);
}

}  // namespace
}  // namespace mirovex::testing
