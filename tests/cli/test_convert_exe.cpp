// The built mirovex-convert on the committed fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli_test_util.h"

namespace mirovex::clitest {
namespace {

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
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + mp4 + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

// Each packet of an MP4 (stream, times, size, flags, data hash), in file order per stream.
std::string Packets(const std::string& mp4) {
  const std::string command =
      "ffprobe -v error -show_packets -show_data_hash md5 -show_entries "
      "packet=stream_index,pts,dts,size,flags,data_hash -of csv=p=0 '" +
      mp4 + "' 2>&1 | sort -s -t, -k1,1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

// Every run happens in an empty working folder with its own $TMPDIR, both
// checked to be empty afterwards.
class ConvertExeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : Fixtures())
      if (f.dir.empty()) GTEST_SKIP() << "fixtures not present";
    setup_ = {root_.MakeFolder("cwd"), root_.MakeFolder("tmp")};
    in_ = root_.MakeFolder("in");
    out_ = root_.MakeFolder("out");
  }
  void TearDown() override {
    if (setup_.workingDir.empty()) return;
    EXPECT_EQ(ListFolder(setup_.workingDir), std::vector<std::string>{});
    EXPECT_EQ(ListFolder(setup_.tmpDir), std::vector<std::string>{});
  }
  ExeRun Run(const std::vector<std::string>& args) { return RunConvertExe(args, setup_); }

  ScratchDir root_;
  ExeSetup setup_;
  std::string in_, out_;
};

TEST_F(ConvertExeTest, ConvertsAFolderAndReportsTheBadRecording) {
  const auto fixtures = Fixtures();
  CopyFile(RecordingOf(fixtures[0]), in_ + "/a.h264");
  CopyFile(RecordingOf(fixtures[1]), in_ + "/B.H265");
  CopyFile(fixtures[0].dir + "/audio.alaw", in_ + "/bad.h264");  // no video head in it
  WriteText(in_ + "/notes.txt", "not taken");

  const ExeRun run = Run({"-j", "2", "-o", out_, in_});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(ListFolder(out_), (std::vector<std::string>{"B.mp4", "a.mp4"}));
  EXPECT_EQ(StreamCodecs(out_ + "/a.mp4"), "h264\naac\n");
  EXPECT_EQ(StreamCodecs(out_ + "/B.mp4"), "hevc\naac\n");
  EXPECT_NE(run.err.find(in_ + "/bad.h264: not a recording: no video head found"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("converted 2, failed 1, skipped 0"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "") << "standard output is not used";
}

TEST_F(ConvertExeTest, RefusesToOverwriteUnlessAsked) {
  const std::string recording = in_ + "/cam01.h264";
  CopyFile(RecordingOf(Fixtures()[0]), recording);
  ASSERT_EQ(Run({"-q", "-o", out_, recording}).status, 0);
  const std::string fresh = Packets(out_ + "/cam01.mp4");
  WriteText(in_ + "/cam01.mp4", "old");

  ExeRun run = Run({recording});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadText(in_ + "/cam01.mp4"), "old");
  EXPECT_NE(run.err.find("exists; not replaced"), std::string::npos) << run.err;

  run = Run({"-y", recording});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Packets(in_ + "/cam01.mp4") == fresh);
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
    const std::string folder = root_.MakeFolder("x-" + f.extension);
    const ExeRun run = Run({"--extract", folder, RecordingOf(f)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"recording.aac", "recording.alaw",
                                                            "recording." + f.extension}));
    EXPECT_TRUE(ReadText(folder + "/recording." + f.extension) ==
                ReadText(f.dir + "/video." + f.extension));
    EXPECT_TRUE(ReadText(folder + "/recording.alaw") == ReadText(f.dir + "/audio.alaw"));
    const std::string aac = ReadText(folder + "/recording.aac");
    ASSERT_GT(aac.size(), 7u);
    EXPECT_EQ(static_cast<unsigned char>(aac[0]), 0xFF);  // ADTS sync word
    EXPECT_EQ(static_cast<unsigned char>(aac[1]) & 0xF0, 0xF0);
  }
}

// The chunks of sound and pictures may be laid out differently from run to run (the
// sound is encoded on its own thread); what they hold may not.
TEST_F(ConvertExeTest, ParallelConversionsOfOneRecordingGiveTheSamePackets) {
  const std::string recording = RecordingOf(Fixtures()[0]);
  for (int i = 0; i < 4; ++i) CopyFile(recording, in_ + "/copy" + std::to_string(i) + ".h264");
  const ExeRun run = Run({"-j", "2", "-o", out_, in_});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string single = root_.MakeFolder("single");
  ASSERT_EQ(Run({"-j", "1", "-o", single, in_ + "/copy0.h264"}).status, 0);
  const std::string reference = Packets(single + "/copy0.mp4");
  ASSERT_NE(reference.find("\n"), std::string::npos) << reference;
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(Packets(out_ + "/copy" + std::to_string(i) + ".mp4") == reference) << i;
}

TEST_F(ConvertExeTest, VerboseLinesGoToStandardErrorWithTheRecordingsName) {
  const std::string recording = RecordingOf(Fixtures()[0]);
  const ExeRun run = Run({"-v", "-o", out_, recording});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(recording + ": converted to "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace mirovex::clitest
