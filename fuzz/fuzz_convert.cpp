// libFuzzer: the whole conversion; a success must be a playable MP4.
#include <cstdio>
#include <cstdlib>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = mirovex::fuzz::CheckConvert({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "conversion invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
