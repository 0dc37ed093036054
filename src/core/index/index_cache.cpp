/*
 * Keeps finished recording indexes in memory for the whole process, within a byte limit. The free
 * functions go through one Cache, whose mutex guards the list, the byte count and the hit count.
 * KeepIndex filters and adds, KeptIndex looks up by path and file identity, and the list order
 * decides what is dropped. Indexes are shared and const, so one already handed out outlives its
 * removal here.
 */
#include "core/index/index_cache.h"

#include <algorithm>
#include <list>
#include <mutex>

namespace mirovex::core {
namespace {

// Counts capacity rather than size, as that is the memory really held. List nodes are left out, so
// the total is approximate.
std::size_t BytesOf(const RecordingIndex& index) {
  std::size_t bytes = sizeof index + index.path.size() +
                      index.pictures.capacity() * sizeof(IndexedPicture) +
                      index.audio.capacity() * sizeof(IndexedAudio) +
                      index.damage.capacity() * sizeof(IndexedDamage);
  for (const IndexedSets& sets : index.sets) bytes += sizeof sets + sets.annexB.capacity();
  return bytes;
}

struct Entry {
  std::shared_ptr<const RecordingIndex> index;
  // Stored so that removal subtracts exactly what Add added to held_.
  std::size_t bytes = 0;
};

// The most recently used first.
class Cache {
 public:
  void SetLimit(std::size_t maxBytes) {
    const std::lock_guard lock(mutex_);
    limit_ = maxBytes;
    Trim();
  }

  std::shared_ptr<const RecordingIndex> Find(const std::string& path, const FileIdentity& file) {
    const std::lock_guard lock(mutex_);
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.index->path == path; });
    if (at == entries_.end()) return nullptr;
    // The file at this path has changed, so the old index can never be right for it again and its
    // room is freed.
    if (!(at->index->identity == file)) {
      held_ -= at->bytes;
      entries_.erase(at);
      return nullptr;
    }
    // Moves the node to the front without copying, marking it as most recently used.
    entries_.splice(entries_.begin(), entries_, at);
    ++hits_;
    return entries_.front().index;
  }

  void Add(std::shared_ptr<const RecordingIndex> index) {
    const std::lock_guard lock(mutex_);
    if (limit_ == 0) return;
    const std::size_t bytes = BytesOf(*index);
    // Refused before anything is dropped, so one huge index cannot empty the cache.
    if (bytes > limit_) return;
    std::erase_if(entries_, [&](const Entry& e) {
      if (e.index->path != index->path) return false;
      held_ -= e.bytes;
      return true;
    });
    entries_.push_front({std::move(index), bytes});
    held_ += bytes;
    Trim();
  }

  std::uint64_t hits() const {
    const std::lock_guard lock(mutex_);
    return hits_;
  }

 private:
  // Expects mutex_ to be held. With limit 100 and sizes 30, 50 and 40 from the front, 120 is too
  // much; dropping the 40 leaves 80. With limit 0 the list empties.
  void Trim() {
    while (!entries_.empty() && held_ > limit_) {
      held_ -= entries_.back().bytes;
      entries_.pop_back();
    }
  }

  mutable std::mutex mutex_;
  std::list<Entry> entries_;
  std::size_t limit_ = 0;
  std::size_t held_ = 0;
  std::uint64_t hits_ = 0;
};

Cache& TheCache() {
  // Built on first use, which the language makes thread-safe; its limit starts at 0, so keeping is
  // off.
  static Cache cache;
  return cache;
}

}  // namespace

void KeepIndexes(std::size_t maxBytes) {
  TheCache().SetLimit(maxBytes);
}

std::shared_ptr<const RecordingIndex> KeptIndex(const std::string& path, const struct stat& st) {
  return TheCache().Find(path, IdentityOf(st));
}

void KeepIndex(std::shared_ptr<const RecordingIndex> index) {
  // A read the file changed under tells what was read, not what the file holds.
  if (!index || index->shrank || index->identity.inode == 0 ||
      index->bytesIndexed != index->identity.size)
    return;
  TheCache().Add(std::move(index));
}

std::uint64_t KeptIndexHits() {
  return TheCache().hits();
}

}  // namespace mirovex::core
