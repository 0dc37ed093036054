#pragma once

#include <chrono>
#include <string>

#include "pipeline/progress.h"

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

// Decodes the A-law file (8000 Hz, mono) and encodes it to AAC-LC in ADTS frames at
// `aacPath`, replacing what was there. Pauses `pauseAfterFrame` after each frame
// handed to the encoder so a window thread keeps breathing; headless callers pass 0.
int EncodeAacFile(const std::string& alawPath, const std::string& aacPath,
                  std::chrono::milliseconds pauseAfterFrame = std::chrono::milliseconds(1),
                  const ProgressFn& progress = {});
