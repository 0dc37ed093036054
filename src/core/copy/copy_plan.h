#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/audio/early_sound.h"
#include "core/error.h"
#include "core/files/output_file.h"
#include "core/mp4/mp4_writer.h"
#include "core/observer.h"
#include "core/plan/conversion_plan.h"
#include "core/video/first_picture.h"

// The copy: what the plan chose, read again (the pictures from the random-access one
// each recording starts at, the A-law blocks where the index found them), the pictures
// copied into the MP4, the sound encoded beside them on the encoder's thread, both
// written in time order, and the edit that shows exactly the range.

namespace mirovex::core {

struct CopyOptions {
  Mp4Options mp4;
  bool keepFirstPicture = false;
  const std::atomic<bool>* cancel = nullptr;
  // Bytes of the recordings read for the copy, of those it will read.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // The copy has read everything (kFinishingAudio), then writes the index (kWritingIndex).
  std::function<void(Phase)> phase;
  // The sound encoded while the recordings were indexed: its encoder is taken over when
  // the plan places exactly what it was given.
  EarlySound* early = nullptr;
};

// Whether the plan's sound is exactly the blocks `early` was given: in that order, whole
// and one right after the other, so its frames are the plan's.
bool PlacesEarlySound(const ConversionPlan& plan, const EarlySound& early);

struct CopyOutcome {
  std::uint64_t pictures = 0;
  std::uint64_t audioFrames = 0;
  std::optional<PreviewPicture> firstPicture;
};

// Writes the MP4 of `plan` into `file` (`target` names it in errors), complete with its
// index; the caller places it.
std::expected<CopyOutcome, ConvertError> CopyPlan(const ConversionPlan& plan, HiddenFile& file,
                                                  const std::string& target,
                                                  const CopyOptions& options);

}  // namespace mirovex::core
