#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace mirovex::cli {

// The private folders the running conversions write in, so that an interrupt can
// remove them whatever the conversions are doing at that moment.
class TempRegistry {
 public:
  // Creates "<parent>/<prefix>XXXXXX" with mode 0700 and registers it. Returns its
  // path, or the empty text with errno set.
  std::string CreateFolder(const std::string& parent, const std::string& prefix);
  // Removes the folder's files and the folder itself, and forgets it.
  void RemoveFolder(const std::string& folder);
  // Removes every registered folder and keeps the lock, so that no conversion can
  // register another one before the process ends.
  void RemoveAllAndHold();

 private:
  std::mutex mutex_;
  std::set<std::string> folders_;
};

// Owns one registered folder.
class ScopedTempFolder {
 public:
  ScopedTempFolder(TempRegistry& registry, const std::string& parent, const std::string& prefix)
      : registry_(registry), path_(registry.CreateFolder(parent, prefix)) {}
  ~ScopedTempFolder() {
    if (!path_.empty()) registry_.RemoveFolder(path_);
  }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  TempRegistry& registry_;
  std::string path_;
};

// Removes the files of `folder` (not recursively) and the folder. A stage that is
// still running may create a file meanwhile; the removal goes round until the
// folder is gone. True when it is gone.
bool RemoveFolderAndFiles(const std::string& folder);

// Moves the file `from` to `to` in the same file system. Without `replace` an
// existing `to` is never replaced, even one that appeared a moment ago (EEXIST).
// Returns 0 or an errno value.
int PlaceFile(const std::string& from, const std::string& to, bool replace);

// For its lifetime, SIGINT and SIGTERM are taken by a thread of their own, which
// calls `onInterrupt`, removes every registered folder and ends the process with
// status 130. Construct it before any thread that should not take the signals.
class InterruptGuard {
 public:
  InterruptGuard(TempRegistry& registry, std::function<void()> onInterrupt);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  TempRegistry& registry_;
  std::function<void()> onInterrupt_;
  std::atomic<bool> stop_{false};
  sigset_t previousMask_;
  std::thread watcher_;
};

}  // namespace mirovex::cli
