/*
 * Keeps a block of live lines at the bottom of the terminal while finished lines scroll away above
 * it. Each change erases the block, prints any permanent line and draws the block again from
 * slots_ and overall_, with drawnLines_ telling the next erase how far to go up. The methods
 * ending in Locked expect the caller to hold mutex_, which the public ones take.
 */
#include "cli/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace mirovex::cli {

// Bytes are written as two hex digits, so 0x1B becomes "\x1b". The pair 0xC2 0x85 is a C1 control
// in UTF-8 and becomes "\xc2\x85", while 0xC2 0xA9 is an ordinary character and is copied.
std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto hex = [](std::string& out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      hex(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      hex(out, c);
      hex(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

Console::Console(std::FILE* stream, Verbosity verbosity, bool live, int workers)
    : stream_(stream),
      verbosity_(verbosity),
      live_(live && verbosity != Verbosity::kQuiet),
      slots_(static_cast<std::size_t>(workers > 0 ? workers : 1)) {
  // width_ stays 0 when the size cannot be read, and FitToWidth then cuts nothing.
  winsize size{};
  if (live_ && ioctl(fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    width_ = size.ws_col;
}

std::string Console::FitToWidth(const std::string& text) const {
  // A line that wraps would throw off the cursor movements of the redraw.
  if (width_ <= 1 || static_cast<int>(text.size()) < width_) return text;
  // Length is counted in bytes, and one column stays free: at width 80, text of 80 bytes or more
  // is cut to 79. Stepping back over continuation bytes drops a character whole instead of
  // splitting it.
  std::size_t cut = static_cast<std::size_t>(width_ - 1);
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
  return text.substr(0, cut);
}

void Console::FlushLocked() {
  // ferror also catches an fprintf that failed before this flush. closed_ is not reset, so output
  // stays off from then on.
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) closed_ = true;
}

void Console::EraseLiveLocked() {
  // Moves the cursor up drawnLines_ rows to the line start and clears to the end of the screen,
  // which is right only while each live line takes one row.
  if (drawnLines_ > 0 && !closed_) std::fprintf(stream_, "\x1b[%dF\x1b[J", drawnLines_);
  drawnLines_ = 0;
}

void Console::RedrawLocked() {
  if (closed_) return;
  EraseLiveLocked();
  for (const auto& text : slots_) {
    if (text.empty()) continue;
    std::fprintf(stream_, "%s\n", FitToWidth(text).c_str());
    ++drawnLines_;
  }
  if (!overall_.empty()) {
    std::fprintf(stream_, "%s\n", FitToWidth(overall_).c_str());
    ++drawnLines_;
  }
  FlushLocked();
}

void Console::PrintLocked(const std::string& line) {
  if (closed_) return;
  if (live_) EraseLiveLocked();
  std::fprintf(stream_, "%s\n", EscapeControls(line).c_str());
  if (live_)
    RedrawLocked();
  else
    FlushLocked();
}

void Console::SetLive(int slot, const std::string& text) {
  // Read without the lock, which works because live_ and the size of slots_ do not change after
  // construction.
  if (!live_ || slot < 0 || slot >= static_cast<int>(slots_.size())) return;
  std::lock_guard lock(mutex_);
  slots_[static_cast<std::size_t>(slot)] = EscapeControls(text);
  RedrawLocked();
}

void Console::SetOverall(const std::string& text) {
  if (!live_) return;
  std::lock_guard lock(mutex_);
  if (overall_ == text) return;
  overall_ = text;
  RedrawLocked();
}

void Console::Summary(const std::string& line) {
  if (verbosity_ == Verbosity::kQuiet) return;
  std::lock_guard lock(mutex_);
  overall_.clear();
  for (auto& text : slots_) text.clear();
  if (live_) EraseLiveLocked();
  if (closed_) return;
  std::fprintf(stream_, "%s\n", EscapeControls(line).c_str());
  FlushLocked();
}

void Console::Note(const std::string& line) {
  if (verbosity_ == Verbosity::kQuiet) return;
  std::lock_guard lock(mutex_);
  PrintLocked(line);
}

void Console::Error(const std::string& line) {
  std::lock_guard lock(mutex_);
  PrintLocked(line);
}

void Console::AbandonLive() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  EraseLiveLocked();
  FlushLocked();
}

}  // namespace mirovex::cli
