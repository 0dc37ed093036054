/*
 * Both entry points return -1 without opening a file, which callers take as failure because only 1
 * means success.
 */
#include "pipeline/mp4_muxer.h"

int MuxMp4(const std::string&, const std::string&, const std::string&, int*, const ProgressFn&,
           std::string*) {
  return -1;  // not built yet
}

int MuxMp4File(const std::string&, const std::string&, const std::string&, int*, std::FILE*,
               const ProgressFn&) {
  return -1;  // not built yet
}
