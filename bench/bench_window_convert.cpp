// The window's conversion of a recording, with the window's kept indexes: `kept` first
// opens the recording for the preview (not timed), as the window does for the row
// shown, then converts it; `cold` converts it with nothing kept. Prints the conversion's
// wall time in seconds.
//   bench_window_convert RECORDING OUT.mp4 cold|kept
#include <chrono>
#include <cstdio>
#include <string>

#include "core/convert.h"
#include "core/index/index_cache.h"
#include "core/preview/picture_source.h"
#include "support/describe_error.h"

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[3] : "";
  if (mode != "cold" && mode != "kept") {
    std::fprintf(stderr, "usage: %s RECORDING OUT.mp4 cold|kept\n", argv[0]);
    return 2;
  }
  namespace core = mirovex::core;
  if (mode == "kept") {
    core::KeepIndexes(std::size_t{64} << 20);
    if (auto source = core::PictureSource::Open(argv[1]); !source) {
      std::fprintf(stderr, "%s\n", mirovex::testing::DescribeForTest(source.error()).c_str());
      return 1;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const auto result =
      core::ConvertRecording({.recording = argv[1], .output = argv[2], .overwrite = true});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!result) {
    std::fprintf(stderr, "%s\n", mirovex::testing::DescribeForTest(result.error()).c_str());
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}
