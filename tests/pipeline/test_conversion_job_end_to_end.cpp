/*
 * Runs the conversion job with its real stages on recorded fixtures and inspects the MP4 it leaves
 * behind with libavformat. The first test wraps the split and encode stages to note paths and
 * sizes that can no longer be seen once the job has cleaned up. The second starts several jobs in
 * child processes that share one program folder and one start time, and each child reports its
 * verdict through its exit code.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_job_window.h"
#include "job_test_support.h"
#include "lang/multi_language.h"
#include "pipeline/conversion_job.h"

namespace fs = std::filesystem;
using namespace mirovex::testing;

namespace {

struct InputCloser {
  // The library call takes the address of a pointer and sets it to null; here that is only the
  // local copy, which suits unique_ptr because it drops its own pointer itself.
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// The defaults double as the failure result: a file that cannot be opened yields no streams and no
// codecs, so the caller's checks fail without a separate error value.
struct Mp4Streams {
  AVCodecID video = AV_CODEC_ID_NONE;
  AVCodecID audio = AV_CODEC_ID_NONE;
  int videoFps = 0;
  int count = 0;
};

Mp4Streams ProbeMp4(const std::string& path) {
  Mp4Streams streams;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return streams;
  // Takes ownership only after a successful open, since a failed avformat_open_input has already
  // freed the context. From here on, each return closes the file.
  std::unique_ptr<AVFormatContext, InputCloser> input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return streams;
  streams.count = static_cast<int>(input->nb_streams);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // A later stream of the same type would overwrite this one, so callers compare the count as
      // well.
      streams.video = stream->codecpar->codec_id;
      // An unknown rate can have a zero denominator; the rate then stays 0 instead of dividing by
      // zero. The division drops any fraction.
      if (stream->avg_frame_rate.den != 0)
        streams.videoFps = stream->avg_frame_rate.num / stream->avg_frame_rate.den;
    } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      streams.audio = stream->codecpar->codec_id;
    }
  }
  return streams;
}

struct Recording {
  std::string name;
  std::string fixture;
  std::string videoTemp;
  AVCodecID video;
  int fps;
};

void PrintTo(const Recording& recording, std::ostream* os) {
  *os << recording.name;
}

class ConversionJobEndToEnd : public ::testing::TestWithParam<Recording> {};

// The real stages, the real program folder and clock: one MP4 with both streams,
// and no intermediate file anywhere afterwards.
TEST_P(ConversionJobEndToEnd, LeavesExactlyOneMp4AndNoIntermediateFile) {
  const Recording& recording = GetParam();
  ScopedWorkDir dir;
  // The language file is a process-wide setting, so it is set back after the run for the sake of
  // later tests.
  CMultiLanguage::SetLanguageFile("./Language/English.lang");  // missing: fallback texts
  fs::create_directories("out");

  std::vector<std::string> log;
  FakeJobWindow window(log);
  window.fields[IDC_VIDEO_PATH] = std::string(MIROVEX_FIXTURE_DIR) + "/" + recording.fixture;
  window.fields[IDC_OUT_PATH] = dir.root() + "/out";

  JobStages stages = DefaultJobStages();
  std::string videoTemp;
  // The capture copies the real stage before the assignment replaces it. Calling stages.split
  // inside the lambda instead would make the wrapper call itself without end.
  stages.split = [&, split = stages.split](const std::string& path, const std::string& alawOut,
                                           const std::string& videoOut, int* fps,
                                           const ProgressFn& progress) {
    videoTemp = videoOut;
    return split(path, alawOut, videoOut, fps, progress);
  };
  std::string aacPath;
  std::uintmax_t aacSize = 0;
  stages.encode = [&, encode = stages.encode](const std::string& alawPath, const std::string& path,
                                              const ProgressFn& progress) {
    const int result = encode(alawPath, path, progress);
    aacPath = path;
    std::error_code ignored;
    // Measured here because the job deletes the AAC file before it returns. The error_code
    // overload keeps a missing file from throwing in the middle of the job.
    aacSize = fs::file_size(path, ignored);
    return result;
  };

  RunConversionJob(window, stages);
  CMultiLanguage::SetLanguageFile("");

  // Only window events appear, because the real stages and the real clock do not write to this
  // log. Without a language file each text falls back to the last part of its key, such as
  // "StartTranslate".
  const std::vector<std::string> expected = {"status: ",
                                             "field 1000",
                                             "field 1003",
                                             "status: StartTranslate",
                                             "status: TranslateData",
                                             "status: TranslateAudio",
                                             "status: CreateVideo",
                                             "message: TranslateSuccess",
                                             "status: TranslateOver"};
  EXPECT_EQ(log, expected);

  EXPECT_EQ(videoTemp, recording.videoTemp);
  ASSERT_FALSE(aacPath.empty());
  EXPECT_EQ(fs::path(aacPath).parent_path(), fs::path(ProgramFolder()));
  EXPECT_GT(aacSize, 0u);
  EXPECT_FALSE(fs::exists(aacPath));

  const std::set<std::string> files = FilesUnder(dir.root());
  // Fatal because the next line dereferences the first entry; on failure the message lists the
  // files that were found.
  ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
  const fs::path mp4 = dir.root() + "/" + *files.begin();
  EXPECT_EQ(mp4.parent_path().filename(), "out");
  EXPECT_EQ(mp4.extension(), ".mp4");

  const Mp4Streams streams = ProbeMp4(mp4.string());
  EXPECT_EQ(streams.count, 2);
  EXPECT_EQ(streams.video, recording.video);
  EXPECT_EQ(streams.videoFps, recording.fps);
  EXPECT_EQ(streams.audio, AV_CODEC_ID_AAC);

  ASSERT_FALSE(window.progress.empty());
  for (const auto& [done, total] : window.progress) {
    // A total of 0 gives no bound to compare with, so such reports are skipped.
    if (total != 0) {
      EXPECT_LE(done, total);
    }
  }
}

// Jobs in different working folders that start in the same second share the
// program folder: each must still mux its own audio and clean up only its own files.
TEST(ConversionJobsSideBySide, StartingInTheSameSecondKeepTheirOwnAudio) {
  ScratchDir shared;
  const std::string programFolder = shared / "prog";
  fs::create_directories(programFolder);
  constexpr int kJobs = 3;
  std::vector<pid_t> children;
  for (int job = 0; job < kJobs; ++job) {
    // The working folder belongs to the whole process, so jobs in different folders need a process
    // each. All children are started before the first wait, which lets their runs overlap.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string workDir = shared / ("work" + std::to_string(job));
      fs::create_directories(workDir + "/out");
      // Leaves with _exit so that the child neither runs the destructor of the shared folder,
      // which the others still need, nor goes on with the parent's tests. Code 10 means the folder
      // change failed, 11 a wrong number of files and 12 wrong streams.
      if (::chdir(workDir.c_str()) != 0) ::_exit(10);
      std::vector<std::string> log;
      FakeJobWindow window(log);
      window.fields[IDC_VIDEO_PATH] = std::string(MIROVEX_FIXTURE_DIR) + "/cam25/recording.h264";
      window.fields[IDC_OUT_PATH] = workDir + "/out";
      JobEnvironment environment;
      environment.programFolder = [&] { return programFolder; };
      // A fixed time gives each job the same start second, so the time alone cannot keep their AAC
      // files apart in the shared folder.
      environment.now = [] { return std::time_t{1551675967}; };
      RunConversionJob(window, DefaultJobStages(), environment);
      const std::set<std::string> files = FilesUnder(workDir);
      if (files.size() != 1) ::_exit(11);
      const Mp4Streams streams = ProbeMp4(workDir + "/" + *files.begin());
      ::_exit(streams.count == 2 && streams.audio == AV_CODEC_ID_AAC ? 0 : 12);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this has to be settled before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Each job must have removed its own AAC file; one left over here would point to a mix-up of
  // names.
  EXPECT_TRUE(FilesUnder(programFolder).empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ConversionJobEndToEnd,
                         ::testing::Values(Recording{"H264At25", "cam25/recording.h264",
                                                     "./tempH26x.h264", AV_CODEC_ID_H264, 25},
                                           Recording{"H265At15", "cam15/recording.h265",
                                                     "./tempH26x.h265", AV_CODEC_ID_HEVC, 15}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
