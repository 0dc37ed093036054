#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"

namespace mirovex::cli {

// Everything the converter tells the user on standard error, control characters
// escaped. On a terminal every worker has a live line (stage and percentage) kept
// below the finished lines, with the whole run's line under them; elsewhere only
// finished recordings, errors and the summary are written. Once the stream cannot be
// written (a pipe whose reader has gone), nothing more is written to it and the run
// goes on.
class Console {
 public:
  Console(std::FILE* stream, Verbosity verbosity, bool live, int workers);

  // Replaces worker `slot`'s live line; the empty text removes it.
  void SetLive(int slot, const std::string& text);
  // Replaces the run's line under the workers' ("3 of 12, 1:05 left").
  void SetOverall(const std::string& text);
  // A recording converted ("cam01.h264: converted to out/cam01.mp4"); not with -q.
  void Note(const std::string& line);
  // Always shown.
  void Error(const std::string& line);
  // The summary at the end; not with -q.
  void Summary(const std::string& line);
  // Erases the live lines before the process ends on an interrupt; skipped when
  // another thread is writing at that moment.
  void AbandonLive();

  bool live() const { return live_; }

 private:
  void PrintLocked(const std::string& line);
  void FlushLocked();
  void RedrawLocked();
  void EraseLiveLocked();
  std::string FitToWidth(const std::string& text) const;

  std::mutex mutex_;
  std::FILE* stream_;
  Verbosity verbosity_;
  bool live_;
  int width_ = 0;
  std::vector<std::string> slots_;
  std::string overall_;
  int drawnLines_ = 0;
  bool closed_ = false;  // a write failed: the reader has gone
};

// `text` with its control characters written out ("\n", "\t", "\x1b", also the
// C1 controls U+0080 to U+009F), so that a file name cannot split a message over
// lines or send commands to the terminal.
std::string EscapeControls(std::string_view text);

// True when `stream` is a terminal.
bool IsTerminal(std::FILE* stream);

}  // namespace mirovex::cli
