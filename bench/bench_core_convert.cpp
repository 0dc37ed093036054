// One conversion through the core, for timing with /usr/bin/time: prints what it wrote.
//   bench_core_convert RECORDING OUT.mp4
#include <cstdio>

#include "core/convert.h"
#include "support/describe_error.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RECORDING OUT.mp4\n", argv[0]);
    return 2;
  }
  const auto result =
      mirovex::core::ConvertRecording({.recording = argv[1], .output = argv[2], .overwrite = true});
  if (!result) {
    std::fprintf(stderr, "%s\n", mirovex::testing::DescribeForTest(result.error()).c_str());
    return 1;
  }
  std::printf("pictures %llu, audio frames %llu, damaged spots %llu\n",
              static_cast<unsigned long long>(result->pictures),
              static_cast<unsigned long long>(result->audioFrames),
              static_cast<unsigned long long>(result->damagedSpots));
  return 0;
}
