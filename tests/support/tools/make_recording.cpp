// Builds a recording in the recorder's container from a raw elementary stream and
// raw A-law bytes, and writes the outputs a correct split must give beside it.
//
//   make_recording --codec h264|h265 --fps N --video STREAM --alaw ALAW
//                  [--stray OFFSET[,OFFSET...]] --out DIR
//
// DIR receives recording.<codec>, video.<codec> (0x00 followed by the stream) and
// audio.alaw.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "support/recording_builder.h"

using namespace mirovex::testing;

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: make_recording --codec h264|h265 --fps N --video STREAM --alaw ALAW "
               "[--stray OFFSET,...] --out DIR\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::string codecName, videoPath, alawPath, outDir, stray;
  int fps = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--codec")
      codecName = value;
    else if (key == "--fps")
      fps = std::atoi(value.c_str());
    else if (key == "--video")
      videoPath = value;
    else if (key == "--alaw")
      alawPath = value;
    else if (key == "--stray")
      stray = value;
    else if (key == "--out")
      outDir = value;
    else
      return Usage();
  }
  if (argc % 2 != 1 || (codecName != "h264" && codecName != "h265") || videoPath.empty() ||
      alawPath.empty() || outDir.empty())
    return Usage();

  try {
    InterleaveOptions options;
    options.codec = codecName == "h264" ? VideoCodec::kH264 : VideoCodec::kH265;
    options.fps = fps;
    std::stringstream offsets(stray);
    for (std::string item; std::getline(offsets, item, ',');)
      if (!item.empty()) options.strayBlockOffsets.push_back(std::stoul(item));

    Bytes stream = ReadFileBytes(videoPath);
    Bytes alaw = ReadFileBytes(alawPath);
    Recording recording = InterleaveRecording(stream, alaw, options);
    WriteFileBytes(outDir + "/recording." + codecName, recording.bytes);
    WriteFileBytes(outDir + "/video." + codecName, recording.expectedVideo);
    WriteFileBytes(outDir + "/audio.alaw", recording.expectedAlaw);
    std::printf("%s: %zu frames, %zu bytes (video %zu, A-law %zu)\n", outDir.c_str(),
                AccessUnitOffsets(stream, options.codec).size(), recording.bytes.size(),
                recording.expectedVideo.size(), recording.expectedAlaw.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_recording: %s\n", e.what());
    return 1;
  }
  return 0;
}
