// One conversion through the core, for timing with /usr/bin/time: prints what it wrote.
//   bench_core_convert RECORDING OUT.mp4 [FROM_SECONDS TO_SECONDS]
// With a range, only that part (a clip).
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/convert.h"
#include "support/describe_error.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s RECORDING OUT.mp4 [FROM_SECONDS TO_SECONDS]\n", argv[0]);
    return 2;
  }
  mirovex::core::TimeRange range;
  if (argc == 5) {
    range.fromUs = static_cast<std::int64_t>(std::atof(argv[3]) * 1e6);
    range.toUs = static_cast<std::int64_t>(std::atof(argv[4]) * 1e6);
  }
  const auto result = mirovex::core::ConvertRecording(
      {.recording = argv[1], .output = argv[2], .overwrite = true, .range = range});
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
