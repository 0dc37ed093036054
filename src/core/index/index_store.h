#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "core/error.h"
#include "core/index/recording_index.h"
#include "core/observer.h"

// The indexes of the recordings a front end works with, made once and handed to all
// that read a recording again: the window's list (facts, length, thumbnail), its
// preview and each conversion share one read of each recording. Its owner (the
// window's application) hands it over explicitly; nothing finds it by itself.
//
// An index is known by the file it was made of (device, inode, size, modification and
// change times), not by a path: a file replaced or written to since is read again, and
// one file under two names is read once. Safe to use from several threads; a second
// thread asking for an index being made waits for that read instead of reading too.

namespace mirovex::core {

class IndexStore {
 public:
  // Keeps up to about `maxBytes` of indexes, the least recently used dropped first.
  explicit IndexStore(std::size_t maxBytes = std::size_t{64} << 20);
  ~IndexStore();
  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;

  // The index of the recording at `path`, whose file `st` describes as the caller found
  // it: the one kept when it was made of that very file, else one read now (told to
  // `observer`) and kept. A read that fails, or that another thread's cancel stopped,
  // is not kept.
  std::expected<std::shared_ptr<const RecordingIndex>, ConvertError> Get(
      const std::string& path, const struct stat& st, const std::atomic<bool>* cancel,
      const Observer& observer);
  // The same, the file looked up first.
  std::expected<std::shared_ptr<const RecordingIndex>, ConvertError> Get(
      const std::string& path, const std::atomic<bool>* cancel = nullptr);

  // The index kept for the file `st` describes; none when there is none (no read).
  std::shared_ptr<const RecordingIndex> Find(const struct stat& st);

  // Keeps `index` when it tells a whole read of a file that did not change meanwhile.
  void Keep(std::shared_ptr<const RecordingIndex> index);

 private:
  struct Entry;
  struct Reading;
  std::shared_ptr<const RecordingIndex> FindLocked(const FileIdentity& file);
  void Trim();

  std::mutex mutex_;
  std::list<Entry> entries_;  // the most recently used first
  std::list<std::shared_ptr<Reading>> reading_;
  std::size_t limit_;
  std::size_t held_ = 0;
};

}  // namespace mirovex::core
