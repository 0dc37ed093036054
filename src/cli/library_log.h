#pragma once

#include <string>

namespace mirovex::cli {

class Console;

// For its lifetime, the FFmpeg libraries' log lines (up to `maxLevel`) go to
// `console` as error lines, each after the name of the recording the logging
// thread converts, so that they neither tear the live lines nor leave the
// reader guessing which of the parallel conversions they are about.
class LibraryLogRoute {
 public:
  LibraryLogRoute(Console& console, int maxLevel);
  ~LibraryLogRoute();
  LibraryLogRoute(const LibraryLogRoute&) = delete;
  LibraryLogRoute& operator=(const LibraryLogRoute&) = delete;
};

// The recording the calling thread works on, for the lines above; empty: none.
void SetLogRecording(const std::string& recording);

}  // namespace mirovex::cli
