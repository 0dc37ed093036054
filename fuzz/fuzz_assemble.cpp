// libFuzzer: the access-unit assembler with its parameter set and slice readers.
#include <cstdio>
#include <cstdlib>

#include "assemble_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = mirovex::fuzz::CheckAssemble({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "assemble invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
