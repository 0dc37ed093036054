#pragma once

#include <cstdint>
#include <span>
#include <string>

// The invariants the fuzz targets check, shared with the test that runs the kept
// corpus in the ordinary build. Each returns "" when they hold, else what broke.
namespace mirovex::fuzz {

// SplitRecording on `data` as a file: its outputs together are never larger than the
// recording, and it agrees with the byte-at-a-time reference scan in result, frame
// rate and both outputs.
std::string CheckSplit(std::span<const std::uint8_t> data);

// The whole conversion of the recording in `data` after its first byte, which picks
// the file's name: .h265 when it is odd, else .h264 (the core reads the codec from the
// name). A success leaves exactly one file, an MP4
// that libavformat opens as MP4 with a video stream holding a packet, not larger than
// the recording plus a fixed allowance and a little per packet; a failure leaves
// nothing. The recording is never changed.
std::string CheckConvert(std::span<const std::uint8_t> data);

// The stream parsers and the picture clock on `data` after its first byte (odd:
// H.265, else H.264; (byte >> 1) % 20 a declared reorder depth, 17 to 19 none), the
// rest cut into NAL units at its start codes: every unit goes through the parameter
// set and slice readers, and the clock gives every picture pushed exactly once, in
// decode order, never with pts below dts, and each pts once.
std::string CheckSyntax(std::span<const std::uint8_t> data);

// The byte CheckConvert's input starts with for each codec.
inline constexpr std::uint8_t kPickH264 = '4';
inline constexpr std::uint8_t kPickH265 = '5';

}  // namespace mirovex::fuzz
