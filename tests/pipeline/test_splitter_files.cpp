// How the splitter treats the files around it: the recording is only ever read,
// outputs are replaced safely, failures of open, write and close are reported.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "reference/splitter.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::testing {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link is described itself and not followed. A failing call records a
// non-fatal failure and returns a zeroed struct, so the calling test goes on.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
  return st;
}

// Gives each test its own copy of the cam25 recording in a scratch folder, so a test may chmod,
// link or rewrite it without harming the committed fixture. The bytes kept in original_ are what
// ExpectRecordingUntouched compares against.
class SplitFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_ = dir_ / "recording.h264";
    fs::copy_file(FixturePath("cam25/recording.h264"), recording_);
    original_ = ReadFileBytes(recording_);
  }

  int Split(const std::string& alaw, const std::string& video) {
    // Reset before each split so that a rate left over from an earlier split in the same test
    // cannot satisfy a later check.
    fps_ = -99;
    return SplitRecording(recording_, alaw, video, &fps_);
  }

  void ExpectRecordingUntouched() const {
    // Compares contents only; mode and modification time need StatOf. A test that writes its own
    // recording must set original_ to the same bytes, or this check fails.
    EXPECT_TRUE(ReadFileBytes(recording_) == original_) << "the recording changed";
  }

  ScratchDir dir_;
  std::string recording_;
  Bytes original_;
  int fps_ = -99;
};

// ---------------------------------------------------------------------------
// Recordings that cannot be read.

// Runs `split` in a child process that, under root, has given up its rights first
// (root reads and removes regardless of modes), and expects it to exit with `result`.
#define EXPECT_SPLIT_AS_USER(split, result)                                         \
  EXPECT_EXIT(                                                                      \
      {                                                                             \
        constexpr uid_t kNobody = 65534;                                            \
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) \
          std::_Exit(100);                                                          \
        std::_Exit(-(split));                                                       \
      },                                                                            \
      ::testing::ExitedWithCode(-(result)), "")

enum class BadRecording { kMissing, kEmptyPath, kFolder, kUnreadable, kMissingFolder };

class SplitBadRecording : public SplitFiles, public ::testing::WithParamInterface<BadRecording> {};

// Changes the child makes to the folder are visible here, so the existence checks at the end cover
// both the split in the child and the one in this process.
TEST_P(SplitBadRecording, FailsWithoutCreatingAnything) {
  std::string path;
  switch (GetParam()) {
    case BadRecording::kMissing:
      path = dir_ / "missing.h264";
      break;
    case BadRecording::kEmptyPath:
      path = "";
      break;
    case BadRecording::kFolder:
      path = dir_ / "folder.h264";
      fs::create_directory(path);
      break;
    case BadRecording::kUnreadable:
      path = recording_;
      // With no mode bits left, an ordinary user cannot open the file. The folder is opened to
      // everyone next, so the user the child switches to can reach the recording and could create
      // outputs: the refusal then comes from the file's own mode.
      fs::permissions(path, fs::perms::none);
      fs::permissions(dir_.path(), fs::perms::all);
      break;
    case BadRecording::kMissingFolder:
      path = dir_ / "nowhere/recording.h264";
      break;
  }
  const std::string alaw = dir_ / "tempG711a.pcm";
  const std::string video = dir_ / "tempH26x.h264";
  // The child hands back the result as its exit status, negated because a status cannot be
  // negative; 100 means it could not drop root. Its memory is gone when it exits, so a frame rate
  // would be lost and null is passed.
  EXPECT_SPLIT_AS_USER(SplitRecording(path, alaw, video, nullptr), kSplitCannotOpenRecording);
  int fps = -99;
  // The unreadable case is left out here because this process may be root, which could open the
  // file despite its mode.
  if (GetParam() != BadRecording::kUnreadable) {
    EXPECT_EQ(kSplitCannotOpenRecording, SplitRecording(path, alaw, video, &fps));
    // The variable started at -99, so 0 proves that the failing call wrote to it.
    EXPECT_EQ(0, fps);
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing.h264"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_FALSE(fs::exists(alaw));
  EXPECT_FALSE(fs::exists(video));
  // Compares two truth values: the folder must still be there in the kFolder case and must not
  // have appeared in the other cases.
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.h264") == (GetParam() == BadRecording::kFolder));
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitBadRecording,
                         ::testing::Values(BadRecording::kMissing, BadRecording::kEmptyPath,
                                           BadRecording::kFolder, BadRecording::kUnreadable,
                                           BadRecording::kMissingFolder),
                         [](const auto& info) {
                           switch (info.param) {
                             case BadRecording::kMissing:
                               return "Missing";
                             case BadRecording::kEmptyPath:
                               return "EmptyPath";
                             case BadRecording::kFolder:
                               return "Folder";
                             case BadRecording::kUnreadable:
                               return "Unreadable";
                             case BadRecording::kMissingFolder:
                               break;
                           }
                           return "MissingFolder";
                         });

// /proc/self/mem opens as a regular file, but reading its first page fails.
TEST_F(SplitFiles, ReadErrorPartWayIsAFailure) {
  // Calls SplitRecording directly because the fixture's Split always passes recording_.
  EXPECT_EQ(kSplitReadFailed, SplitRecording("/proc/self/mem", dir_ / "a", dir_ / "v", &fps_));
}

TEST_F(SplitFiles, ReadOnlyRecordingSplitsAndStaysUnchanged) {
  fs::permissions(recording_,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Taken after the mode was changed, so the later mode comparison sees only what the split did.
  struct stat before = StatOf(recording_);
  ASSERT_EQ(kSplitOk, Split(dir_ / "tempG711a.pcm", dir_ / "tempH26x.h264"));
  EXPECT_EQ(25, fps_);
  EXPECT_EQ(ReadFileBytes(FixturePath("cam25/video.h264")), ReadFileBytes(dir_ / "tempH26x.h264"));
  EXPECT_EQ(ReadFileBytes(FixturePath("cam25/audio.alaw")), ReadFileBytes(dir_ / "tempG711a.pcm"));
  ExpectRecordingUntouched();
  struct stat after = StatOf(recording_);
  // Both parts of the time are compared, since a rewrite within the same second would show only in
  // the nanoseconds.
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mode, after.st_mode);
}

// ---------------------------------------------------------------------------
// Outputs that must not be opened.

enum class BadOutput {
  // The order matters: BadOutputName uses these values as indexes into its name table. A new kind
  // needs a name at the same position and an entry in BadOutputCases.
  kSymlinkToFile,
  kDanglingSymlink,
  kMissingFolder,
  kFolder,
  kTheRecording,
  kHardLinkOfRecording,
  kSymlinkToRecording
};

// onVideoSide picks which of the two outputs gets the bad path; the other gets a usable one, so
// the refusal can only come from the bad side.
struct BadOutputCase {
  BadOutput kind;
  bool onVideoSide;
};

class SplitBadOutput : public SplitFiles, public ::testing::WithParamInterface<BadOutputCase> {};

TEST_P(SplitBadOutput, IsRefusedAndTouchesNothing) {
  const std::string other = dir_ / "other";
  // Known bytes in a bystander file. In the kSymlinkToFile case it is the link's target, so
  // writing through the link would change them.
  WriteFileBytes(other, Bytes{1, 2, 3});
  std::string bad = dir_ / "bad";
  switch (GetParam().kind) {
    case BadOutput::kSymlinkToFile:
      fs::create_symlink(other, bad);
      break;
    case BadOutput::kDanglingSymlink:
      // Opening through this link with permission to create would make "not-there", which is why
      // its absence is checked at the end.
      fs::create_symlink(dir_ / "not-there", bad);
      break;
    case BadOutput::kMissingFolder:
      bad = dir_ / "nowhere/out";
      break;
    case BadOutput::kFolder:
      fs::create_directory(bad);
      break;
    case BadOutput::kTheRecording:
      bad = recording_;
      break;
    case BadOutput::kHardLinkOfRecording:
      // A hard link has a different path but the same inode as the recording, so comparing path
      // strings would not reveal that writing here destroys the input.
      fs::create_hard_link(recording_, bad);
      break;
    case BadOutput::kSymlinkToRecording:
      fs::create_symlink(recording_, bad);
      break;
  }
  std::string alaw = GetParam().onVideoSide ? dir_ / "tempG711a.pcm" : bad;
  std::string video = GetParam().onVideoSide ? bad : dir_ / "tempH26x.h264";
  EXPECT_EQ(kSplitCannotOpenOutput, Split(alaw, video));
  ExpectRecordingUntouched();
  EXPECT_EQ((Bytes{1, 2, 3}), ReadFileBytes(other));
  EXPECT_FALSE(fs::exists(dir_ / "not-there"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

// Crosses the seven kinds with both sides, giving 14 cases, the A-law side first for each kind.
std::vector<BadOutputCase> BadOutputCases() {
  std::vector<BadOutputCase> cases;
  for (BadOutput kind : {BadOutput::kSymlinkToFile, BadOutput::kDanglingSymlink,
                         BadOutput::kMissingFolder, BadOutput::kFolder, BadOutput::kTheRecording,
                         BadOutput::kHardLinkOfRecording, BadOutput::kSymlinkToRecording}) {
    cases.push_back({kind, false});
    cases.push_back({kind, true});
  }
  return cases;
}

std::string BadOutputName(const ::testing::TestParamInfo<BadOutputCase>& info) {
  static const char* kNames[] = {
      "SymlinkToFile", "DanglingSymlink",     "MissingFolder",     "Folder",
      "TheRecording",  "HardLinkOfRecording", "SymlinkToRecording"};
  // For example, kFolder has the value 3 and on the video side becomes "FolderAsVideo". The side
  // must be part of the name because test names within a suite have to be unique.
  return std::string(kNames[static_cast<int>(info.param.kind)]) +
         (info.param.onVideoSide ? "AsVideo" : "AsAlaw");
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitBadOutput, ::testing::ValuesIn(BadOutputCases()),
                         BadOutputName);

// ---------------------------------------------------------------------------
// Existing outputs.

TEST_F(SplitFiles, NonEmptyOutputsAreReplacedAndEmptyOnesReused) {
  const std::string alaw = dir_ / "tempG711a.pcm";
  const std::string video = dir_ / "tempH26x.h264";
  // The first round has a filled A-law file and an empty video file, the second the reverse, so
  // both outputs go through replacement and reuse.
  for (bool emptyAlaw : {false, true}) {
    // 100000 bytes is more than the 32000 A-law bytes cam25 yields, so overwriting without
    // truncating would leave a tail and fail the comparison.
    WriteFileBytes(alaw, emptyAlaw ? Bytes{} : Bytes(100000, 0x11));
    WriteFileBytes(video, emptyAlaw ? Bytes(7, 0x22) : Bytes{});
    ino_t alawInode = StatOf(alaw).st_ino;
    ino_t videoInode = StatOf(video).st_ino;
    ASSERT_EQ(kSplitOk, Split(alaw, video));
    EXPECT_EQ(ReadFileBytes(FixturePath("cam25/audio.alaw")), ReadFileBytes(alaw));
    EXPECT_EQ(ReadFileBytes(FixturePath("cam25/video.h264")), ReadFileBytes(video));
    // An empty output is the same file afterwards; a replaced one was removed first,
    // so a hard link to the old contents keeps them.
    EXPECT_EQ(emptyAlaw ? alawInode : videoInode, StatOf(emptyAlaw ? alaw : video).st_ino);
  }
  // A second split over its own outputs gives the same files again.
  fs::create_hard_link(video, dir_ / "old-video");
  ASSERT_EQ(kSplitOk, Split(alaw, video));
  EXPECT_EQ(ReadFileBytes(FixturePath("cam25/video.h264")), ReadFileBytes(video));
  EXPECT_EQ(ReadFileBytes(FixturePath("cam25/video.h264")), ReadFileBytes(dir_ / "old-video"));
  // The hard link keeps the old inode in use, so its number cannot be given to the new video file
  // and the two must differ.
  EXPECT_NE(StatOf(video).st_ino, StatOf(dir_ / "old-video").st_ino);
  ExpectRecordingUntouched();
}

TEST_F(SplitFiles, OutputThatCannotBeRemovedFailsBeforeScanning) {
  const std::string locked = dir_ / "locked";
  fs::create_directory(locked);
  WriteFileBytes(locked + "/video", Bytes{1, 2});
  fs::permissions(dir_.path(), fs::perms::all);
  // The file itself is writable by everyone. Removing it needs write permission on its folder,
  // which the next step takes away, so removal is what fails.
  fs::permissions(locked + "/video", fs::perms::all);
  // The owner bits apply when the test runs as an ordinary user, the bits for others when root has
  // switched to another user in the child. Both allow reading and entering but not removing.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  EXPECT_SPLIT_AS_USER(SplitRecording(recording_, dir_ / "alaw", locked + "/video", nullptr),
                       kSplitRemoveFailedOrEmptyPayload);
  // Gives the owner write permission back, without which an ordinary user could not delete the
  // file inside when clearing up.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ((Bytes{1, 2}), ReadFileBytes(locked + "/video"));
  // No audio may have reached the A-law file, which shows the split gave up before producing
  // output.
  EXPECT_TRUE(ReadFileBytes(dir_ / "alaw").empty());
  ExpectRecordingUntouched();
}

// ---------------------------------------------------------------------------
// Writes that fail: a file-size limit makes write() fail with EFBIG, as a full
// disk would, whichever output reaches it first, mid-scan or at the final flush.

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ ends the process by default. Ignoring it lets the write that passes the limit return
    // an error to the splitter instead.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Lowers the soft limit and leaves the hard one alone, so the destructor can raise it again
    // without special rights.
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // The limit covers the whole process, so an object of this class should live no longer than the
  // split it is meant to disturb.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
  bool ok_ = false;
};

struct WriteFailureCase {
  std::string name;
  std::size_t recordingBytes;  // 0: the committed H.264 recording
  std::size_t frameBytes;      // video bytes after each audio block
  std::size_t audioBytes;      // A-law bytes before each frame
  rlim_t limit;
};

class SplitWriteFailure : public SplitFiles,
                          public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(SplitWriteFailure, IsReportedAsWriteFailure) {
  if (GetParam().recordingBytes > 0) {
    // A fixed seed gives the same frames on each run, so the limit is reached at the same place.
    std::mt19937 rng(7);
    RecordingBuilder builder;
    builder.AddVideoHead(25);
    // The size is tested before each round of audio and video, so the recording ends at or
    // somewhat above the requested size.
    while (builder.recording().bytes.size() < GetParam().recordingBytes) {
      builder.AddAudio(Bytes(GetParam().audioBytes, 0xD5))
          .AddVideo(SyntheticFrame(rng, GetParam().frameBytes, false));
    }
    WriteFileBytes(recording_, builder.recording().bytes);
    // Keeps the reference copy in step with the recording just written, as
    // ExpectRecordingUntouched requires.
    original_ = builder.recording().bytes;
  }
  int result;
  {
    // The inner block ends the limit before the results are checked, so it cannot hinder the files
    // and reports the test itself may write.
    FileSizeLimit limit(GetParam().limit);
    ASSERT_TRUE(limit.ok());
    result = Split(dir_ / "tempG711a.pcm", dir_ / "tempH26x.h264");
  }
  EXPECT_EQ(kSplitWriteFailed, result);
  ExpectRecordingUntouched();
}

// At 8192 both cam25 outputs are too large; at 25000 only the 32000 A-law bytes are. In the third
// case video passes 1536 KiB after about 53 rounds of 30000 bytes, roughly a quarter of the way,
// while audio stays near 66 KB. In the last, audio passes 256 KiB after about 64 rounds of 4096
// bytes out of some 500, while video stays near 50 KB.
INSTANTIATE_TEST_SUITE_P(Limits, SplitWriteFailure,
                         ::testing::Values(
                             // cam25 splits into 19570 video bytes and 32000 A-law bytes.
                             WriteFailureCase{"BothOutputsAtClose", 0, 0, 0, 8192},
                             WriteFailureCase{"AlawOutputOnlyAtClose", 0, 0, 0, 25000},
                             WriteFailureCase{"VideoOutputMidScan", 6 << 20, 30000, 320,
                                              1536 << 10},
                             WriteFailureCase{"AlawOutputMidScan", 2 << 20, 100, 4096, 256 << 10}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Progress.

TEST_F(SplitFiles, ReportsProgressNowAndThenUpToTheWholeSize) {
  std::mt19937 rng(3);
  RecordingBuilder builder;
  builder.AddVideoHead(25);
  // The odd 12345 bytes keep the minimum size off a round number of mebibytes. About 130 rounds
  // are built, far more than the 12 progress calls allowed below, so reporting once per frame
  // would fail.
  while (builder.recording().bytes.size() < (5 << 20) + 12345) {
    builder.AddAudio(Bytes(320, 0xD5)).AddVideo(SyntheticFrame(rng, 40000, false));
  }
  WriteFileBytes(recording_, builder.recording().bytes);
  const std::uint64_t size = builder.recording().bytes.size();

  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  int fps = 0;
  ASSERT_EQ(kSplitOk, SplitRecording(recording_, dir_ / "a", dir_ / "v", &fps,
                                     [&](std::uint64_t done, std::uint64_t total) {
                                       calls.emplace_back(done, total);
                                     }));
  // Stops the test here if there are too few calls, because front() and back() on an empty vector
  // are undefined.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_LE(calls.size(), 12u);
  EXPECT_EQ(0u, calls.front().first);
  EXPECT_EQ(size, calls.back().first);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(size, calls[i].second);
    if (i > 0) {
      // Equal neighbours are accepted, so the position may be reported twice but must not go back.
      EXPECT_LE(calls[i - 1].first, calls[i].first);
    }
  }
  // Checks the outputs against what the builder recorded, so passing a progress callback must not
  // alter the split itself.
  EXPECT_EQ(builder.recording().expectedVideo, ReadFileBytes(dir_ / "v"));
  EXPECT_EQ(builder.recording().expectedAlaw, ReadFileBytes(dir_ / "a"));
}

}  // namespace
}  // namespace mirovex::testing
