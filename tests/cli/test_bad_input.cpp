// The built mirovex-convert on damaged and unusable recordings: each case gives its
// exit status and words, leaves nothing it should not, and never changes the recording.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "support/recording_builder.h"

namespace mirovex::clitest {
namespace {

using testing::AudioHead;
using testing::Bytes;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Without the fixture the path would be just "/recording.h264", so the test checks for the folder
// before any case calls this.
Bytes Fixture() {
  return ReadFileBytes(FixtureDir("cam25") + "/recording.h264");
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Where a case runs: `in` holds the recordings, `out` takes the results.
struct Place {
  std::string in, out;
};

// One row of the table. All of `words` must occur somewhere in standard error, in any order, and
// `produced` is the full content of `out`, not a selection. The last two fields have defaults, so
// most rows leave them out.
struct BadInput {
  // Also the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* label;
  // Makes the recording(s) in `place.in` and returns the arguments before "-o out".
  std::function<std::vector<std::string>(const Place&)> make;
  int status;
  std::vector<std::string> words;     // each in standard error
  std::vector<std::string> produced;  // what `out` holds afterwards
  unsigned long fileSizeLimit = 0;
  bool readOnlyOut = false;
};

// GoogleTest finds this by the argument's type and prints the label; otherwise it would dump the
// bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.label;
}

// A recording file of `bytes` named `name` in `in`.
std::function<std::vector<std::string>(const Place&)> File(std::string name,
                                                           std::function<Bytes()> bytes) {
  // Both are captured by value, since the function is called long after File has returned. `bytes`
  // is called only when the case runs, so the table can be built without the fixture.
  return [name, bytes](const Place& place) {
    WriteFileBytes(place.in + "/" + name, bytes());
    return std::vector<std::string>{place.in + "/" + name};
  };
}

// The stream with every IDR picture's NAL unit made a non-IDR one: pictures enough, but
// none a decoder can start from.
Bytes WithoutIdrPictures(Bytes bytes) {
  // The low five bits of the byte after 00 00 01 are the NAL unit type: 5 is an IDR picture, 1 a
  // non-IDR one. The upper three bits are kept, so 0x65 becomes 0x61. The bound i + 3 keeps the
  // type byte inside the data, and input shorter than four bytes comes back as it was.
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 5)
      bytes[i + 3] = static_cast<std::uint8_t>((bytes[i + 3] & 0xE0) | 1);
  return bytes;
}

// Building the table touches no files: the rows hold functions, and each test calls its own once
// its folders exist.
std::vector<BadInput> Cases() {
  const auto fixture = [] { return Fixture(); };
  return {
      {"missing",
       [](const Place& p) { return std::vector<std::string>{p.in + "/gone.h264"}; },
       1,
       {"gone.h264: no such file"},
       {}},
      {"folder_without_recordings",
       [](const Place& p) {
         // A folder with a recording's ending must be judged by what it is, not by its name.
         mkdir((p.in + "/day.h264").c_str(), 0755);
         return std::vector<std::string>{p.in + "/day.h264"};
       },
       1,
       {"day.h264: no recording in this folder or its subfolders"},
       {}},
      {"fifo",
       [](const Place& p) {
         // Opening a pipe for reading waits for a writer, and there is none here. A program that
         // opened it would hang instead of giving this message.
         mkfifo((p.in + "/pipe.h264").c_str(), 0644);
         return std::vector<std::string>{p.in + "/pipe.h264"};
       },
       1,
       {"pipe.h264: not a regular file (a folder, pipe or device)"},
       {}},
      {"fifo_in_a_folder_and_named",
       [](const Place& p) {
         mkfifo((p.in + "/pipe.h264").c_str(), 0644);
         // The same pipe is reached twice, through its folder and by its own name.
         return std::vector<std::string>{p.in, p.in + "/pipe.h264"};
       },
       1,
       // Named, it fails; in the folder it is named as left out, never opened.
       {"pipe.h264: not a regular file", "pipe.h264: left out: not a regular file",
        "failed 2, skipped 1"},
       {}},
      {"device",
       [](const Place&) { return std::vector<std::string>{"/dev/zero"}; },
       1,
       {"/dev/zero: not a regular file"},
       {}},
      {"socket",
       [](const Place& p) {
         const std::string path = p.in + "/sock.h264";
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // At most one byte less than the field is copied into a zeroed address, so the path stays
         // terminated.
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         // Binding is what creates the socket file, and it stays in the folder after close().
         bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
         close(fd);
         return std::vector<std::string>{path};
       },
       1,
       {"sock.h264: not a regular file"},
       {}},
      {"empty",
       File("empty.h264", [] { return Bytes{}; }),
       1,
       {"empty.h264: not a recording: no video head found"},
       {}},
      {"no_video_head",
       File("audio.h264", [] { return ReadFileBytes(FixtureDir("cam25") + "/audio.alaw"); }),
       1,
       {"audio.h264: not a recording: no video head found"},
       {}},
      {"cut_audio_head",
       File("cut.h264",
            [] {
              Bytes head = AudioHead(160);
              // Five bytes of a head at the very end, as if the recording had stopped in the
              // middle of it. What comes before is whole, so the run must still succeed.
              head.resize(5);
              return Joined({Fixture(), head});
            }),
       0,
       {"cut.h264: converted to"},
       {"cut.mp4"}},
      {"audio_head_of_no_bytes",
       File("zero.h264",
            [] {
              // Split after the first 16 bytes, so that an audio head announcing no bytes stands
              // between them and the rest. The recording still converts, but a damaged spot must
              // be told.
              const Bytes all = Fixture();
              const Bytes head(all.begin(), all.begin() + 16);
              const Bytes rest(all.begin() + 16, all.end());
              return Joined({head, AudioHead(0), rest});
            }),
       0,
       {"zero.h264: converted to", "damaged spot"},
       {"zero.mp4"}},
      {"head_without_pictures",
       File("bare.h264",
            [] {
              // The filler holds no 00 00 01 start code, so a video head is found but no picture
              // after it.
              return Joined({testing::VideoHead(25), Bytes(4096, 0x5A)});
            }),
       1,
       {"bare.h264: no usable video in the recording (no picture)"},
       {}},
      {"no_picture_to_start_from",
       File("inter.h264", [] { return WithoutIdrPictures(Fixture()); }),
       1,
       {"inter.h264: no usable video in the recording (no picture a decoder can start from)"},
       {}},
      {"disk_full", File("cam.h264", fixture), 1, {"is full"}, {}, 4096},
      {"read_only_folder", File("cam.h264", fixture), 1, {"cannot be written"}, {}, 0, true},
      {"named_twice",
       [](const Place& p) {
         // One recording named three ways: by its path, through its folder and with "./" in
         // between. It must be converted once, with the repeats not counted as skipped.
         WriteFileBytes(p.in + "/cam.h264", Fixture());
         return std::vector<std::string>{p.in + "/cam.h264", p.in, p.in + "/./cam.h264"};
       },
       0,
       {"converted 1, failed 0, skipped 0"},
       {"cam.mp4"}},
      {"name_with_a_newline",
       File("two\nlines.h264", fixture),
       0,
       {"two\\nlines.h264: converted to", "two\\nlines.mp4"},
       {"two\nlines.mp4"}},
  };
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, GivesItsStatusAndWordsLeavesNothingElseAndKeepsTheRecording) {
  const BadInput& c = GetParam();
  // Has to come before c.make(), which for many rows reads the fixture.
  if (FixtureDir("cam25").empty()) GTEST_SKIP() << "fixture cam25 not present";
  ScratchDir root;
  const Place place{root.MakeFolder("in"), root.MakeFolder("out")};
  // Working and temporary folders of their own, so anything left in them comes from this run. The
  // limit is 0 for all rows but disk_full, where a write past 4096 bytes fails.
  const ExeSetup setup{root.MakeFolder("cwd"), root.MakeFolder("tmp"), c.fileSizeLimit};
  std::vector<std::string> args = c.make(place);

  // What the recordings were, to compare afterwards.
  std::vector<std::pair<std::string, Bytes>> before;
  for (const auto& name : ListFolder(place.in)) {
    struct stat info {};
    const std::string path = place.in + "/" + name;
    // Only regular files are read back; reading the pipe here would block the test itself.
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      before.emplace_back(path, ReadFileBytes(path));
  }

  // The option goes in front of whatever arguments the case made.
  args.insert(args.begin(), {"-o", place.out});
  // Empty for all rows but one. Being optional, it can be ended by hand before the folders are
  // checked.
  std::optional<testing::UnwritableFolder> unwritable;
  if (c.readOnlyOut) {
    unwritable.emplace(place.out);
    // Permissions do not hold back every user, root for one, and the case would prove nothing
    // then.
    if (!unwritable->ok()) GTEST_SKIP() << "cannot make a folder unwritable here";
  }
  const ExeRun run = RunConvertExe(args, setup);
  unwritable.reset();

  EXPECT_EQ(run.status, c.status) << run.err;
  for (const auto& words : c.words) EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
  // ListFolder returns its names sorted, so the expected ones are sorted as well.
  std::vector<std::string> produced = c.produced;
  std::sort(produced.begin(), produced.end());
  EXPECT_EQ(ListFolder(place.out), produced) << "no partial or stray file";
  EXPECT_EQ(ListFolder(setup.workingDir), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(setup.tmpDir), std::vector<std::string>{});
  // Compared inside EXPECT_TRUE, so a failure names the path instead of printing two whole
  // recordings.
  for (const auto& [path, bytes] : before)
    EXPECT_TRUE(ReadFileBytes(path) == bytes) << path << " was changed";
  // One line per message, even for names with control characters.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\x1b'), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace mirovex::clitest
