#pragma once

#include <sys/stat.h>

#include <expected>
#include <string>

#include "core/error.h"
#include "core/files/file_util.h"
#include "core/recording/recording_scanner.h"

// Opening a recording for a scan, and what a scan that went wrong means, as the
// errors every run of the core reports.

namespace mirovex::core {

// The cause for an errno met opening or reading the recording.
ErrorCause RecordingCause(int error);

// Refuses anything but a regular file before it is opened, so a FIFO or a device is
// never read from.
std::expected<void, ConvertError> StatRecording(const std::string& path, struct stat& st);

std::expected<UniqueFd, ConvertError> OpenRecording(const std::string& path);

// The error a scan of `path` ended with; a scan that ended well or that its sink
// stopped gives a plain read error.
ConvertError ScanError(const ScanOutcome& outcome, const std::string& path);

}  // namespace mirovex::core
