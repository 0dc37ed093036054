// Seconds to encode one hour of A-law audio to AAC, with no pause between frames,
// beside a plain read of the same file measured in the same run.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/audio/alaw.h"
#include "reference/aac_encoder.h"
#include "reference/file_util.h"

namespace {

constexpr int kSampleRate = 8000;
constexpr std::size_t kSeconds = 3600;

// Nearest A-law code for a linear sample, found among the 256 decoded values.
class AlawQuantizer {
 public:
  // Each entry pairs a decoded value with its code. Sorting the pairs orders them by value and,
  // for equal values, by code, which is the order the binary search in operator() depends on.
  AlawQuantizer() {
    for (int code = 0; code < 256; ++code)
      byValue_[code] = {AlawToLinear(static_cast<std::uint8_t>(code)), code};
    std::sort(byValue_.begin(), byValue_.end());
  }
  // The search key carries code -1, below any real code, so lower_bound lands on the first entry
  // whose value is at least the sample. A sample above the largest value takes the last entry.
  // Otherwise the entry below wins only if it is strictly nearer: between values 8 and 24, a
  // sample of 15 is 7 and 9 away and steps back, while 16 is a tie and stays at 24.
  std::uint8_t operator()(int sample) const {
    auto it = std::lower_bound(byValue_.begin(), byValue_.end(), std::pair{sample, -1});
    if (it == byValue_.end()) return static_cast<std::uint8_t>(byValue_.back().second);
    if (it != byValue_.begin() && sample - (it - 1)->first < it->first - sample) --it;
    return static_cast<std::uint8_t>(it->second);
  }

 private:
  std::array<std::pair<int, int>, 256> byValue_{};
};

// Speech-band content that keeps the encoder busy: drifting tones and some noise.
bool WriteHourOfAlaw(const std::string& path) {
  mirovex::UniqueFd out;
  if (mirovex::OpenFreshOutput(path, out) != mirovex::OutputOpen::kOk) return false;
  const AlawQuantizer quantize;
  // The seed is fixed, so repeated runs of one build encode the same audio and their times can be
  // compared.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 600.0);
  std::vector<std::uint8_t> block(kSampleRate);
  for (std::size_t second = 0; second < kSeconds; ++second) {
    // The first tone climbs from 200 to 1970 Hz over a minute, the second from 900 to 3105 Hz over
    // 50 seconds. Both stay below 4000 Hz, the highest frequency that 8000 samples a second can
    // carry.
    const double f1 = 200 + 30.0 * static_cast<double>(second % 60);
    const double f2 = 900 + 45.0 * static_cast<double>(second % 50);
    for (int i = 0; i < kSampleRate; ++i) {
      const double t = static_cast<double>(second) + static_cast<double>(i) / kSampleRate;
      const double v = 7000 * std::sin(2 * std::numbers::pi * f1 * t) +
                       4000 * std::sin(2 * std::numbers::pi * f2 * t) + noise(random);
      // The tones together reach at most 11000, but the normal distribution has no bound, so the
      // clamp keeps the value within 16 bits before it becomes an int.
      block[i] = quantize(static_cast<int>(std::lround(std::clamp(v, -32000.0, 32000.0))));
    }
    if (!mirovex::WriteAll(out.get(), block.data(), block.size())) return false;
  }
  // Success also depends on what reset() returns, not on the writes alone.
  return out.reset();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  // The process id in the name keeps two benchmarks running at once out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("mirovex-bench-aac-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string alawPath = (dir / "hour.alaw").string();
  const std::string aacPath = (dir / "hour.aac").string();
  int status = 0;

  if (!WriteHourOfAlaw(alawPath)) {
    std::fprintf(stderr, "cannot write %s\n", alawPath.c_str());
    status = 1;
  } else {
    const auto alawBytes = std::filesystem::file_size(alawPath);

    // Reference: read the same file in the same run.
    auto start = std::chrono::steady_clock::now();
    {
      mirovex::UniqueFd in = mirovex::OpenInputFile(alawPath);
      std::vector<char> buffer(1 << 16);
      while (mirovex::ReadFull(in.get(), buffer.data(), buffer.size()) > 0) {
      }
    }
    const double readSeconds = SecondsSince(start);

    start = std::chrono::steady_clock::now();
    const int result = EncodeAacFile(alawPath, aacPath, std::chrono::milliseconds(0));
    const double encodeSeconds = SecondsSince(start);
    // ru_maxrss is the high-water mark of the whole process so far, so it covers building the
    // input and the plain read as well as the encoder.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    if (result != kAacOk) {
      std::fprintf(stderr, "EncodeAacFile returned %d\n", result);
      status = 1;
    } else {
      const auto aacBytes = std::filesystem::file_size(aacPath);
      std::printf("A-law input:      %.1f MB (%zu s of 8000 Hz mono)\n", alawBytes / 1e6, kSeconds);
      std::printf("plain read:       %.3f s\n", readSeconds);
      std::printf("encode (pause 0): %.2f s, %.0fx real time\n", encodeSeconds,
                  static_cast<double>(kSeconds) / encodeSeconds);
      // Bytes become bits, then an average over the hour: 14.4 MB would print as 32.0 kbit/s.
      std::printf("AAC output:       %.2f MB (%.1f kbit/s)\n", aacBytes / 1e6,
                  aacBytes * 8.0 / kSeconds / 1000.0);
      std::printf("peak memory:      %ld KB\n", usage.ru_maxrss);
    }
  }
  // Both the failing and the successful path end here. The overload taking an error_code reports a
  // failed removal without throwing, so the status still gets returned.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
