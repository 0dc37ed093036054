/*
 * Covers the finer rules of the conversion job: how it names its temp video and AAC files, how
 * progress reaches the window, and which folder the AAC file goes to. The naming tests run the
 * whole job with fake stages and look at the paths those stages were given, then at the files left
 * after the clean-up. The folder tests call the folder functions directly, with environment
 * variables and working folders that are replaced for the length of a scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_job_stages.h"

namespace fs = std::filesystem;
using namespace mirovex::testing;

namespace {

// ---------------------------------------------------------------------------
// The video temp name takes the extension of the recording's file name only.

struct ExtensionCase {
  std::string recording;
  // Keeps its dot even without an extension: "cam" gives "./tempH26x.".
  std::string videoTemp;
};

class VideoTempName : public ::testing::TestWithParam<ExtensionCase> {};

// Both stages must get the same name, since the muxer reads what the splitter wrote. The extension
// starts after the last dot of the last path component and keeps its case, so "/rec/cam.2019.h264"
// gives "h264", while the dot in "/rec.d/cam" does not count.
TEST_P(VideoTempName, SplitterAndMuxerGetIt) {
  JobTest job(Texts::kNoLanguageFile);
  job.window.fields[IDC_VIDEO_PATH] = GetParam().recording;
  job.window.fields[IDC_OUT_PATH] = "out";
  job.Run();
  ASSERT_EQ(job.stages.splitCalls.size(), 1u);
  EXPECT_EQ(job.stages.splitCalls[0].videoOut, GetParam().videoTemp);
  ASSERT_EQ(job.stages.muxCalls.size(), 1u);
  EXPECT_EQ(job.stages.muxCalls[0].videoPath, GetParam().videoTemp);
  // The clean-up has to use the derived name too; a fixed ".h264" would leave the other temp files
  // behind.
  EXPECT_EQ(job.Files(), std::set<std::string>{"out/video.mp4"});
}

INSTANTIATE_TEST_SUITE_P(Extensions, VideoTempName,
                         ::testing::Values(ExtensionCase{"cam01.h265", "./tempH26x.h265"},
                                           ExtensionCase{"cam.H264", "./tempH26x.H264"},
                                           ExtensionCase{"/rec/cam.2019.h264", "./tempH26x.h264"},
                                           ExtensionCase{"cam.", "./tempH26x."},
                                           ExtensionCase{"cam", "./tempH26x."},
                                           ExtensionCase{"/rec.d/cam", "./tempH26x."},
                                           ExtensionCase{"/rec.d/", "./tempH26x."},
                                           ExtensionCase{"/rec.d/.h264", "./tempH26x.h264"},
                                           ExtensionCase{"/rec/видео.мкв", "./tempH26x.мкв"}));

TEST(VideoTempNameCleanUp, DottedFolderNeverLeadsTheCleanUpOutOfTheWorkingFolder) {
  JobTest job(Texts::kNoLanguageFile);
  // Taken over the whole path, the extension of "rec.d/cam" would be "d/cam", and
  // the clean-up would delete this file.
  WriteTextFile("tempH26x.d/cam", "someone's file");
  job.window.fields[IDC_VIDEO_PATH] = "rec.d/cam";
  job.window.fields[IDC_OUT_PATH] = "out";
  job.Run();
  EXPECT_EQ(job.stages.splitCalls.at(0).videoOut, "./tempH26x.");
  // The file in the dotted folder must survive next to the finished MP4.
  EXPECT_EQ(job.Files(), (std::set<std::string>{"out/video.mp4", "tempH26x.d/cam"}));
}

// ---------------------------------------------------------------------------
// The AAC file's name.

TEST(AacName, UsesTheStartTimeReadBeforeTheSplitHoweverLongItTakes) {
  JobTest job(Texts::kNoLanguageFile);
  // Moves the fake clock on by 10859 seconds during the split, so a name built from a later
  // reading would show a different time.
  job.stages.duringSplit = [&job] { job.clock += 3 * 3600 + 59; };
  job.window.fields[IDC_VIDEO_PATH] = "rec.h264";
  job.window.fields[IDC_OUT_PATH] = "out";
  job.Run();
  ASSERT_EQ(job.stages.encodeCalls.size(), 1u);
  EXPECT_EQ(job.stages.encodeCalls[0].aacPath, job.AacPath());
  // A second reading could fall into another second and give another name.
  EXPECT_EQ(std::count(job.log.begin(), job.log.end(), "clock"), 1);
}

TEST(AacName, FollowsTheLocalTimeZone) {
  JobTest job(Texts::kNoLanguageFile);
  // POSIX reverses the sign: the number is what must be added to local time to reach UTC. So
  // 05:06:07 UTC becomes 08:06:07 in the expected name.
  ScopedEnv tz("TZ", "UTC-3");  // three hours east of UTC
  job.window.fields[IDC_VIDEO_PATH] = "rec.h264";
  job.window.fields[IDC_OUT_PATH] = "out";
  job.Run();
  ASSERT_EQ(job.stages.encodeCalls.size(), 1u);
  const std::string aacPath = job.stages.encodeCalls[0].aacPath;
  EXPECT_EQ(fs::path(aacPath).filename(), "2019-03-04-08-06-07.acc");
}

TEST(AacName, IsJustTheExtensionWhenTheTimeCannotBeFormatted) {
  JobTest job(Texts::kNoLanguageFile);
  // With a 64-bit time_t this lies billions of years ahead, and such a year does not fit the int
  // in std::tm. The conversion to local time fails, and the job must go on with an empty time
  // part.
  job.clock = std::numeric_limits<std::time_t>::max();
  job.window.fields[IDC_VIDEO_PATH] = "rec.h264";
  job.window.fields[IDC_OUT_PATH] = "out";
  job.Run();
  ASSERT_EQ(job.stages.encodeCalls.size(), 1u);
  EXPECT_EQ(fs::path(job.stages.encodeCalls[0].aacPath).filename(), ".acc");
  // The bare ".acc" file is cleaned up like one with a full name.
  EXPECT_EQ(job.Files(), std::set<std::string>{"out/video.mp4"});
}

// ---------------------------------------------------------------------------

TEST(JobProgress, EachStagesProgressReachesTheWindowInOrder) {
  JobTest job(Texts::kNoLanguageFile);
  job.window.fields[IDC_VIDEO_PATH] = "rec.h264";
  job.window.fields[IDC_OUT_PATH] = "out";
  job.Run();
  using Step = std::pair<std::uint64_t, std::uint64_t>;
  // One report from each stage, in the order split, encode, mux; a callback that was not passed on
  // would leave a gap.
  EXPECT_EQ(job.window.progress, (std::vector<Step>{{1, 10}, {2, 20}, {3, 30}}));
}

// ---------------------------------------------------------------------------
// Where the AAC file goes.

TEST(ProgramFolderTest, IsTheExecutablesFolderWhenItCanBeWritten) {
  const std::string folder = ExecutableFolder();
  // Must stop the test here, because front() and back() are undefined on an empty string.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_NE(folder.back(), '/');
  EXPECT_TRUE(fs::is_directory(folder));
  // Compares the identity of the files rather than their path text, so it holds even if the folder
  // is reached through a link.
  EXPECT_TRUE(fs::equivalent(fs::path(folder) / fs::read_symlink("/proc/self/exe").filename(),
                             "/proc/self/exe"));
  // Holds as long as the folder of the test program can be written to; otherwise the fallback
  // below would apply.
  EXPECT_EQ(ProgramFolder(), folder);
}

TEST(ProgramFolderTest, FallsBackToTheXdgCacheFolderAndCreatesIt) {
  ScopedWorkDir dir;
  // The trailing slash must not be doubled in the result, and neither "xdg" nor "cache" exists
  // yet, so the whole chain of folders has to be created.
  ScopedEnv xdg("XDG_CACHE_HOME", dir.root() + "/xdg/cache/");
  const std::string folder = WritableProgramFolder(dir.root() + "/missing");
  EXPECT_EQ(folder, dir.root() + "/xdg/cache/mirovex");
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(ProgramFolderTest, FallsBackToTheHomeCacheWithoutAnAbsoluteXdgCacheHome) {
  // An unset, an empty and a relative value are all passed over in favour of HOME. Each round gets
  // its own working folder, so a folder created in one cannot satisfy the checks of the next.
  for (std::optional<std::string> xdg :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/cache")}) {
    ScopedWorkDir dir;
    ScopedEnv xdgEnv("XDG_CACHE_HOME", xdg);
    ScopedEnv home("HOME", dir.root() + "/home");
    const std::string folder = WritableProgramFolder(dir.root() + "/missing");
    EXPECT_EQ(folder, dir.root() + "/home/.cache/mirovex");
    EXPECT_TRUE(fs::is_directory(folder));
    // A relative value must not even be tried, as that would create the folder below the current
    // one.
    EXPECT_FALSE(fs::exists("relative"));
  }
}

TEST(ProgramFolderTest, AFileIsNoFolder) {
  ScopedWorkDir dir;
  ScopedEnv xdg("XDG_CACHE_HOME", dir.root() + "/cache");
  WriteTextFile("plain", "x");
  // The path exists but is a plain file, so existence alone is not enough. An existing writable
  // folder, on the next line, is returned as it is, with no subfolder added.
  EXPECT_EQ(WritableProgramFolder(dir.root() + "/plain"), dir.root() + "/cache/mirovex");
  EXPECT_EQ(WritableProgramFolder(dir.root()), dir.root());
}

}  // namespace
