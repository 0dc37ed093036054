// Partial-file names: what a writer makes is what the sweep recognises, and the
// sweep removes only files of writers that are gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/output_file.h"
#include "core/files/partial_files.h"
#include "support/scratch_dir.h"

namespace mirovex::core {
namespace {

using mirovex::testing::ScratchDir;

std::string MakePartial(const std::string& finalPath) {
  std::string name = PartialName(finalPath);
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  EXPECT_GE(fd, 0) << name;
  close(fd);
  return name;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

TEST(PartialFilesTest, AWritersFileIsHiddenBesideItsTargetAndRecognised) {
  ScratchDir dir;
  const std::string partial = MakePartial(dir / "cam01.mp4");
  const std::string name = std::filesystem::path(partial).filename();
  EXPECT_EQ(std::filesystem::path(partial).parent_path(), dir.path());
  EXPECT_EQ(name.rfind(".mirovex.part-" + BootTag() + "-" + std::to_string(getpid()) + "-", 0), 0u)
      << name;
  EXPECT_TRUE(IsPartialName(name));
  EXPECT_EQ(BootTag().size(), 8u);
  // Without a folder the name stays in the working folder.
  EXPECT_EQ(PartialName("a.mp4").rfind(".mirovex.part-", 0), 0u);
  // Its writer (this process) is alive: the sweep keeps it.
  EXPECT_EQ(RemoveStalePartials(dir.path()), 0);
  EXPECT_TRUE(Exists(partial));
}

// A recorder's file name may use nearly all of NAME_MAX; the hidden name must not
// depend on it, or the MP4 of such a recording could never be written.
TEST(PartialFilesTest, ALongestFinalNameStillGetsItsHiddenFileAndIsPlaced) {
  ScratchDir dir;
  for (const std::size_t length : {std::size_t{5}, std::size_t{240}, std::size_t{255}}) {
    const std::string finalName = std::string(length - 4, 'r') + ".mp4";
    const std::string partialName = std::filesystem::path(PartialName(dir / finalName)).filename();
    EXPECT_LE(partialName.size(), kPartialNameMax) << partialName;
    auto hidden = HiddenFile::Create(dir.path(), finalName);
    ASSERT_TRUE(hidden.has_value()) << length;
    EXPECT_TRUE(IsPartialName(std::filesystem::path(hidden->path()).filename().string()));
    EXPECT_TRUE(hidden->Place(dir / finalName, false)) << length;
    EXPECT_TRUE(Exists(dir / finalName)) << length;
  }
}

TEST(PartialFilesTest, OnlyTheExactFormCounts) {
  const std::string boot = BootTag();
  for (const std::string& name : std::vector<std::string>{".a.mp4.part-" + boot + "-12-abcdef",
                                                          ".x.part-y.part-0123abcd-1-ZZZZZZ",
                                                          ".a\nb.mp4.part-ffffffff-99999-a1b2c3"})
    EXPECT_TRUE(IsPartialName(name)) << name;
  for (const std::string& name :
       std::vector<std::string>{"a.mp4.part-" + boot + "-12-abcdef",    // not hidden
                                ".a.mp4.part-" + boot + "-12-abcde",    // unique part too short
                                ".a.mp4.part-" + boot + "-12-abcdefg",  // too long
                                ".a.mp4.part-" + boot + "--abcdef",     // no pid
                                ".a.mp4.part-" + boot + "-0-abcdef",    // pid 0
                                ".a.mp4.part-" + boot + "-1x-abcdef",   // pid not a number
                                ".a.mp4.part-0123abcg-12-abcdef",       // boot tag not hex
                                ".a.mp4.part-0123abc-12-abcdef",        // boot tag short
                                ".a.mp4.part-" + boot + "-12-abc/ef",   // not a plain name
                                ".part-" + boot + "-12-abcdef",         // nothing it stands for
                                ".a.mp4"})
    EXPECT_FALSE(IsPartialName(name)) << name;
}

// Only a file of this boot whose writer's process is gone is provably dead. One of
// another boot may be another machine's, writing into a shared folder right now: it is
// left, and counted once it is old.
TEST(PartialFilesTest, TheSweepRemovesProvablyDeadWritersFilesOnlyAndOnlyFiles) {
  ScratchDir dir;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string otherBoot = BootTag() == "00000000" ? "11111111" : "00000000";
  const std::string dead = ".a.mp4.part-" + BootTag() + "-" + std::to_string(child) + "-abcdef";
  const std::string foreignFresh =
      ".mirovex.part-" + otherBoot + "-" + std::to_string(child) + "-abcdef";
  const std::string foreignOld =
      ".mirovex.part-" + otherBoot + "-" + std::to_string(getpid()) + "-ghijkl";
  const std::string deadFolder =
      ".c.mp4.part-" + BootTag() + "-" + std::to_string(child) + "-qqqqqq";
  std::ofstream(dir / dead) << "x";
  std::ofstream(dir / foreignFresh) << "x";
  std::ofstream(dir / foreignOld) << "x";
  const timespec threeDaysAgo[2] = {{time(nullptr) - 3 * 86400, 0}, {time(nullptr) - 3 * 86400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / foreignOld).c_str(), threeDaysAgo, 0), 0);
  dir.MakeFolder(deadFolder);
  const std::string alive = MakePartial(dir / "d.mp4");

  const PartialSweep sweep = SweepPartials(dir.path());
  EXPECT_EQ(sweep.removed, 1);
  EXPECT_EQ(sweep.oldForeign, 1);
  EXPECT_GE(sweep.oldestForeignAgeSeconds, 3 * 86400 - 5);
  EXPECT_LE(sweep.oldestForeignAgeSeconds, 3 * 86400 + 60);
  EXPECT_FALSE(Exists(dir / dead));
  for (const std::string& kept : {dir / foreignFresh, dir / foreignOld, dir / deadFolder, alive})
    EXPECT_TRUE(Exists(kept)) << kept;
  EXPECT_EQ(RemoveStalePartials(dir / "missing"), 0);
}

}  // namespace
}  // namespace mirovex::core
