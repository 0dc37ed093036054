#include "core/index/index_store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "core/recording/open_recording.h"

namespace mirovex::core {
namespace {

std::size_t BytesOf(const RecordingIndex& index) {
  std::size_t bytes = sizeof index + index.path.size() +
                      index.pictures.capacity() * sizeof(IndexedPicture) +
                      index.audio.capacity() * sizeof(IndexedAudio) +
                      index.damage.capacity() * sizeof(IndexedDamage);
  for (const IndexedSets& sets : index.sets) bytes += sizeof sets + sets.annexB.capacity();
  return bytes;
}

// A read the file changed under tells what was read, not what the file holds.
bool WholeAndUnchanged(const RecordingIndex& index) {
  return !index.shrank && index.identity.inode != 0 && index.bytesIndexed == index.identity.size;
}

}  // namespace

struct IndexStore::Entry {
  std::shared_ptr<const RecordingIndex> index;
  std::size_t bytes = 0;
};

// A read under way, which other threads asking for the same file wait for.
struct IndexStore::Reading {
  FileIdentity file;
  bool done = false;
  std::condition_variable finished;
};

IndexStore::IndexStore(std::size_t maxBytes) : limit_(maxBytes) {}
IndexStore::~IndexStore() = default;

std::shared_ptr<const RecordingIndex> IndexStore::FindLocked(const FileIdentity& file) {
  const auto at = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.index->identity == file; });
  if (at == entries_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, at);
  return entries_.front().index;
}

std::shared_ptr<const RecordingIndex> IndexStore::Find(const struct stat& st) {
  const std::lock_guard lock(mutex_);
  return FindLocked(IdentityOf(st));
}

void IndexStore::Keep(std::shared_ptr<const RecordingIndex> index) {
  if (!index || !WholeAndUnchanged(*index)) return;
  const std::lock_guard lock(mutex_);
  const std::size_t bytes = BytesOf(*index);
  if (bytes > limit_) return;
  std::erase_if(entries_, [&](const Entry& e) {
    if (!(e.index->identity == index->identity)) return false;
    held_ -= e.bytes;
    return true;
  });
  entries_.push_front({std::move(index), bytes});
  held_ += bytes;
  Trim();
}

void IndexStore::Trim() {
  while (!entries_.empty() && held_ > limit_) {
    held_ -= entries_.back().bytes;
    entries_.pop_back();
  }
}

std::expected<std::shared_ptr<const RecordingIndex>, ConvertError> IndexStore::Get(
    const std::string& path, const struct stat& st, const std::atomic<bool>* cancel,
    const Observer& observer) {
  const FileIdentity file = IdentityOf(st);
  std::shared_ptr<Reading> mine;
  {
    std::unique_lock lock(mutex_);
    while (!mine) {
      if (auto kept = FindLocked(file)) {
        ReportIndex(*kept, observer);
        return kept;
      }
      const auto other = std::find_if(reading_.begin(), reading_.end(),
                                      [&](const auto& r) { return r->file == file; });
      if (other == reading_.end()) {
        mine = reading_.emplace_back(std::make_shared<Reading>());
        mine->file = file;
        break;
      }
      // Another thread reads this file: its index, once kept, serves this one too; a read
      // it gave up (failed, cancelled) this thread makes itself.
      const std::shared_ptr<Reading> waited = *other;
      // Woken when it ends; a cancel of this thread's own is looked at now and then.
      while (!waited->done && !(cancel != nullptr && cancel->load()))
        waited->finished.wait_for(lock, std::chrono::milliseconds(20));
      if (cancel != nullptr && cancel->load() && !waited->done)
        return std::unexpected(
            ConvertError{ErrorStage::kRecording, ErrorCause::kCancelled, {}, path});
      if (auto kept = FindLocked(file)) {
        ReportIndex(*kept, observer);
        return kept;
      }
      // Not kept: read it here, unless a third thread took the read up meanwhile.
    }
  }

  auto read = IndexRecording(path, cancel, observer);
  std::shared_ptr<const RecordingIndex> index;
  if (read) index = std::make_shared<const RecordingIndex>(std::move(*read));
  if (index) Keep(index);
  {
    const std::lock_guard lock(mutex_);
    mine->done = true;
    reading_.remove(mine);
  }
  mine->finished.notify_all();
  if (!index) return std::unexpected(read.error());
  return index;
}

std::expected<std::shared_ptr<const RecordingIndex>, ConvertError> IndexStore::Get(
    const std::string& path, const std::atomic<bool>* cancel) {
  struct stat st {};
  if (auto ok = StatRecording(path, st); !ok) return std::unexpected(ok.error());
  return Get(path, st, cancel, Observer(nullptr));
}

}  // namespace mirovex::core
