#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/recording/recording_bytes.h"

// The one scan of a recording: video bytes, video heads and audio blocks taken apart
// in recording order and handed to a sink. Used by the conversion, the extraction and
// the older split stage alike.

namespace mirovex::core {

// Where an audio block sits in the recording, relative to the video around it.
struct AudioBlockPosition {
  // Video bytes handed to the sink before this block (the picture it follows is the
  // one those bytes end in).
  std::uint64_t videoBytesBefore = 0;
  // The block's number, from 0 (from the scan's start).
  std::uint64_t index = 0;
  // Where the block's first A-law byte sits in the recording.
  std::uint64_t offset = 0;
};

// Receives what the scan takes apart. Any call may return false to stop the scan
// (ScanResult::kSinkFailed); the sink keeps the reason.
class ScanSink {
 public:
  virtual ~ScanSink() = default;
  // A recognised video head; `fps` is its frame rate (1 to 30) or 0 when it gives
  // none. Heads are recognised until one gives a frame rate.
  virtual bool OnVideoHead(int fps) = 0;
  // Video elementary stream bytes, in order; `offset` is where bytes[0] sits in the
  // recording. Each recognised head stands in the stream as one 0x00 byte (its
  // offset the head's). A run may be cut anywhere. `startCodes` says where each
  // 00 00 01 lying wholly in `bytes` begins, in order: the scan looks at every one
  // to find the heads, so the stream's reader need not search the bytes again.
  virtual bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                       std::span<const std::uint32_t> startCodes) = 0;
  // One audio block's A-law payload, whole (only the recording's end may cut it short).
  virtual bool OnAudio(std::span<const std::uint8_t> alaw, const AudioBlockPosition& at) = 0;
  // ScanOptions::lenient only: the audio head at `offset` declares `length` bytes (0
  // or more than kMaxAudioPayload), so it is taken as video bytes.
  virtual void OnBadAudioHead(std::uint64_t /*offset*/, std::size_t /*length*/) {}
};

enum class ScanResult {
  kOk,
  kEmptyPayload,    // an audio head declares an empty payload (not when lenient)
  kPayloadTooLong,  // an audio head declares more than 4096 bytes (not when lenient)
  kReadFailed,      // reading the recording failed; errno kept in ScanOutcome
  kSinkFailed,      // the sink returned false
  kCancelled,       // the cancel flag was set
};

struct ScanOutcome {
  ScanResult result = ScanResult::kOk;
  int error = 0;  // errno for kReadFailed
  std::uint64_t bytesScanned = 0;
  bool videoHeadSeen = false;
  int fps = 0;  // first frame rate a head gave, else 0
  // The recording's size when the scan began, and whether it got shorter than that
  // while it was read (fewer bytes came than it held): what was read may not be what
  // the recording holds now.
  std::uint64_t sizeAtStart = 0;
  bool shrank = false;
};

struct ScanOptions {
  std::size_t readBlock = std::size_t{1} << 20;
  // Checked once per read block.
  const std::atomic<bool>* cancel = nullptr;
  // Bytes scanned of the recording's size: at the start, about once per MiB, at the end.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // An audio head declaring no bytes or too many is no audio head: its bytes go on as
  // video and the sink hears of it. Otherwise the scan stops there.
  bool lenient = false;
  // The scan starts inside the video, after the recording's video head (read from a
  // picture's first byte on): bytes are video from the first, and heads are recognised
  // only while this is 0, as they were by a scan from the start.
  std::optional<int> resumeAfterHead;
};

// A recording's first video head lies within its first bytes this far (a carved or
// recovered file may carry junk before it); a file with none there is no recording.
// One rule for whoever scans: finding recordings in a folder, converting a named one.
inline constexpr std::uint64_t kHeadSearchBytes = std::uint64_t{16} << 20;

inline constexpr std::size_t kMaxAudioPayload = 4096;
inline constexpr std::size_t kVideoHeadSize = 16;
inline constexpr std::size_t kAudioHeadSize = 8;

// Reads the open recording `fd` from its current position to its end, once; or up to
// kHeadSearchBytes, when no video head comes by then (videoHeadSeen stays false).
ScanOutcome ScanRecording(int fd, ScanSink& sink, const ScanOptions& options = {});
// The same for the bytes of a recording, from their position on.
ScanOutcome ScanRecording(RecordingBytes& bytes, ScanSink& sink, const ScanOptions& options = {});

}  // namespace mirovex::core
