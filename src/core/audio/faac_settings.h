#pragma once

#include <faac.h>

#include <memory>

// The AAC encoder as every conversion uses it: AAC-LC, 8000 Hz mono, ADTS framing.
// One place for the settings, so the conversion and the file-based reference chain
// can never drift apart.

namespace mirovex::core {

inline constexpr unsigned long kFaacSampleRate = 8000;
inline constexpr unsigned int kFaacChannels = 1;

struct FaacCloser {
  void operator()(void* encoder) const {
    if (encoder) faacEncClose(encoder);
  }
};
using UniqueFaac = std::unique_ptr<void, FaacCloser>;

// Sets AAC-LC at 32 kbit/s with a 3800 Hz band (speech and tones up to the A-law band
// edge stay clean; the library's default cuts at 3360 Hz), no TNS, ADTS output and
// 16-bit input. False when the encoder refuses.
inline bool ConfigureFaac(faacEncHandle encoder) {
  faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(encoder);
  if (!config) return false;
  config->mpegVersion = MPEG4;
  config->aacObjectType = LOW;
  config->useTns = 0;
  config->bitRate = 32000;
  config->bandWidth = 3800;
  config->outputFormat = ADTS_STREAM;
  config->inputFormat = FAAC_INPUT_16BIT;
  return faacEncSetConfiguration(encoder, config) != 0;
}

}  // namespace mirovex::core
