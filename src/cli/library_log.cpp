/*
 * Passes FFmpeg's log output to the console in whole lines. The library has one callback for the
 * process, hence the global console pointer; the recording's name and unfinished text are kept per
 * thread.
 */
#include "cli/library_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>

#include "cli/console.h"

namespace mirovex::cli {
namespace {

std::atomic<Console*> routeConsole{nullptr};
thread_local std::string currentRecording;
thread_local std::string pendingText;
thread_local int printPrefix = 1;

void RouteLine(void* avcl, int level, const char* format, va_list args) {
  Console* console = routeConsole.load();
  if (!console || level > av_log_get_level()) return;
  char text[1024];
  av_log_format_line2(avcl, level, format, args, text, sizeof text, &printPrefix);
  // A line may arrive in pieces and waits here for its '\n': "a", then "b\n" prints "ab" once.
  pendingText += text;
  for (auto end = pendingText.find('\n'); end != std::string::npos; end = pendingText.find('\n')) {
    const std::string line = pendingText.substr(0, end);
    pendingText.erase(0, end + 1);
    if (line.empty()) continue;
    console->Error(currentRecording.empty() ? line : currentRecording + ": " + line);
  }
}

}  // namespace

LibraryLogRoute::LibraryLogRoute(Console& console, int maxLevel) {
  av_log_set_level(maxLevel);
  routeConsole.store(&console);
  av_log_set_callback(RouteLine);
}

LibraryLogRoute::~LibraryLogRoute() {
  av_log_set_callback(av_log_default_callback);
  routeConsole.store(nullptr);
}

void SetLogRecording(const std::string& recording) {
  currentRecording = recording;
  // Drops an unfinished line, which would otherwise appear under the next recording's name.
  pendingText.clear();
  printPrefix = 1;
}

}  // namespace mirovex::cli
