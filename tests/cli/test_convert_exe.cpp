// The built mirovex-convert on the committed fixtures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_test_util.h"

namespace mirovex::clitest {
namespace {

// An empty dir means the fixtures are not there, which SetUp turns into a skipped test.
struct Fixture {
  std::string dir;
  std::string extension;  // of recording.* and video.*
};

std::vector<Fixture> Fixtures() {
  return {{FixtureDir("cam25"), "h264"}, {FixtureDir("cam15"), "h265"}};
}

std::string RecordingOf(const Fixture& f) {
  return f.dir + "/recording." + f.extension;
}

// The codec names of an MP4's streams, by ffprobe.
std::string StreamCodecs(const std::string& mp4) {
  // This prints one codec name per line in stream order, and 2>&1 puts ffprobe's complaints into
  // the compared text, so they show in a failure. The path stands in single quotes and must not
  // hold one itself.
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + mp4 + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

// Every run happens in an empty working folder with its own $TMPDIR, both
// checked to be empty afterwards.
class ConvertExeTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns before setup_ is filled, and the test body is then not run.
  void SetUp() override {
    for (const auto& f : Fixtures())
      if (f.dir.empty()) GTEST_SKIP() << "fixtures not present";
    setup_ = {root_.MakeFolder("cwd"), root_.MakeFolder("tmp")};
    in_ = root_.MakeFolder("in");
    out_ = root_.MakeFolder("out");
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too. The working folder is then still unnamed and there
    // is nothing to check.
    if (setup_.workingDir.empty()) return;
    EXPECT_EQ(ListFolder(setup_.workingDir), std::vector<std::string>{});
    EXPECT_EQ(ListFolder(setup_.tmpDir), std::vector<std::string>{});
  }
  ExeRun Run(const std::vector<std::string>& args) { return RunConvertExe(args, setup_); }

  ScratchDir root_;
  ExeSetup setup_;
  std::string in_, out_;
};

// A folder is searched with its subfolders and its recordings known by content; the
// rest is named as left out, which refuses nothing.
TEST_F(ConvertExeTest, ConvertsAFolderByContentAndNamesWhatItLeavesOut) {
  const auto fixtures = Fixtures();
  CopyFile(RecordingOf(fixtures[0]), in_ + "/a.h264");
  mkdir((in_ + "/ch2").c_str(), 0755);
  // The names mislead on purpose of the check: B.dat holds real H.265 video, while bad.h264 below
  // holds only sound.
  CopyFile(RecordingOf(fixtures[1]), in_ + "/ch2/B.dat");
  CopyFile(fixtures[0].dir + "/audio.alaw", in_ + "/bad.h264");  // no video head in it
  WriteText(in_ + "/notes.txt", "not taken");

  const ExeRun run = Run({"-j", "2", "-o", out_, in_});
  EXPECT_EQ(run.status, 0) << run.err;
  // The folder's subfolders are kept below -o.
  EXPECT_EQ(ListFolder(out_), (std::vector<std::string>{"a.mp4", "ch2"}));
  // Video comes first, then the sound as AAC. For H.265 ffprobe says hevc.
  EXPECT_EQ(StreamCodecs(out_ + "/a.mp4"), "h264\naac\n");
  EXPECT_EQ(StreamCodecs(out_ + "/ch2/B.mp4"), "hevc\naac\n");
  for (const std::string& line :
       {in_ + "/bad.h264: left out: not a recording", in_ + "/notes.txt: left out: not a recording",
        std::string("converted 2, failed 0, skipped 2")})
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
  EXPECT_EQ(run.out, "") << "standard output is not used";

  // Named, a file without a video head fails.
  const ExeRun named = Run({"-o", out_, in_ + "/bad.h264"});
  // The same file met in the folder search above was counted as skipped and left the status at 0.
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find(in_ + "/bad.h264: not a recording: no video head found"),
            std::string::npos)
      << named.err;
}

// --still: the picture shown at each time, as a PNG named after the recording and the
// time; an existing one is kept unless -y.
TEST_F(ConvertExeTest, StillsArePngsNamedAfterTheRecordingAndTheTime) {
  const std::string recording = in_ + "/ch01.h264";
  CopyFile(RecordingOf(Fixtures()[0]), recording);
  ExeRun run = Run({"--still", "0:01", "--still", "2.5", "-o", out_, recording});
  EXPECT_EQ(run.status, 0) << run.err;
  // Colons become dashes and the milliseconds are written out: 0:01 gives 0-01.000 and 2.5 gives
  // 0-02.500.
  EXPECT_EQ(ListFolder(out_), (std::vector<std::string>{"ch01 0-01.000.png", "ch01 0-02.500.png"}));
  // A PNG starts with the byte 0x89 and then these three letters, hence the offset of 1.
  EXPECT_EQ(ReadText(out_ + "/ch01 0-01.000.png").substr(1, 3), "PNG");
  // Equal files would mean that the time asked for had no effect.
  EXPECT_NE(ReadText(out_ + "/ch01 0-01.000.png"), ReadText(out_ + "/ch01 0-02.500.png"));

  // 1 is the same time as the earlier 0:01, so it leads to the same name. An existing still fails
  // the run with 1, unlike an existing MP4, which is skipped with 0.
  run = Run({"--still", "1", "-o", out_, recording});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  EXPECT_EQ(Run({"-y", "-q", "--still", "1", "-o", out_, recording}).status, 0);

  // Beside the recording without -o, and one file named by -o.
  EXPECT_EQ(Run({"-q", "--still", "0", recording}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(in_ + "/ch01 0-00.000.png"));
  EXPECT_EQ(Run({"-q", "--still", "0", "-o", out_ + "/first.png", recording}).status, 0);
  // Both files show the picture at 0, so they match byte for byte, whichever way the name was
  // chosen.
  EXPECT_EQ(ReadText(out_ + "/first.png"), ReadText(in_ + "/ch01 0-00.000.png"));
}

TEST_F(ConvertExeTest, RefusesToOverwriteUnlessAsked) {
  const std::string recording = in_ + "/cam01.h264";
  CopyFile(RecordingOf(Fixtures()[0]), recording);
  ASSERT_EQ(Run({"-q", "-o", out_, recording}).status, 0);
  // Taken from a conversion into another folder, this is what the -y run further down must
  // reproduce.
  const std::string fresh = ReadText(out_ + "/cam01.mp4");
  WriteText(in_ + "/cam01.mp4", "old");

  ExeRun run = Run({recording});
  EXPECT_EQ(run.status, 0) << "skipped, not failed";
  EXPECT_EQ(ReadText(in_ + "/cam01.mp4"), "old");
  EXPECT_NE(run.err.find("exists; not replaced"), std::string::npos) << run.err;

  run = Run({"-y", recording});
  EXPECT_EQ(run.status, 0) << run.err;
  // Comparing inside EXPECT_TRUE keeps the bytes of both MP4s out of a failure message.
  EXPECT_TRUE(ReadText(in_ + "/cam01.mp4") == fresh);
  // The replacement must leave no extra file beside the recording, such as a temporary one.
  EXPECT_EQ(ListFolder(in_), (std::vector<std::string>{"cam01.h264", "cam01.mp4"}));
}

TEST_F(ConvertExeTest, OutputPathEndingInMp4NamesTheFile) {
  const ExeRun run = Run({"-o", out_ + "/Evening.mp4", RecordingOf(Fixtures()[1])});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListFolder(out_), std::vector<std::string>{"Evening.mp4"});
}

TEST_F(ConvertExeTest, ExtractGivesTheExpectedIntermediates) {
  for (const auto& f : Fixtures()) {
    SCOPED_TRACE(f.dir);
    // A folder per fixture, as the listing below must hold one set of three files and no more.
    const std::string folder = root_.MakeFolder("x-" + f.extension);
    const ExeRun run = Run({"--extract", folder, RecordingOf(f)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"recording.aac", "recording.alaw",
                                                            "recording." + f.extension}));
    EXPECT_TRUE(ReadText(folder + "/recording." + f.extension) ==
                ReadText(f.dir + "/video." + f.extension));
    EXPECT_TRUE(ReadText(folder + "/recording.alaw") == ReadText(f.dir + "/audio.alaw"));
    const std::string aac = ReadText(folder + "/recording.aac");
    // An ADTS header takes at least 7 bytes, so a larger file holds more than a bare header.
    ASSERT_GT(aac.size(), 7u);
    EXPECT_EQ(static_cast<unsigned char>(aac[0]), 0xFF);  // ADTS sync word
    // The sync word is 12 bits long: the whole first byte and the upper half of this one. The mask
    // drops the lower half, which carries other fields.
    EXPECT_EQ(static_cast<unsigned char>(aac[1]) & 0xF0, 0xF0);
  }
}

// The copies share one modification time, so their MP4s share the creation time.
TEST_F(ConvertExeTest, ParallelConversionsOfOneRecordingGiveIdenticalFiles) {
  const std::string recording = RecordingOf(Fixtures()[0]);
  const auto when = std::filesystem::last_write_time(recording);
  for (int i = 0; i < 4; ++i) {
    const std::string copy = in_ + "/copy" + std::to_string(i) + ".h264";
    CopyFile(recording, copy);
    // Writing a copy gives it a new modification time, so it is set back after the copying, not
    // before.
    std::filesystem::last_write_time(copy, when);
  }
  const ExeRun run = Run({"-j", "2", "-o", out_, in_});
  ASSERT_EQ(run.status, 0) << run.err;
  // The reference comes from a run with one job, so a difference points at the parallel work.
  const std::string single = root_.MakeFolder("single");
  ASSERT_EQ(Run({"-j", "1", "-o", single, in_ + "/copy0.h264"}).status, 0);
  const std::string reference = ReadText(single + "/copy0.mp4");
  // Otherwise four empty outputs would match an empty reference and the test would pass.
  ASSERT_FALSE(reference.empty());
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(ReadText(out_ + "/copy" + std::to_string(i) + ".mp4") == reference) << i;
}

TEST_F(ConvertExeTest, VerboseLinesGoToStandardErrorWithTheRecordingsName) {
  const std::string recording = RecordingOf(Fixtures()[0]);
  const ExeRun run = Run({"-v", "-o", out_, recording});
  EXPECT_EQ(run.status, 0) << run.err;
  // Even with -v, standard output stays empty for whoever reads it.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(recording + ": converted to "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace mirovex::clitest
