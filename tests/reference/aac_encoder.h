#pragma once

#include <chrono>
#include <string>

#include "reference/progress.h"

// Result codes of EncodeAacFile: 1 is success, everything else a failure.
enum AacResult : int {
  kAacOk = 1,
  kAacRemoveFailed = -1,       // an existing non-empty AAC file could not be replaced
  kAacCannotOpenAlaw = -2,     // the A-law file is missing, a folder or unreadable
  kAacCannotOpenOutput = -3,   // the AAC file cannot be created or opened
  kAacCannotOpenEncoder = -4,  // the AAC encoder could not be opened
  kAacConfigRefused = -5,      // the encoder refused its configuration
  kAacWriteFailed = -6,        // an encoded frame could not be written whole
  kAacReadFailed = -7,         // reading the A-law file failed part way
};

// Decodes the A-law file (8000 Hz, mono, one byte per sample) and encodes it to
// MPEG-4 AAC-LC in ADTS frames (1024 samples each) at `aacPath`.
//
// The A-law file is opened read-only and never created. The AAC file is opened like
// every intermediate (OpenFreshOutput): a non-empty one is replaced, an empty one
// reused, a symbolic link refused. All of the input is encoded: the last samples go
// out as a shorter frame and the encoder's look-ahead is drained, so the decoded AAC
// covers the whole input (sample n of the input is sample n of the decode). An empty
// A-law file gives an empty AAC file, which callers take as "no audio".
//
// Pauses `pauseAfterFrame` after each frame handed to the encoder so a window thread
// keeps breathing; headless callers pass 0. `progress` receives the A-law bytes
// consumed of the file's size. On failure the AAC file may hold a partial stream.
int EncodeAacFile(const std::string& alawPath, const std::string& aacPath,
                  std::chrono::milliseconds pauseAfterFrame = std::chrono::milliseconds(1),
                  const ProgressFn& progress = {});
