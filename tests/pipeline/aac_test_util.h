#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

// Helpers for the A-law and AAC tests. Everything that judges our output goes
// through libavcodec, never through our own decoder.
namespace mirovex::aactest {

using mirovex::testing::ScratchDir;

using Bytes = std::vector<std::uint8_t>;

// A-law codes to linear samples with libavcodec's pcm_alaw decoder.
std::vector<std::int16_t> ReferenceAlawDecode(const Bytes& alaw);

// Linear samples to A-law codes with libavcodec's pcm_alaw encoder.
Bytes ReferenceAlawEncode(const std::vector<std::int16_t>& pcm);

struct DecodedAac {
  bool ok = false;
  std::string error;
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;  // mono, scaled to the 16-bit range
};

// Decodes an ADTS file with libavcodec's AAC decoder, flushing it at the end.
DecodedAac DecodeAacFile(const std::string& path);

struct AdtsFrame {
  std::size_t offset = 0;
  std::size_t length = 0;  // header included
};

// Walks the ADTS frames of `bytes` by their length fields. Returns false (with
// `error`) when something other than whole ADTS frames is found.
bool SplitAdtsFrames(const Bytes& bytes, std::vector<AdtsFrame>& frames, std::string& error);

// Signal-to-noise ratio of `actual` against `reference` over their first `count`
// samples, in dB.
double SnrDb(const std::vector<std::int16_t>& reference, const std::vector<float>& actual,
             std::size_t count);

// 440 Hz + 1000 Hz at 8000 Hz.
std::vector<std::int16_t> TwoTone(std::size_t count);
// Linear sweep from 100 Hz to 3800 Hz across `count` samples at 8000 Hz.
std::vector<std::int16_t> Chirp(std::size_t count);

}  // namespace mirovex::aactest
