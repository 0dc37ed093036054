/*
 * Computes packet times and picks the next input using plain arithmetic, with no calls into libav.
 * SynthesisePacketTimes validates the time base, then tries TimesFor with the given rate and again
 * with the fallback rate. ChooseNextInput keeps no state: the caller passes in the ended flags and
 * the time comparison.
 */
#include "reference/mux_rules.h"

#include <cmath>

namespace mirovex {

namespace {

// 2^63: the first double past the signed 64-bit range.
constexpr double kInt64Limit = 9223372036854775808.0;

// Truncates toward zero when the result is a signed 64-bit value other than the
// "no timestamp" marker (the lowest value).
std::optional<std::int64_t> TruncateToInt64(double value) {
  // The range is checked first because casting an out-of-range double to an integer is undefined
  // behaviour.
  if (!std::isfinite(value) || value >= kInt64Limit || value <= -kInt64Limit) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::optional<PacketTimes> TimesFor(Ratio frameRate, double tickMicroseconds,
                                    std::int64_t frameIndex) {
  if (frameRate.num == 0 || frameRate.den == 0) return std::nullopt;
  const double framesPerSecond =
      static_cast<double>(frameRate.num) / static_cast<double>(frameRate.den);
  // Written as a negation so that NaN would be rejected along with zero and negative rates.
  if (!(framesPerSecond > 0.0)) return std::nullopt;
  const std::optional<std::int64_t> frameMicroseconds =
      TruncateToInt64(1000000.0 / framesPerSecond);
  // A rate beyond a million frames a second would stamp every packet alike.
  if (!frameMicroseconds || *frameMicroseconds <= 0) return std::nullopt;

  std::int64_t elapsedMicroseconds = 0;
  if (__builtin_mul_overflow(frameIndex, *frameMicroseconds, &elapsedMicroseconds)) {
    return std::nullopt;
  }
  // At 30 fps a frame is 33333 microseconds, and a 1/1200000 tick is about 0.8333. Frame 2 gives
  // 66666 / 0.8333 = 79999.2, so 79999.
  const std::optional<std::int64_t> pts =
      TruncateToInt64(static_cast<double>(elapsedMicroseconds) / tickMicroseconds);
  const std::optional<std::int64_t> duration =
      TruncateToInt64(static_cast<double>(*frameMicroseconds) / tickMicroseconds);
  if (!pts || !duration) return std::nullopt;
  // Decoding and presentation times are equal, so packets are numbered in the order they are read.
  return PacketTimes{*pts, *pts, *duration};
}

}  // namespace

std::optional<PacketTimes> SynthesisePacketTimes(Ratio frameRate, Ratio timeBase,
                                                 std::int64_t frameIndex) {
  if (timeBase.num == 0 || timeBase.den == 0) return std::nullopt;
  const double tickMicroseconds =
      static_cast<double>(timeBase.num) / static_cast<double>(timeBase.den) * 1000000.0;
  if (!(tickMicroseconds > 0.0) || !std::isfinite(tickMicroseconds)) return std::nullopt;

  if (std::optional<PacketTimes> times = TimesFor(frameRate, tickMicroseconds, frameIndex)) {
    return times;
  }
  return TimesFor(kFallbackFrameRate, tickMicroseconds, frameIndex);
}

MuxInput ChooseNextInput(bool withAudio, bool videoEnded, bool audioEnded, int videoVsAudio) {
  const bool audioOpen = withAudio && !audioEnded;
  if (videoEnded) return audioOpen ? MuxInput::kAudio : MuxInput::kNone;
  // Without open audio the comparison is not consulted, so its value does not matter.
  if (!audioOpen) return MuxInput::kVideo;
  return videoVsAudio > 0 ? MuxInput::kAudio : MuxInput::kVideo;
}

}  // namespace mirovex
