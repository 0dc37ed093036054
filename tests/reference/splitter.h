#pragma once

#include <cstddef>
#include <string>

#include "reference/progress.h"

// Result codes of SplitRecording. Only kSplitOk is a success.
enum SplitResult : int {
  kSplitOk = 0,
  // An existing non-empty output could not be removed (nothing was scanned); or an
  // audio head declares an empty payload (N = 0).
  kSplitRemoveFailedOrEmptyPayload = -1,
  // Not returned: an audio head cut short by the end of the recording is dropped
  // and the split succeeds, since a recording may stop anywhere.
  kSplitAudioHeadCut = -2,
  // Not returned: fewer than four bytes after a 0x00 at the very end are video
  // bytes like any other and the split succeeds.
  kSplitZeroAtEnd = -3,
  // An audio head declares a payload longer than 4096 bytes.
  kSplitPayloadTooLong = -4,
  // The recording does not exist, is a folder, or cannot be opened for reading.
  kSplitCannotOpenRecording = -5,
  // An output cannot be created or opened: missing folder, no access, a symbolic
  // link at its last component, or the recording itself under another name.
  kSplitCannotOpenOutput = -6,
  // Writing or closing an output failed (disk full, I/O error).
  kSplitWriteFailed = -7,
  // Reading the recording failed part way (I/O error).
  kSplitReadFailed = -8,
};

// Reads the recording at `strPath` once and writes its video elementary stream to
// `strVideoOut` (each recognised video head replaced by one 0x00) and the A-law
// payloads of its audio blocks to `strAudioOut`. Nothing before the first video
// head reaches either output. An output that holds data is replaced; an empty one
// is reused. Sets *nVideoFps to 0, then to the frame rate of the first video head
// that gives one (1 to 30); while none has, every video head is recognised again.
// The recording is only ever read. On a failure during the scan both outputs keep
// what was split before it. `progress` gets bytes scanned of the recording's size,
// at the start, about once per megabyte and at the end. Returns a SplitResult.
int SplitRecording(const std::string& strPath, const std::string& strAudioOut,
                   const std::string& strVideoOut, int* nVideoFps, const ProgressFn& progress = {});

namespace mirovex::detail {

inline constexpr std::size_t kSplitReadBlock = 1 << 20;

// SplitRecording reading the recording in blocks of `readBlock` bytes; tests use
// small blocks to put heads and audio blocks across block edges.
int SplitRecordingInBlocks(const std::string& strPath, const std::string& strAudioOut,
                           const std::string& strVideoOut, int* nVideoFps,
                           const ProgressFn& progress, std::size_t readBlock);

}  // namespace mirovex::detail
