// FAAC alone, with the conversion's settings, on an A-law file: the one step of a
// conversion no design removes, timed as a whole process beside it.
// Usage: bench_faac_alone IN.alaw OUT.aac
#include <chrono>
#include <cstdio>

#include "reference/aac_encoder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.alaw OUT.aac\n", argv[0]);
    return 2;
  }
  return EncodeAacFile(argv[1], argv[2], std::chrono::milliseconds(0)) == kAacOk ? 0 : 1;
}
