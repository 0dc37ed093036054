/*
 * Creates temporary folders, remembers them and removes them, also when a signal ends the process.
 * TempRegistry keeps their paths in folders_ under mutex_; InterruptGuard takes SIGINT and SIGTERM
 * in a thread of its own, which empties the registry and exits with 130. PlaceFile gives a file
 * its final name.
 */
#include "cli/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace mirovex::cli {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

void RemoveFilesIn(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return;
  const int fd = dirfd(dir.get());
  // Collected first, because deleting while readdir runs may make it miss entries.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // Without AT_REMOVEDIR subfolders stay, and the rmdir in RemoveFolderAndFiles then keeps failing
  // until it returns false.
  for (const auto& name : names) unlinkat(fd, name.c_str(), 0);
}

}  // namespace

bool RemoveFolderAndFiles(const std::string& folder) {
  // A stage creates at most a few files, so this settles after a round or two.
  for (int round = 0; round < 100; ++round) {
    RemoveFilesIn(folder);
    if (rmdir(folder.c_str()) == 0 || errno == ENOENT) return true;
    // Both codes mean "not empty": a file has appeared since the last round, so another one is
    // worth trying.
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
  }
  return false;
}

std::string TempRegistry::CreateFolder(const std::string& parent, const std::string& prefix) {
  std::string path = parent.empty() ? std::string(".") : parent;
  if (path.back() != '/') path += '/';
  path += prefix + "XXXXXX";
  // Held until the path is in folders_, so that RemoveAllAndHold cannot run in between and miss
  // the new folder.
  std::lock_guard lock(mutex_);
  if (!mkdtemp(path.data())) return {};
  folders_.insert(path);
  return path;
}

void TempRegistry::RemoveFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  RemoveFolderAndFiles(folder);
  folders_.erase(folder);
}

void TempRegistry::RemoveAllAndHold() {
  mutex_.lock();  // never unlocked: the process ends right after
  for (const auto& folder : folders_) RemoveFolderAndFiles(folder);
  folders_.clear();
}

int PlaceFile(const std::string& from, const std::string& to, bool replace) {
  if (replace) return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These codes mean that the flag is not supported; any other, such as EEXIST, is the real
  // answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without RENAME_NOREPLACE: link() never replaces either.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

namespace {

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

InterruptGuard::InterruptGuard(TempRegistry& registry, std::function<void()> onInterrupt)
    : registry_(registry), onInterrupt_(std::move(onInterrupt)) {
  const sigset_t signals = InterruptSignals();
  // sigwait needs the signals blocked, and threads started from here on inherit the mask.
  pthread_sigmask(SIG_BLOCK, &signals, &previousMask_);
  watcher_ = std::thread([this, signals] {
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      // The destructor wakes the thread with a signal of its own.
      if (stop_.load()) return;
      if (onInterrupt_) onInterrupt_();
      registry_.RemoveAllAndHold();
      _exit(130);
    }
  });
}

InterruptGuard::~InterruptGuard() {
  // Set before the signal is sent, or the watcher would take it for a real interrupt and end the
  // process.
  stop_.store(true);
  pthread_kill(watcher_.native_handle(), SIGTERM);
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace mirovex::cli
