// Split throughput beside a plain copy of the same recording, measured in the same
// run, with the peak memory of each.
//
//   bench_split [megabytes=256] [folder=/tmp]
//
// Builds a 1080p-like H.264 recording (25 fps, about 6 Mbit/s, a key frame every two
// seconds, a 320-byte A-law block every 40 ms) in a scratch folder, copies it and
// splits it three times each, reports the best of each, and removes everything it made.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "reference/file_util.h"
#include "reference/splitter.h"
#include "support/recording_builder.h"

namespace {

using namespace mirovex;
using namespace mirovex::testing;

// Byte counts tallied while the recording is built. main holds the sizes of the split's two output
// files against video and alaw.
struct Expected {
  std::uint64_t recording = 0;
  std::uint64_t video = 0;
  std::uint64_t alaw = 0;
};

bool Write(int fd, const Bytes& bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

// Writes the head, then pairs of one audio block and one video frame. The size is tested only
// before a pair, so the recording ends on a whole frame and may pass the requested size by less
// than one pair.
Expected MakeRecording(const std::string& path, std::uint64_t size) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) throw std::runtime_error("cannot create " + path);
  std::mt19937 rng(1080);
  Expected expected;
  Bytes head = VideoHead(25);
  Write(fd.get(), head);
  expected.recording = head.size();
  // The video output is expected to be one byte longer than the frames added below. main compares
  // sizes exactly, so this byte has to be counted.
  expected.video = 1;
  Bytes alaw(320);
  for (std::uint64_t frame = 0; expected.recording < size; ++frame) {
    // Only the low four bits vary, giving bytes from 0xD0 to 0xDF, which is A-law near silence.
    // None of them is zero, so the sound can never look like a start code.
    for (auto& b : alaw) b = static_cast<std::uint8_t>(0xD5 ^ (rng() & 0x0F));
    Bytes block = AudioHead(static_cast<std::uint16_t>(alaw.size()));
    block.insert(block.end(), alaw.begin(), alaw.end());
    // Every 50th frame is a key frame of 150000 to 169999 bytes, the others have 24000 to 35999.
    // On average that is (160000 + 49 * 30000) / 50 = 32600 bytes a frame, or about 6.5 Mbit/s at
    // 25 frames a second.
    bool key = frame % 50 == 0;
    Bytes video = SyntheticFrame(rng, key ? 150000 + rng() % 20000 : 24000 + rng() % 12000, key);
    if (!Write(fd.get(), block) || !Write(fd.get(), video))
      throw std::runtime_error("write failed");
    expected.recording += block.size() + video.size();
    expected.video += video.size();
    // Only the samples count here, while the recording's total above also includes the head of
    // each audio block.
    expected.alaw += alaw.size();
  }
  return expected;
}

// The baseline reads in blocks of the splitter's own size constant, so that the block size does
// not decide the comparison. It returns 0 or 1 because InChild passes the value on as an exit
// status.
int PlainCopy(const std::string& from, const std::string& to) {
  UniqueFd in = OpenInputFile(from);
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!in || !out) return 1;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(detail::kSplitReadBlock);
  for (;;) {
    std::ptrdiff_t got = ReadFull(in.get(), buffer.get(), detail::kSplitReadBlock);
    if (got < 0) return 1;
    if (got == 0) break;
    if (!WriteAll(out.get(), buffer.get(), static_cast<std::size_t>(got))) return 1;
  }
  return out.reset() ? 0 : 1;
}

// A status of -1 stands for a child that could not be started or waited for, or that did not exit
// normally.
struct Measure {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs `work` in a child process so that its peak memory is its own.
Measure InChild(const std::function<int()>& work) {
  // The clock starts before the fork, so the cost of starting and ending the child is in both the
  // copy's and the split's time.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  // _exit skips the flushing of stdio buffers. With a plain exit, text the parent had printed but
  // not yet flushed could appear twice.
  if (pid == 0) ::_exit(work() & 0xFF);
  int status = 0;
  rusage usage{};
  Measure m;
  // wait4 fills in the usage of this one child, whereas getrusage for children would give the
  // largest peak among all those waited for.
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKb = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  std::filesystem::path base = argc > 2 ? argv[2] : "/tmp";
  // mkdtemp replaces the X characters in place, so the string must be writable and holds the real
  // folder name only after the call.
  std::string pattern = (base / "mirovex-bench-split-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  const std::string recording = dir / "recording.h264";
  const std::string copy = dir / "copy.h264";
  const std::string alaw = dir / "tempG711a.pcm";
  const std::string video = dir / "tempH26x.h264";
  int exitCode = 0;
  try {
    std::printf("building a %llu MB recording in %s ...\n",
                static_cast<unsigned long long>(megabytes), dir.c_str());
    Expected expected = MakeRecording(recording, megabytes << 20);
    const double mb = static_cast<double>(expected.recording) / (1 << 20);

    Measure bestCopy, bestSplit;
    // Starting from a huge time lets the first round replace both values.
    bestCopy.seconds = bestSplit.seconds = 1e9;
    for (int round = 0; round < 3; ++round) {
      Measure c = InChild([&] { return PlainCopy(recording, copy); });
      // Removing each output before the next run means every round creates its files anew, and the
      // copy takes no disk space during the split.
      std::filesystem::remove(copy);
      int fps = 0;
      // The minus sign turns a negative error result such as -3 into exit status 3, and 0 stays 0.
      // The child has its own copy of memory, so the fps it sets is not seen here.
      Measure s = InChild([&] { return -SplitRecording(recording, alaw, video, &fps); });
      if (c.status != 0 || s.status != 0) throw std::runtime_error("copy or split failed");
      if (std::filesystem::file_size(video) != expected.video ||
          std::filesystem::file_size(alaw) != expected.alaw)
        throw std::runtime_error("split output sizes differ from the recording's contents");
      std::filesystem::remove(video);
      std::filesystem::remove(alaw);
      std::printf("round %d: copy %.3f s, split %.3f s\n", round + 1, c.seconds, s.seconds);
      // The whole measurement is kept, so the peak memory reported is that of the fastest round,
      // not the largest of the three.
      if (c.seconds < bestCopy.seconds) bestCopy = c;
      if (s.seconds < bestSplit.seconds) bestSplit = s;
    }
    std::printf("recording:   %.1f MB (video %.1f MB, A-law %.2f MB)\n", mb,
                static_cast<double>(expected.video) / (1 << 20),
                static_cast<double>(expected.alaw) / (1 << 20));
    std::printf("plain copy:  %8.1f MB/s   peak memory %6ld KB\n", mb / bestCopy.seconds,
                bestCopy.peakKb);
    std::printf("split:       %8.1f MB/s   peak memory %6ld KB\n", mb / bestSplit.seconds,
                bestSplit.peakKb);
    // Both throughputs divide the same megabytes, so their ratio is the inverse ratio of the
    // times: a copy of 0.10 s beside a split of 0.20 s gives 0.50.
    std::printf("split / copy throughput: %.2f (goal: at least 0.50)\n",
                bestCopy.seconds / bestSplit.seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_split: %s\n", e.what());
    exitCode = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return exitCode;
}
