#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirovex::testing {

// What an MP4 holds per stream, read back with libavformat.
struct StreamPackets {
  std::string codec;
  std::vector<int> sizes;
  std::vector<bool> keys;
  std::uint64_t hash = 0;  // FNV-1a over every packet's data, in order
  std::vector<std::uint8_t> extradata;
  int width = 0, height = 0;
};

// Empty when the file cannot be read. `withoutEncoderName`: the audio packets as the
// core writes them, with FAAC's fill element naming the encoder taken out (the
// file-based chain copies FAAC's frames as they come).
std::vector<StreamPackets> ReadMp4Packets(const std::string& path, bool withoutEncoderName = false);

// The file-based chain: SplitRecording -> EncodeAacFile -> MuxMp4File into `mp4`.
// Empty string on success, else what failed.
std::string ReferenceConversion(const std::string& recording, const std::string& scratch,
                                const std::string& mp4);

}  // namespace mirovex::testing
