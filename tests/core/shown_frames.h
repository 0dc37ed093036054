#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/recording_builder.h"

// Pictures compared by what a decoder makes of them: a hash of each decoded picture's
// visible samples (every plane), so an MP4's pictures can be matched with the source
// stream's, bit for bit.
namespace mirovex::testing {

struct ShownVideo {
  // Per picture shown, in presentation order.
  std::vector<std::uint64_t> hashes;
  std::vector<double> seconds;  // its time on the MP4's time line
  // Pictures decoded but not shown: before or after the edit list's span.
  std::size_t hidden = 0;
  std::size_t packets = 0;
  bool firstPacketKey = false;
  double frameSeconds = 0;  // the first packet's duration
};

// The MP4's video as a player shows it: every packet decoded, the pictures of the
// packets libavformat's demuxer marks as outside the edit list not shown.
ShownVideo DecodeShown(const std::string& mp4);

// Every picture of an Annex B stream in presentation order, decoded from its start.
std::vector<std::uint64_t> StreamPictureHashes(std::span<const std::uint8_t> stream,
                                               VideoCodec codec);

}  // namespace mirovex::testing
