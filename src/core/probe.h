#pragma once

#include <optional>

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

#include "core/error.h"
#include "core/video/access_units.h"
#include "core/video/first_picture.h"

// What a list of recordings shows before anything is converted, read with the
// conversion's own scan and parameter-set readers, without decoding or writing.

namespace mirovex::core {

struct RecordingFacts {
  std::uint64_t size = 0;  // bytes
  VideoCodec codec = VideoCodec::kUnknown;
  int width = 0;  // 0 until a sequence parameter set is read
  int height = 0;
  // Pictures a second as the MP4 times them (ChooseFrameRate: the heads, the stream's
  // timing, and the sound's length once the whole recording is read).
  double frameRate = 0;
  bool sound = false;
  // Pictures counted; the whole recording's only when `wholeCount`.
  std::uint64_t pictures = 0;
  bool wholeCount = false;

  // Seconds the pictures last at `frameRate`; 0 until the pictures are counted.
  double Seconds() const;
};

enum class ProbeDepth {
  // The first bytes only (a few MiB at most): head, codec, size, resolution, sound.
  kHead,
  // The whole recording, at about the speed of reading it: also the pictures counted.
  kWhole,
};

struct ProbeOptions {
  ProbeDepth depth = ProbeDepth::kWhole;
  const std::atomic<bool>* cancel = nullptr;
};

// Fails with the conversion's own causes: missing, unreadable, not a recording (no
// video head within the first bytes), read error, cancelled.
std::expected<RecordingFacts, ConvertError> ProbeRecording(const std::string& path,
                                                           const ProbeOptions& options = {});

// The first picture a decoder can start from, decoded, when one comes within the
// recording's first 16 MiB: the window's preview of a recording before it is converted.
std::optional<PreviewPicture> PreviewRecording(const std::string& path,
                                               const std::atomic<bool>* cancel = nullptr);

// Whether `path` is a recording: a readable file with a video head near its start.
// Reads at most a few MiB, whatever the file's size.
bool IsRecording(const std::string& path);

}  // namespace mirovex::core
