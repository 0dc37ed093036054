#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/index/recording_index.h"

// Indexes a process keeps for the recordings it reads again: the window indexes a
// recording for its preview, then converts it, and the conversion need not read it a
// first time again. Off until enabled, so a command-line run holds nothing it no longer
// needs. An index is given out only while its file is the one it was made of.

namespace mirovex::core {

// Keeps up to about `maxBytes` of indexes, the least recently used dropped first; 0
// turns keeping off and drops them all.
void KeepIndexes(std::size_t maxBytes);

// The index kept for the recording at `path`, when the file there (`st`, as the caller
// found it) is still the one it was made of; else none.
std::shared_ptr<const RecordingIndex> KeptIndex(const std::string& path, const struct stat& st);

// Keeps `index` (when keeping is on and the index tells a whole, unchanged read).
void KeepIndex(std::shared_ptr<const RecordingIndex> index);

// How many times KeptIndex gave an index out since the process began.
std::uint64_t KeptIndexHits();

}  // namespace mirovex::core
