#include "pipeline/splitter.h"

int SplitRecording(const std::string&, const std::string&, const std::string&, int* nVideoFps,
                   const ProgressFn&) {
  if (nVideoFps) *nVideoFps = 0;
  return kSplitCannotOpenRecording;  // not built yet
}
