#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/recording_builder.h"

// Sound laid into test recordings and found again in the MP4 by correlation.
namespace mirovex::testing {

inline constexpr int kSoundRate = 8000;

// Noise filtered into the A-law band, different at every instant, so a cross-
// correlation has one sharp peak; `seed` makes another sound.
std::vector<float> NoiseSound(std::size_t samples, std::uint32_t seed = 12345);

// The A-law code whose sound is nearest `sample` (-1 to 1).
std::uint8_t ToAlaw(float sample);

// The MP4's sound as a player gives it: decoded on the presentation time line from 0,
// up to where the edit list ends it, zeros where there is none. Empty without sound.
std::vector<float> DecodeSound(const std::string& mp4);

// The lag (in samples) at which `heard` best matches `reference` over [from, to) of
// the reference, searched within +-range.
int BestLag(const std::vector<float>& reference, const std::vector<float>& heard, std::int64_t from,
            std::int64_t to, int range);

double Rms(const std::vector<float>& s, std::int64_t from, std::int64_t to);

// A recording of `stream` (one picture per access unit) at `fps`, each picture followed
// by the A-law of its time from `sound` (none when `sound` is empty), written to `path`.
void WriteRecording(const std::string& path, const Bytes& stream, VideoCodec codec, int fps,
                    const std::vector<float>& sound);
// The same with the video head saying `headFps` (0 too) and the sound laid as the
// pictures last at `rateNum`/`rateDen` pictures a second.
void WriteRecording(const std::string& path, const Bytes& stream, VideoCodec codec, int headFps,
                    int rateNum, int rateDen, const std::vector<float>& sound);

}  // namespace mirovex::testing
