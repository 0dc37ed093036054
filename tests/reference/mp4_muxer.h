#pragma once

#include <cstdio>
#include <string>

#include "reference/progress.h"

// Copies the packets of a raw H.264/H.265 elementary stream and, when `audioPath`
// is not empty, of an ADTS AAC file into a new MP4 file in `outFolder`, named after the
// local time at which muxing starts: "<outFolder>/%Y-%m-%d-%H-%M-%S.mp4" (one '/' is
// always added). A name that is taken gets "-1", "-2", ... before ".mp4"; the file is
// created exclusively, so no existing file is ever replaced, not even by a conversion
// running at the same moment in another process. `*nVideoFps` (1 to 30, else set to 0
// and ignored) is the video frame rate. Diagnostic lines go to standard output.
// Returns 1 on success, otherwise -1 or a negative libav error code. `progress` gets the
// bytes of the video input read so far of its size. `*writtenPath` receives the MP4
// file's path whenever a file was left in the folder (also after a failed header or
// write, which leave the file behind), else an empty string.
int MuxMp4(const std::string& videoPath, const std::string& audioPath, const std::string& outFolder,
           int* nVideoFps, const ProgressFn& progress = {}, std::string* writtenPath = nullptr);

// The muxer's core with an explicit output file, which it creates or truncates, and
// always writes as MP4 whatever the name. Diagnostic lines go to `diagnostics`, or
// nowhere (neither the lines nor the library's stream dumps) when it is null.
//
// The video is always given timestamps (raw elementary streams carry none), from
// `*nVideoFps` or else the demuxer's frame-rate guess; the audio keeps its own. Both
// inputs are read to their ends, interleaved by time. A failure to write a packet, the
// trailer or the end of the file returns -1 after printing "Error occurred.".
// An audio input without an audio stream gives an MP4 with the video alone.
int MuxMp4File(const std::string& videoPath, const std::string& audioPath,
               const std::string& outFile, int* nVideoFps, std::FILE* diagnostics = stdout,
               const ProgressFn& progress = {});
