#pragma once

// What the outputs of a batch are called, in one place: names that say what a file
// holds (the recording, the part of it, the recordings joined), and the mark that
// tells an MP4 made of a recording from any other file of its name.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/convert.h"

namespace mirovex::batch {

// "0-12.250", "1-02-03.500": a media time as core::FormatClipTime writes it, with '-'
// in place of ':' so the name is valid on every file system.
std::string TimeInName(std::int64_t us);

// The stem of the MP4 of `recordings` (one recording, or the parts of a join in their
// order) over `range`:
//   whole recording  "ch02_20240313_084914"
//   part of it       "ch02_20240313_084914 0-12.250–0-15.083" (an open start is 0, an
//                    open end is left blank: "ch02 0-12.250–")
//   join             "ch01_080000–ch01_100000", with its part after it as above.
std::string Mp4StemFor(const std::vector<std::string>& recordings, const core::TimeRange& range);

// "<stem>.mp4" for Mp4StemFor.
std::string Mp4NameFor(const std::vector<std::string>& recordings, const core::TimeRange& range);

// The first of `folder`/<stem>.mp4, <stem>-1.mp4, ... that is neither on disk (a
// dangling link counts) nor in `taken`.
std::string FreeMp4Path(const std::string& folder, const std::string& stem,
                        const std::set<std::string>& taken = {});

// Marks `mp4` as made of `recordings` over `range`, as they are now (each one's name,
// size and modification time), with the MP4's own size: an extended attribute of the
// file. Where the file system keeps none, there is no mark.
void MarkOutputOf(const std::string& mp4, const std::vector<std::string>& recordings,
                  const core::TimeRange& range);

// True when `mp4` bears the mark of exactly these recordings over `range`, and neither
// the recordings nor the MP4 have changed since: it is their conversion already.
bool IsOutputOf(const std::string& mp4, const std::vector<std::string>& recordings,
                const core::TimeRange& range);

}  // namespace mirovex::batch
