// libFuzzer: the recording scan against its byte-at-a-time reference.
#include <cstdio>
#include <cstdlib>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = mirovex::fuzz::CheckSplit({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "split invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
