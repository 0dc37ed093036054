#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/index/index_store.h"
#include "core/index/recording_index.h"

// Any picture of a recording, decoded, at the time the whole MP4 shows it: a look-up in
// the index, the random-access picture before it read and decoded forward. Stepping on
// from the picture shown decodes only what lies between.

namespace mirovex::core {

struct PreviewFrame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // RGB24, rows of width*3 bytes, no padding
  std::int64_t timeUs = 0;        // when the MP4 shows it (whole MP4's time line)
  std::int64_t durationUs = 0;    // how long it is shown
};

class PictureSource {
 public:
  // Reads the whole recording once for its index, unless `indexes` holds one of this
  // file (and keeps the one made there).
  static std::expected<PictureSource, ConvertError> Open(const std::string& recording,
                                                         IndexStore* indexes = nullptr,
                                                         const std::atomic<bool>* cancel = nullptr);
  // Over an index made before of the file at `recording`.
  static std::expected<PictureSource, ConvertError> Open(
      const std::string& recording, std::shared_ptr<const RecordingIndex> index);
  PictureSource(PictureSource&&) noexcept;
  PictureSource& operator=(PictureSource&&) noexcept;
  ~PictureSource();

  std::int64_t durationUs() const { return durationUs_; }
  // Every picture shown, ascending; those a decoder can start at.
  const std::vector<std::int64_t>& pictureTimesUs() const { return times_; }
  const std::vector<std::int64_t>& randomAccessTimesUs() const { return randomAccess_; }
  const RecordingIndex& index() const { return *index_; }

  // The picture shown at `timeUs` (clamped to the pictures there are), decoded.
  std::expected<PreviewFrame, ConvertError> PictureAt(std::int64_t timeUs,
                                                      const std::atomic<bool>* cancel = nullptr);

 private:
  struct Decoder;
  PictureSource(std::shared_ptr<const RecordingIndex> index, std::unique_ptr<Decoder> decoder);

  std::shared_ptr<const RecordingIndex> index_;
  std::unique_ptr<Decoder> decoder_;
  std::vector<std::int64_t> times_;
  std::vector<std::int64_t> randomAccess_;
  std::int64_t durationUs_ = 0;
};

// The picture as a PNG file's bytes; a negative AVERROR on failure.
std::expected<std::vector<std::uint8_t>, int> EncodePng(const PreviewFrame& frame);

}  // namespace mirovex::core
