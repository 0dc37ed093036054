#pragma once

#include <cstdio>
#include <string>

#include "pipeline/progress.h"

// Copies the packets of a raw H.264/H.265 elementary stream and, when `audioPath`
// is not empty, an ADTS AAC file into a new MP4 file in `outFolder`, named after the
// local time at which muxing starts ("%Y-%m-%d-%H-%M-%S.mp4", with "-1", "-2", ...
// appended when that name is taken). `*nVideoFps` (1 to 30, else ignored) gives the
// video frame rate. Diagnostic lines go to standard output. Returns 1 on success,
// otherwise a failure code (-1 or a negative libav error code).
int MuxMp4(const std::string& videoPath, const std::string& audioPath, const std::string& outFolder,
           int* nVideoFps, const ProgressFn& progress = {}, std::string* writtenPath = nullptr);

// The muxer's core with an explicit output file, which it creates (or truncates).
// Diagnostic lines go to `diagnostics`, or nowhere when it is null.
int MuxMp4File(const std::string& videoPath, const std::string& audioPath,
               const std::string& outFile, int* nVideoFps, std::FILE* diagnostics = stdout,
               const ProgressFn& progress = {});
