#pragma once

#include <optional>

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

#include "core/error.h"
#include "core/index/index_store.h"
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
  // With `wholeCount`: how long the whole MP4 shows pictures, by the index's clock.
  std::int64_t durationUs = 0;

  // Seconds the whole MP4 lasts; 0 until the recording has been read whole.
  double Seconds() const;
};

// What a list shows of the recording `index` was made of.
RecordingFacts FactsOf(const RecordingIndex& index);

enum class ProbeDepth {
  // The first bytes only (a few MiB at most): head, codec, size, resolution, sound.
  kHead,
  // The whole recording, indexed (the one read a conversion needs): also the pictures
  // counted and the length.
  kWhole,
};

struct ProbeOptions {
  ProbeDepth depth = ProbeDepth::kWhole;
  const std::atomic<bool>* cancel = nullptr;
  // kWhole: the index the facts are read from is taken from here, or made and kept here,
  // for the preview and the conversion that follow. May be null.
  IndexStore* indexes = nullptr;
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
