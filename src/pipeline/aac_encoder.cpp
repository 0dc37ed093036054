/*
 * Reports kAacCannotOpenEncoder for every call, without touching files or calling progress.
 */
#include "pipeline/aac_encoder.h"

int EncodeAacFile(const std::string&, const std::string&, std::chrono::milliseconds,
                  const ProgressFn&) {
  return kAacCannotOpenEncoder;  // not built yet
}
