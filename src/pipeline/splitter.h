#pragma once

#include <string>

#include "pipeline/progress.h"

// Result codes of SplitRecording.
enum SplitResult : int {
  kSplitOk = 0,
  // An existing non-empty output could not be removed; or an audio block declares
  // an empty payload (N = 0).
  kSplitRemoveFailedOrEmptyPayload = -1,
  // Reserved: fewer than three bytes after an audio head. A recording that ends
  // there is complete; the cut head is dropped and the result is kSplitOk.
  kSplitAudioHeadCut = -2,
  // Reserved: fewer than four bytes after a 0x00. A recording that ends there is
  // complete; those bytes are video bytes and the result is kSplitOk.
  kSplitZeroAtEnd = -3,
  // An audio head declares a payload longer than 4096 bytes.
  kSplitPayloadTooLong = -4,
  // The recording does not exist, is a folder, or cannot be opened for reading.
  kSplitCannotOpenRecording = -5,
  // An output cannot be created or opened (missing folder, no access, symbolic link).
  kSplitCannotOpenOutput = -6,
  // Writing an output failed (disk full, I/O error).
  kSplitWriteFailed = -7,
  // Reading the recording failed part way (I/O error).
  kSplitReadFailed = -8,
};

// Reads the recording at `strPath` once and writes its video elementary stream to
// `strVideoOut` (each recognised video head replaced by one 0x00) and the A-law
// payloads of its audio blocks to `strAudioOut`. Sets *nVideoFps to 0, then to the
// frame rate of the video head when it gives one (1 to 30). The recording is only
// ever read. Returns a SplitResult.
int SplitRecording(const std::string& strPath, const std::string& strAudioOut,
                   const std::string& strVideoOut, int* nVideoFps, const ProgressFn& progress = {});
