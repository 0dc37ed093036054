// libFuzzer: the H.264 and H.265 readers and the picture clock.
#include <cstdio>
#include <cstdlib>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = mirovex::fuzz::CheckSyntax({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "syntax invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
