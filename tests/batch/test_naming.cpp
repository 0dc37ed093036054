// What outputs are called, and how a conversion already made is known.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batch/naming.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::batch {
namespace {

using mirovex::testing::ScratchDir;
using mirovex::testing::WriteText;

// Times in microseconds; nullopt leaves that end open.
core::TimeRange Range(std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
  return {from, to};
}

TEST(NamingTest, NamesSayWhatTheFileHolds) {
  struct Case {
    std::vector<std::string> recordings;
    core::TimeRange range;
    std::string stem;
  };
  const std::string rec = "usb/CH02/ch02_20240313_084914.h264";
  // 12'250'000 microseconds is written 0-12.250, minutes then seconds, and a full hour adds a
  // field: 1-00-00.000. An open start is written as 0-00.000, but an open end leaves nothing after
  // the dash. Several recordings give the first and last name only, without folders, so
  // ch01_090000 does not appear.
  const std::vector<Case> cases = {
      {{rec}, {}, "ch02_20240313_084914"},
      {{rec}, Range(12'250'000, 15'083'000), "ch02_20240313_084914 0-12.250\u20130-15.083"},
      {{rec}, Range(12'250'000, std::nullopt), "ch02_20240313_084914 0-12.250\u2013"},
      {{rec}, Range(std::nullopt, 3'600'000'000), "ch02_20240313_084914 0-00.000\u20131-00-00.000"},
      // Milliseconds as shown: 0.0005 s rounds to the millisecond a time field shows.
      {{rec}, Range(61'000'500, 62'000'000), "ch02_20240313_084914 1-01.001\u20131-02.000"},
      {{"a/ch01_080000.h264", "a/ch01_090000.h264", "b/ch01_100000.dat"},
       {},
       "ch01_080000\u2013ch01_100000"},
      {{"a.h264", "b.h264"}, Range(60'000'000, 120'000'000), "a\u2013b 1-00.000\u20132-00.000"},
      {{"noext"}, {}, "noext"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mp4StemFor(c.recordings, c.range), c.stem) << c.recordings.front();
    EXPECT_EQ(Mp4NameFor(c.recordings, c.range), c.stem + ".mp4");
  }
}

// The mark holds only while the recordings, the part and the MP4 are what they were.
TEST(NamingTest, AConversionIsKnownByItsMarkUntilAnythingChanges) {
  ScratchDir dir;
  // Tries an attribute on the scratch folder first, since some file systems keep none. Only
  // ENOTSUP skips the test; after any other error it goes on.
  if (setxattr(dir.path().c_str(), "user.mirovex.probe", "1", 1, 0) != 0 && errno == ENOTSUP)
    GTEST_SKIP() << "no extended attributes here";
  const std::string a = dir / "a.h264", b = dir / "b.h264", mp4 = dir / "a.mp4";
  WriteText(a, "A");
  WriteText(b, "B");
  WriteText(mp4, "mp4");
  EXPECT_FALSE(IsOutputOf(mp4, {a}, {})) << "an unmarked file is no conversion";
  MarkOutputOf(mp4, {a}, {});
  EXPECT_TRUE(IsOutputOf(mp4, {a}, {}));
  EXPECT_FALSE(IsOutputOf(mp4, {b}, {}));
  EXPECT_FALSE(IsOutputOf(mp4, {a, b}, {}));
  // The same recording, but a part of it is not what the mark was made for.
  EXPECT_FALSE(IsOutputOf(mp4, {a}, Range(0, 1'000'000)));

  MarkOutputOf(mp4, {a, b}, Range(0, 1'000'000));
  EXPECT_TRUE(IsOutputOf(mp4, {a, b}, Range(0, 1'000'000)));
  EXPECT_FALSE(IsOutputOf(mp4, {b, a}, Range(0, 1'000'000))) << "another order is another join";

  MarkOutputOf(mp4, {a}, {});
  // The text of a.h264 stays the same, so only its time can give the change away. A hundred
  // seconds ahead is sure to differ from the time the file was written.
  const timespec later[2] = {{time(nullptr) + 100, 0}, {time(nullptr) + 100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), later, 0), 0);
  EXPECT_FALSE(IsOutputOf(mp4, {a}, {})) << "the recording changed since";

  // Marked afresh with the recording's new time, so that the next mismatch can come only from the
  // MP4.
  MarkOutputOf(mp4, {a}, {});
  WriteText(mp4, "mp4, written again in place");
  EXPECT_FALSE(IsOutputOf(mp4, {a}, {})) << "the MP4 changed since";
  // A missing MP4 is answered with false, like an unmarked one.
  EXPECT_FALSE(IsOutputOf(dir / "missing.mp4", {a}, {}));
}

}  // namespace
}  // namespace mirovex::batch
