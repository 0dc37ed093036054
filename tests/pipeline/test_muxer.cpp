// End-to-end checks of the MP4 muxer. The files it writes are judged by ffprobe and
// ffmpeg (independent readers), never by the muxer's own code.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/aac_test_util.h"
#include "reference/aac_encoder.h"
#include "reference/mp4_muxer.h"
#include "reference/mux_rules.h"
#include "support/test_files.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

namespace fs = std::filesystem;
using mirovex::testing::FilesIn;
using mirovex::testing::FixturePath;
using mirovex::testing::ReadText;
using mirovex::testing::ScratchDir;
using mirovex::testing::WriteText;

// An AAC frame carries 1024 samples, so at 8000 Hz it lasts 0.128 s. The value holds only for this
// rate, which FixtureConversion checks on the muxed audio stream.
constexpr double kAacFrameSeconds = 1024.0 / 8000.0;

// Makes one shell word out of a path. A quote in the text closes the string, adds an escaped quote
// and opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Standard output of a shell command; its standard error is dropped.
std::string RunCommand(const std::string& command) {
  std::string output;
  // The exit status goes unused, and a pipe that cannot be opened gives empty text too. A missing
  // tool therefore looks like an empty answer, which is why several tests require a count above
  // zero or a non-empty list before they compare.
  if (std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ffprobe's flat output: "streams.stream.0.codec_name="h264"" -> {"0.codec_name", "h264"}.
std::map<std::string, std::string> ProbeStreams(const std::string& path) {
  const std::string text = RunCommand(
      "ffprobe -v error -show_entries "
      "stream=index,codec_type,codec_name,profile,sample_rate,channels,nb_frames,duration "
      "-of flat " +
      Quote(path));
  std::map<std::string, std::string> fields;
  const std::string prefix = "streams.stream.";
  for (const std::string& line : Lines(text)) {
    const std::size_t equals = line.find('=');
    // rfind with position 0 can match only at the start of the line, so this is a starts-with
    // test. Other lines, and lines without a value, are passed over.
    if (line.rfind(prefix, 0) != 0 || equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    // The flat form quotes strings and leaves numbers bare, so "h264" loses its quotes while 0
    // stays as it is.
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    fields[line.substr(prefix.size(), equals - prefix.size())] = value;
  }
  return fields;
}

// Relies on the index field that ProbeStreams asks for, with streams numbered from 0 without gaps.
// With "0.index" and "1.index" present the loop stops at 2.
int CountStreams(const std::map<std::string, std::string>& fields) {
  int count = 0;
  while (fields.count(std::to_string(count) + ".index")) ++count;
  return count;
}

// Frames a decoder gets out of a raw elementary stream.
int DecodedFrameCount(const std::string& path) {
  const std::string text = RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of csv=p=0 " +
      Quote(path));
  // atoi gives 0 for empty text, so a failed probe shows up as 0 frames.
  return std::atoi(text.c_str());
}

// MD5 of every decoded video frame, in order.
std::vector<std::string> FrameChecksums(const std::string& path) {
  std::vector<std::string> sums;
  for (const std::string& line : Lines(RunCommand("ffmpeg -v error -nostdin -i " + Quote(path) +
                                                  " -map 0:v:0 -f framemd5 -"))) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last comma-separated field. Leaving out the earlier ones drops timestamps
    // and durations, so a raw stream and its MP4 compare equal when the pictures do, whatever
    // their time bases.
    sums.push_back(line.substr(line.rfind(',') + 1));
  }
  return sums;
}

// One line per stream (codec, time base) and per packet (stream, dts, pts, duration,
// size, CRC of the data), as the file holds them.
std::string PacketListing(const std::string& path) {
  std::string listing = "#stream,codec_name,time_base\n";
  listing +=
      RunCommand("ffprobe -v error -show_entries stream=index,codec_name,time_base -of csv=p=0 " +
                 Quote(path));
  listing += "#stream,pts,dts,duration,size,crc\n";
  listing += RunCommand(
      "ffprobe -v error -show_packets -show_data_hash CRC32 "
      "-show_entries packet=stream_index,pts,dts,duration,size,data_hash -of csv=p=0 " +
      Quote(path));
  return listing;
}

// Compares with the text kept under mux_reference/, or rewrites that text when
// MIROVEX_REGENERATE_REFERENCES=1 (after an intended change of the output).
void ExpectMatchesReference(const std::string& name, const std::string& actual) {
  const std::string path =
      std::string(MIROVEX_SOURCE_DIR) + "/tests/pipeline/mux_reference/" + name;
  const char* regenerate = std::getenv("MIROVEX_REGENERATE_REFERENCES");
  // Only the exact value "1" rewrites the reference. In that mode nothing is compared, so a run
  // with the variable set says nothing about this output.
  if (regenerate != nullptr && std::string(regenerate) == "1") {
    WriteText(path, actual);
    return;
  }
  // The ASSERT leaves this helper only; the calling test goes on after it.
  ASSERT_TRUE(fs::exists(path)) << path
                                << " is missing; make it with MIROVEX_REGENERATE_REFERENCES=1";
  EXPECT_EQ(actual, ReadText(path))
      << "differs from " << path << "; if intended, rerun with MIROVEX_REGENERATE_REFERENCES=1";
}

// A FILE* whose text can be read back.
class CapturedStream {
 public:
  CapturedStream() : stream_(::open_memstream(&buffer_, &size_)) {}
  ~CapturedStream() {
    // The stream is closed first because fclose still updates buffer_ and size_. The buffer then
    // belongs to the caller and is released with free, which does nothing for a null pointer.
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(buffer_);
  }
  // A copy would share the stream and the buffer, so both destructors would close and free the
  // same ones.
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* get() const { return stream_; }
  std::string Text() {
    // buffer_ and size_ are only up to date after a flush, and only until the next write, so the
    // text is copied out at once. Text can be called again after more output.
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  // Must stay below buffer_ and size_. Members are initialised in the order of declaration, so if
  // stream_ came first, the default values of the other two would be set after open_memstream had
  // been given their addresses.
  std::FILE* stream_;
};

// The output is always audio.aac in the given folder, so a second call with the same folder reuses
// that path. EXPECT is used because ASSERT does not work in a function that returns a value; after
// a failure the path is returned all the same.
std::string EncodeFixtureAudio(const std::string& alawPath, const ScratchDir& dir) {
  const std::string aac = dir / "audio.aac";
  EXPECT_EQ(EncodeAacFile(alawPath, aac, std::chrono::milliseconds(0)), kAacOk);
  return aac;
}

std::size_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::size_t>(size);
}

// "YYYY-MM-DD-HH-MM-SS<suffix>.mp4"
bool IsTimeName(const std::string& name, const std::string& suffix) {
  // In the pattern '0' stands for any digit and '-' for itself. Only the shape is checked, so a
  // month of 99 would pass.
  const std::string pattern = "0000-00-00-00-00-00";
  // substr on a name shorter than 19 characters returns all of it, and the comparison then fails
  // because ".mp4" is still added. Short names thus give false here, and the loop below can index
  // name up to 18.
  if (name != name.substr(0, pattern.size()) + suffix + ".mp4" || name.size() < pattern.size()) {
    return false;
  }
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (pattern[i] == '0' ? !digit : name[i] != '-') return false;
  }
  return true;
}

// The packet size of a "Write 1 Packet" line replaced by '#', for lines whose sizes
// come from the encoder.
std::string MaskSize(const std::string& line) {
  const std::string head = "Write 1 Packet. size:";
  const std::size_t tab = line.find('\t');
  // Lines of any other kind come back unchanged. A line with size 812 and pts 0 comes back with
  // '#' for the 812, while the tab and the pts after it are kept.
  if (line.rfind(head, 0) != 0 || tab == std::string::npos) return line;
  return head + "#" + line.substr(tab);
}

// Every ADTS frame is in the MP4, and so all of the A-law audio: the encoder's
// one-frame delay and the padded last frame make the AAC up to two frames longer.
void ExpectAudioCoversAlaw(const std::map<std::string, std::string>& streams,
                           const std::string& aac, std::size_t alawBytes) {
  const int adtsFrames = std::atoi(
      RunCommand(
          "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
          Quote(aac))
          .c_str());
  const double duration = std::atof(streams.at("1.duration").c_str());
  EXPECT_EQ(std::atoi(streams.at("1.nb_frames").c_str()), adtsFrames);
  // Multiples of 0.128 s have at most three decimals, so the printed duration loses nothing and
  // the strict comparison holds.
  EXPECT_DOUBLE_EQ(duration, adtsFrames * kAacFrameSeconds);
  // A-law takes one byte per sample at 8000 Hz, so bytes / 8000 is seconds. For 8000 bytes the
  // duration must lie between 1 s and 1.256 s, which 8 frames (1.024 s) and 9 frames (1.152 s)
  // meet and 7 or 10 do not.
  EXPECT_GE(duration, alawBytes / 8000.0);
  EXPECT_LE(duration, alawBytes / 8000.0 + 2 * kAacFrameSeconds);
}

// ---------------------------------------------------------------------------------
// Conversions of the committed fixtures.

struct ConversionCase {
  const char* name;
  const char* video;
  const char* alaw;
  int nVideoFps;  // as the recording's head gives it
  const char* codec;
  int expectedFps;        // frame rate the MP4's video must play at
  const char* reference;  // packet listing under mux_reference/, or null
};

class FixtureConversion : public ::testing::TestWithParam<ConversionCase> {};

// Judges the MP4 by three separate readings: the stream fields, the frame count and durations
// worked out from the inputs, and the checksums of the decoded pictures, which must equal those of
// the raw stream in number and order.
TEST_P(FixtureConversion, CopiesBothStreamsWithTheHeadsFrameRate) {
  const ConversionCase& c = GetParam();
  ScratchDir dir;
  const std::string video = FixturePath(c.video);
  const std::string alaw = FixturePath(c.alaw);
  const std::string aac = EncodeFixtureAudio(alaw, dir);
  const std::string mp4 = dir / "out.mp4";
  int fps = c.nVideoFps;
  ASSERT_EQ(MuxMp4File(video, aac, mp4, &fps, nullptr), 1);

  const auto streams = ProbeStreams(mp4);
  // The lines below use at(), which throws on a missing key, so the test stops here when a stream
  // is absent.
  ASSERT_EQ(CountStreams(streams), 2);
  EXPECT_EQ(streams.at("0.codec_type"), "video");
  EXPECT_EQ(streams.at("0.codec_name"), c.codec);
  EXPECT_EQ(streams.at("1.codec_type"), "audio");
  EXPECT_EQ(streams.at("1.codec_name"), "aac");
  EXPECT_EQ(streams.at("1.profile"), "LC");
  EXPECT_EQ(streams.at("1.sample_rate"), "8000");
  EXPECT_EQ(streams.at("1.channels"), "1");

  const int frames = DecodedFrameCount(video);
  ASSERT_GT(frames, 0);
  EXPECT_EQ(std::atoi(streams.at("0.nb_frames").c_str()), frames);
  // Whole-microsecond frame times drift by under a microsecond a frame.
  EXPECT_NEAR(std::atof(streams.at("0.duration").c_str()),
              static_cast<double>(frames) / c.expectedFps, 0.001);
  ExpectAudioCoversAlaw(streams, aac, FileSize(alaw));

  const std::vector<std::string> expectedSums = FrameChecksums(video);
  // Two failed ffmpeg runs would give two empty lists that compare equal. Requiring one checksum
  // per counted frame rules that out.
  ASSERT_EQ(expectedSums.size(), static_cast<std::size_t>(frames));
  EXPECT_EQ(FrameChecksums(mp4), expectedSums);

  if (c.reference != nullptr) ExpectMatchesReference(c.reference, PacketListing(mp4));
}

// The video of cam25 has 100 frames. It lasts 4 s at 25 fps, 6.667 s in the case where the head
// says 15, and 4 s again where the head says 31, since that rate is not taken over.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureConversion,
    ::testing::Values(ConversionCase{"cam25", "cam25/video.h264", "cam25/audio.alaw", 25, "h264",
                                     25, "cam25.txt"},
                      ConversionCase{"cam15", "cam15/video.h265", "cam15/audio.alaw", 15, "hevc",
                                     15, "cam15.txt"},
                      // The head's rate wins over what the stream itself suggests.
                      ConversionCase{"cam25_head_says_15", "cam25/video.h264", "cam25/audio.alaw",
                                     15, "h264", 15, nullptr},
                      // Out of range: the demuxer's own guess stays.
                      ConversionCase{"cam25_head_says_31", "cam25/video.h264", "cam25/audio.alaw",
                                     31, "h264", 25, nullptr}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Inputs that end at different times: nothing of the longer one is dropped.

struct UnevenCase {
  const char* name;
  std::size_t alawBytes;  // taken from the fixture, repeated as needed
};

class UnevenInputs : public ::testing::TestWithParam<UnevenCase> {};

// The video lasts 4 s. At 8000 bytes a second, the table's 8000 bytes end 3 s before it and its
// 64000 bytes 4 s after it, so each input is once the longer one and must still arrive whole.
TEST_P(UnevenInputs, KeepEveryPacketOfBoth) {
  ScratchDir dir;
  const std::string video = FixturePath("cam25/video.h264");
  const std::string fixtureAlaw = ReadText(FixturePath("cam25/audio.alaw"));
  // Whole copies of the fixture are added until there is enough, and resize then cuts to the exact
  // byte. The fixture must not be empty, or the loop would not end.
  std::string alaw;
  while (alaw.size() < GetParam().alawBytes) alaw += fixtureAlaw;
  alaw.resize(GetParam().alawBytes);
  WriteText(dir / "audio.alaw", alaw);
  const std::string aac = EncodeFixtureAudio(dir / "audio.alaw", dir);
  const std::string mp4 = dir / "out.mp4";
  int fps = 25;
  ASSERT_EQ(MuxMp4File(video, aac, mp4, &fps, nullptr), 1);

  const auto streams = ProbeStreams(mp4);
  ASSERT_EQ(CountStreams(streams), 2);
  EXPECT_EQ(std::atoi(streams.at("0.nb_frames").c_str()), DecodedFrameCount(video));
  EXPECT_NEAR(std::atof(streams.at("0.duration").c_str()), 4.0, 0.001);
  ExpectAudioCoversAlaw(streams, aac, alaw.size());
}

INSTANTIATE_TEST_SUITE_P(Table, UnevenInputs,
                         ::testing::Values(UnevenCase{"audio_one_second", 8000},
                                           UnevenCase{"audio_eight_seconds", 64000}),
                         [](const ::testing::TestParamInfo<UnevenCase>& info) {
                           return info.param.name;
                         });

// The H.264 file is passed as the audio input as well: it opens and has a stream, but not an audio
// one. The muxer must still succeed, unlike with a missing audio file, which MuxFailure expects to
// fail.
TEST(MuxMp4File, AudioInputWithoutAudioStreamGivesVideoAlone) {
  ScratchDir dir;
  const std::string video = FixturePath("cam25/video.h264");
  const std::string mp4 = dir / "out.mp4";
  CapturedStream out;
  int fps = 25;
  ASSERT_EQ(MuxMp4File(video, video, mp4, &fps, out.get()), 1);
  EXPECT_NE(out.Text().find("The audio input holds no audio stream; muxing the video alone\n"),
            std::string::npos);
  const auto streams = ProbeStreams(mp4);
  ASSERT_EQ(CountStreams(streams), 1);
  EXPECT_EQ(streams.at("0.codec_name"), "h264");
  EXPECT_EQ(std::atoi(streams.at("0.nb_frames").c_str()), DecodedFrameCount(video));
}

// ---------------------------------------------------------------------------------
// The diagnostic lines.

TEST(MuxMp4File, PrintsOneTurnPerVideoPacket) {
  ScratchDir dir;
  const std::string video = FixturePath("cam25/video.h264");
  CapturedStream out;
  int fps = 25;
  ASSERT_EQ(MuxMp4File(video, "", dir / "out.mp4", &fps, out.get()), 1);

  std::string expected =
      "===========Input Information==========\n"
      "======================================\n"
      "ifmt_ctx_v->nb_streams=1\n"
      "==========Output Information==========\n"
      "======================================\n";
  const std::vector<std::string> sizes =
      Lines(RunCommand("ffprobe -v error -show_entries packet=size -of csv=p=0 " + Quote(video)));
  ASSERT_FALSE(sizes.empty());
  // A turn for frame 99 with a five-digit size takes 105 characters, so it fits; a turn over 127
  // would be cut by snprintf.
  char line[128];
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // 25 fps is 3600 ticks of the MP4's 90 kHz video clock.
    std::snprintf(line, sizeof line,
                  "stream_index==0,pkt.stream_index==0,videoindex_v=0\n"
                  "frame_index==%zu\n"
                  "Write 1 Packet. size:%5d\tpts:%lld\n",
                  i, std::atoi(sizes[i].c_str()), static_cast<long long>(i) * 3600);
    expected += line;
  }
  EXPECT_EQ(out.Text(), expected);
}

TEST(MuxMp4File, PrintsAudioTurnsBetweenVideoTurns) {
  ScratchDir dir;
  const std::string aac = EncodeFixtureAudio(FixturePath("cam25/audio.alaw"), dir);
  CapturedStream out;
  int fps = 25;
  ASSERT_EQ(MuxMp4File(FixturePath("cam25/video.h264"), aac, dir / "out.mp4", &fps, out.get()), 1);
  const std::string text = out.Text();
  // Video first twice (both times start at 0), then audio until it passes the second
  // video frame's 40 ms (AAC frames of 128 ms).
  const std::vector<std::string> opening = {
      "===========Input Information==========",
      "======================================",
      "ifmt_ctx_v->nb_streams=1",
      "==========Output Information==========",
      "======================================",
      "stream_index==0,pkt.stream_index==0,videoindex_v=0",
      "frame_index==0",
      "Write 1 Packet. size:#\tpts:0",
      "stream_index==0,pkt.stream_index==0,videoindex_v=0",
      "frame_index==1",
      "Write 1 Packet. size:#\tpts:3600",
      "Write 1 Packet. size:#\tpts:0",
      "Write 1 Packet. size:#\tpts:1024",
      "stream_index==0,pkt.stream_index==0,videoindex_v=0",
  };
  // Times are in each stream's own clock: 3600 ticks of 90 kHz are 40 ms, and 1024 ticks of 8000
  // Hz are 128 ms. After the audio packet at 128 ms the video is behind again, so the turn goes
  // back to it.
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GT(lines.size(), opening.size());
  // The sizes are masked here, so this checks the order of turns alone. The reference below then
  // compares the whole text, sizes included.
  for (std::size_t i = 0; i < opening.size(); ++i) EXPECT_EQ(MaskSize(lines[i]), opening[i]);
  ExpectMatchesReference("cam25_stdout.txt", text);
}

// ---------------------------------------------------------------------------------
// Failures, through MuxMp4 into a folder of its own so leftovers can be seen.

enum class Input { kNone, kMissing, kGarbage, kGarbageH264, kFixture };

struct FailureCase {
  const char* name;
  Input video;
  // kNone is a failure for the video input, but for the audio input it means there is none to mux.
  Input audio;
  bool folderMissing;
  int result;           // 0: any negative code
  const char* printed;  // whole standard output; "{out}" stands for the output path
};

std::string MakeInput(Input kind, bool isAudio, const ScratchDir& dir) {
  switch (kind) {
    case Input::kNone:
      return "";
    case Input::kMissing:
      return dir / "missing.h264";
    case Input::kGarbage:
    case Input::kGarbageH264: {
      // Fixed noise, so the library's verdict on it is the same every run: both are
      // taken for a raw stream and pass for H.264 until its streams are read.
      std::string noise(4096, '\0');
      std::uint32_t state = kind == Input::kGarbage ? 12345 : 1;
      for (char& c : noise) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on each run. The byte
        // is taken from the top, as the low bits of such a generator repeat after a few steps.
        // From state 1 the next state is 1103527590 (0x41C67EA6), and the first byte is 0x41.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
      }
      const std::string path = dir / (kind == Input::kGarbage ? "noise.bin" : "noise.h264");
      WriteText(path, noise);
      return path;
    }
    case Input::kFixture:
      return isAudio ? EncodeFixtureAudio(FixturePath("cam25/audio.alaw"), dir)
                     : FixturePath("cam25/video.h264");
  }
  return "";
}

class MuxFailure : public ::testing::TestWithParam<FailureCase> {};

// Inputs and outputs get folders of their own, so that the output folder must be empty at the end:
// a partly written MP4 left there fails the test.
TEST_P(MuxFailure, PrintsItsLineAndLeavesNoFile) {
  const FailureCase& c = GetParam();
  ScratchDir inputs;
  ScratchDir outputs;
  const std::string video = MakeInput(c.video, false, inputs);
  const std::string audio = MakeInput(c.audio, true, inputs);
  const std::string folder = c.folderMissing ? (outputs / "not-there") : outputs.path();
  int fps = 25;
  // A marker value: MuxMp4 must clear the string on failure, and an untouched one would still read
  // "unchanged".
  std::string written = "unchanged";
  ::testing::internal::CaptureStdout();
  const int result = MuxMp4(video, audio, folder, &fps, {}, &written);
  // Text still held in the stdio buffer has to reach the redirected descriptor before the capture
  // ends.
  std::fflush(stdout);
  const std::string printed = ::testing::internal::GetCapturedStdout();

  if (c.result != 0) {
    EXPECT_EQ(result, c.result);
  } else {
    EXPECT_LT(result, 0);
  }
  std::string expected = c.printed;
  const std::size_t placeholder = expected.find("{out}");
  if (placeholder == std::string::npos) {
    EXPECT_EQ(printed, expected);
  } else {
    // The file name is the start time, which the test cannot know to the second.
    const std::string head = expected.substr(0, placeholder) + folder + "/";
    // The text around "{out}" is compared literally and the file name between by its shape; 5 is
    // the length of "{out}". In the missing_folder case head ends with the folder and '/', and
    // tail is the closing quote.
    const std::string tail = expected.substr(placeholder + 5);
    // The lengths subtracted below are unsigned and would wrap around if the printed text were
    // shorter than head and tail.
    ASSERT_GT(printed.size(), head.size() + tail.size()) << printed;
    EXPECT_EQ(printed.substr(0, head.size()), head);
    EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
    EXPECT_TRUE(
        IsTimeName(printed.substr(head.size(), printed.size() - head.size() - tail.size()), ""))
        << printed;
  }
  EXPECT_TRUE(FilesIn(outputs.path()).empty());
  EXPECT_EQ(written, "");
}

constexpr const char* kHeadLines =
    "===========Input Information==========\n"
    "======================================\n"
    "ifmt_ctx_v->nb_streams=1\n"
    "==========Output Information==========\n"
    "======================================\n";

// The printed text shows how far each case gets. A missing audio file prints its message alone, so
// both inputs are opened before the information lines appear; a missing folder prints all of them
// first.
INSTANTIATE_TEST_SUITE_P(
    Table, MuxFailure,
    ::testing::Values(FailureCase{"empty_video_path", Input::kNone, Input::kFixture, false, -1, ""},
                      FailureCase{"missing_video", Input::kMissing, Input::kFixture, false,
                                  AVERROR(ENOENT), "Could not open input file."},
                      // The raw-stream demuxer is chosen by content, never by a probe.
                      FailureCase{"noise_video", Input::kGarbage, Input::kFixture, false, 0,
                                  "Failed to retrieve input stream information"},
                      FailureCase{"garbage_h264_video", Input::kGarbageH264, Input::kFixture, false,
                                  0, "Failed to retrieve input stream information"},
                      FailureCase{"missing_audio", Input::kFixture, Input::kMissing, false,
                                  AVERROR(ENOENT), "Could not open input file."},
                      FailureCase{"missing_folder", Input::kFixture, Input::kNone, true,
                                  AVERROR(ENOENT),
                                  "===========Input Information==========\n"
                                  "======================================\n"
                                  "ifmt_ctx_v->nb_streams=1\n"
                                  "==========Output Information==========\n"
                                  "======================================\n"
                                  "Could not open output file '{out}'"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// /dev/full can be opened, but each write to it fails with ENOSPC, so the error comes when the
// header is written. MuxMp4 names its own file, so the test calls MuxMp4File, which takes the path
// directly.
TEST(MuxMp4File, FullDeviceFailsTheHeader) {
  CapturedStream out;
  int fps = 25;
  EXPECT_EQ(MuxMp4File(FixturePath("cam25/video.h264"), "", "/dev/full", &fps, out.get()),
            AVERROR(ENOSPC));
  EXPECT_EQ(out.Text(), std::string(kHeadLines) + "Error occurred when opening output file\n");
}

// Runs the muxer in a child process whose files may not grow beyond `limit` bytes,
// so a write fails part way as on a full disk. Returns the child's diagnostics with a
// last line "result=<code>".
std::string MuxWithFileSizeLimit(const std::string& video, const std::string& audio,
                                 const std::string& mp4, rlim_t limit) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  // Empties the stdio buffers before the fork, so the child does not start with copies of
  // unwritten text.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // The limit applies to the process that sets it, so it is set in a child and the test program
  // keeps its own. SIGXFSZ is ignored because its default action ends the process; once ignored,
  // the write fails with an error that the muxer can report.
  if (child == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The size limit does not apply to pipes, so the diagnostics come through however long they
    // are.
    std::FILE* out = ::fdopen(fds[1], "w");
    int fps = 25;
    const int result = MuxMp4File(video, audio, mp4, &fps, out);
    std::fprintf(out, "result=%d\n", result);
    // fclose flushes the buffered text into the pipe, which _exit would not do. _exit in turn
    // keeps the child from running the test program's own exit steps.
    std::fclose(out);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has just closed its write end; while that stayed open, read would not report the
  // end of the data.
  std::string text;
  char buffer[4096];
  // All output is read before waitpid. A child that filled the pipe would block until someone read
  // it, and waiting for it first would then not return.
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Tells a crash or a kill by a signal apart from a muxer error, which the child reports in its
  // text and still exits with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

TEST(MuxMp4File, FailedPacketWriteIsAFailure) {
  ScratchDir dir;
  // More than the output buffer holds (it grows to 256 KiB), so the failing flush
  // happens while packets are written.
  const std::string stream = ReadText(FixturePath("cam25/video.h264"));
  // Raw H.264 can be joined end to end, as each unit begins with a start code. The loop stops at
  // 307200 bytes or more, above the 262144 of the buffer.
  std::string longStream;
  while (longStream.size() < 300 * 1024) longStream += stream;
  WriteText(dir / "long.h264", longStream);
  const std::string text = MuxWithFileSizeLimit(dir / "long.h264", "", dir / "out.mp4", 4096);
  // Only the end is compared: the number of turns printed before the failing flush depends on when
  // the buffer fills.
  const std::string tail = "Error muxing packet\nError occurred.\nresult=-1\n";
  ASSERT_GE(text.size(), tail.size()) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(MuxMp4File, FailedTrailerIsAFailure) {
  ScratchDir dir;
  // All packets fit in the output buffer; the limit bites when the trailer flushes.
  const std::string text =
      MuxWithFileSizeLimit(FixturePath("cam25/video.h264"), "", dir / "out.mp4", 4096);
  EXPECT_EQ(text.find("Error muxing packet"), std::string::npos) << text;
  const std::string tail = "\nError occurred.\nresult=-1\n";
  ASSERT_GE(text.size(), tail.size()) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// ---------------------------------------------------------------------------------
// Naming in the output folder.

TEST(MuxMp4, NeverReplacesAnExistingFile) {
  ScratchDir dir;
  const std::string video = FixturePath("cam25/video.h264");
  // Occupy the names of the next few seconds, so both calls meet a taken name.
  const std::time_t now = std::time(nullptr);
  std::set<std::string> placeholders;
  for (int s = 0; s < 30; ++s) {
    // Index 0 gives the plain name without a suffix. The names cover 30 s from now, so both calls
    // have to start within that time to find theirs taken.
    const std::string path = mirovex::Mp4OutputPath(dir.path(), now + s, 0);
    WriteText(path, "keep");
    placeholders.insert(fs::path(path).filename().string());
  }

  std::string first;
  std::string second;
  int fps = 25;
  ::testing::internal::CaptureStdout();
  const int firstResult = MuxMp4(video, "", dir.path(), &fps, {}, &first);
  const int secondResult = MuxMp4(video, "", dir.path(), &fps, {}, &second);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(firstResult, 1);
  ASSERT_EQ(secondResult, 1);
  EXPECT_NE(first, second);
  // With the plain name taken, a call goes on to a numbered one. The second call gets "-2" when it
  // falls in the same second as the first, and "-1" of a later second otherwise.
  EXPECT_TRUE(IsTimeName(fs::path(first).filename().string(), "-1") ||
              IsTimeName(fs::path(first).filename().string(), "-2"))
      << first;
  EXPECT_TRUE(IsTimeName(fs::path(second).filename().string(), "-1") ||
              IsTimeName(fs::path(second).filename().string(), "-2"))
      << second;
  for (const std::string& name : placeholders) {
    EXPECT_EQ(ReadText((dir / name)), "keep") << name;
  }
  for (const std::string& mp4 : {first, second}) {
    EXPECT_EQ(std::atoi(ProbeStreams(mp4)["0.nb_frames"].c_str()), 100) << mp4;
  }
  // The placeholders plus the two MP4s, so no temporary file may be left behind.
  EXPECT_EQ(FilesIn(dir.path()).size(), placeholders.size() + 2);
}

TEST(MuxMp4, NamesTheFileAfterTheStartTime) {
  ScratchDir dir;
  int fps = 25;
  std::string written;
  // The clock is read on both sides of the call. The start time lies between the two readings, so
  // the name must be one of the candidates, usually one or two.
  const std::time_t before = std::time(nullptr);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(MuxMp4(FixturePath("cam25/video.h264"), "", dir.path(), &fps, {}, &written), 1);
  ::testing::internal::GetCapturedStdout();
  const std::time_t after = std::time(nullptr);
  std::set<std::string> candidates;
  for (std::time_t t = before; t <= after; ++t) {
    candidates.insert(mirovex::Mp4OutputPath(dir.path(), t, 0));
  }
  EXPECT_EQ(candidates.count(written), 1u) << written;
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{fs::path(written).filename().string()});
}

TEST(MuxMp4File, ReportsTheVideoInputReadUpToItsSize) {
  ScratchDir dir;
  const std::string video = FixturePath("cam25/video.h264");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  int fps = 25;
  ASSERT_EQ(MuxMp4File(video, "", dir / "out.mp4", &fps, nullptr,
                       [&](std::uint64_t done, std::uint64_t total) {
                         reports.emplace_back(done, total);
                       }),
            1);
  ASSERT_FALSE(reports.empty());
  const std::uint64_t size = FileSize(video);
  // Each report must name the same total and a higher count than the one before, so a repeated
  // count fails as well.
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, size);
    if (i > 0) {
      EXPECT_GT(reports[i].first, reports[i - 1].first);
    }
  }
  EXPECT_EQ(reports.back().first, size);
}

}  // namespace
