// One probe of a recording's facts, for timing from outside: prints what it found.
//   bench_probe head|whole RECORDING
#include <cstdio>
#include <string_view>

#include "core/convert.h"
#include "core/probe.h"
#include "support/describe_error.h"

// Exits with 2 on bad arguments and 1 when the probe fails, so a timing script can tell them
// apart. The argument count is tested first, so argv[1] is not read when it is missing.
int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "head" && std::string_view(argv[1]) != "whole")) {
    std::fprintf(stderr, "usage: %s head|whole RECORDING\n", argv[0]);
    return 2;
  }
  namespace core = mirovex::core;
  const auto depth =
      std::string_view(argv[1]) == "head" ? core::ProbeDepth::kHead : core::ProbeDepth::kWhole;
  const auto facts = core::ProbeRecording(argv[2], {.depth = depth, .cancel = nullptr});
  if (!facts) {
    std::fprintf(stderr, "%s\n", mirovex::testing::DescribeForTest(facts.error()).c_str());
    return 1;
  }
  // The word in brackets qualifies the picture count: without wholeCount it covers only the first
  // bytes, so it must not be read as a total.
  std::printf("%dx%d, %.3f fps, sound %s, %llu pictures (%s), %.1f s, %llu bytes\n", facts->width,
              facts->height, facts->frameRate, facts->sound ? "yes" : "no",
              static_cast<unsigned long long>(facts->pictures),
              facts->wholeCount ? "all" : "first bytes", facts->Seconds(),
              static_cast<unsigned long long>(facts->size));
  return 0;
}
