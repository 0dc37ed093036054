/*
 * Runs one worker thread that takes the newest request, opens its recording if it is not the open
 * one, and finds the picture in a cache or decodes it. The mutex guards the request, while the
 * source and the cache belong to the worker alone. Results travel back as queued calls that emit
 * the signals.
 */
#include "shell/preview_decoder.h"

#include <algorithm>

namespace {

// The picture shown at `timeUs`: the last one starting at or before it.
std::int64_t PictureTimeAt(const std::vector<std::int64_t>& pictures, std::int64_t timeUs) {
  if (pictures.empty()) return timeUs;
  // The times must be ascending. With pictures at 0, 40 and 80, time 50 finds 80 and steps back to
  // 40; a time before the first picture gives the first.
  auto it = std::upper_bound(pictures.begin(), pictures.end(), timeUs);
  return it == pictures.begin() ? pictures.front() : *std::prev(it);
}

std::size_t BytesOf(const PreviewShot& shot) {
  return static_cast<std::size_t>(shot.image.sizeInBytes());
}

}  // namespace

// m_thread is declared last, so the members Run() uses exist before the thread starts.
CPreviewDecoder::CPreviewDecoder(PreviewOpener opener, QObject* parent)
    : QObject(parent), m_opener(std::move(opener)), m_thread([this] { Run(); }) {}

CPreviewDecoder::~CPreviewDecoder() {
  // Set first, so that a queued result still to be delivered emits nothing.
  m_pDetached->store(true);
  {
    std::lock_guard lock(m_mutex);
    m_bQuit = true;
    m_bCancelOpen.store(true);
  }
  m_wake.notify_all();
  // Blocks until the worker leaves its loop, so its members outlive it.
  m_thread.join();
}

void CPreviewDecoder::Show(const QString& recording, std::int64_t timeUs) {
  {
    std::lock_guard lock(m_mutex);
    // Another recording: whatever the thread opens now is no longer wanted.
    if (recording != m_wanted) m_bCancelOpen.store(true);
    m_wanted = recording;
    m_pending = Request{recording, timeUs};
  }
  m_wake.notify_all();
}

void CPreviewDecoder::Clear() {
  std::lock_guard lock(m_mutex);
  m_bCancelOpen.store(true);
  m_wanted.clear();
  m_pending.reset();
}

std::optional<PreviewShot> CPreviewDecoder::Cached(std::int64_t pictureUs) {
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    if (it->timeUs != pictureUs) continue;
    // splice relinks the entry at the front without copying the picture, which keeps the list in
    // order of use.
    m_cache.splice(m_cache.begin(), m_cache, it);
    return m_cache.front();
  }
  return std::nullopt;
}

void CPreviewDecoder::Keep(const PreviewShot& shot) {
  m_cache.push_front(shot);
  m_cacheBytes += BytesOf(shot);
  // The newest picture stays even if it alone exceeds the limit. At 1920x1080 and 4 bytes a pixel,
  // eight pictures fit and a ninth drops the oldest.
  while (m_cacheBytes > kCacheBytes && m_cache.size() > 1) {
    m_cacheBytes -= BytesOf(m_cache.back());
    m_cache.pop_back();
  }
}

void CPreviewDecoder::Run() {
  for (;;) {
    Request request;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_bQuit || m_pending.has_value(); });
      if (m_bQuit) return;
      request = *m_pending;
      m_pending.reset();
      // Cleared under the same lock that takes the request, so a later Show() for another
      // recording can set it again without being overwritten.
      if (request.recording != m_openPath) m_bCancelOpen.store(false);
    }
    const auto post = [this](auto&& fn) {
      QMetaObject::invokeMethod(
          this,
          [detached = m_pDetached, fn = std::forward<decltype(fn)>(fn)] {
            if (!detached->load()) fn();
          },
          Qt::QueuedConnection);
    };
    if (request.recording != m_openPath) {
      m_source.reset();
      // Entries are looked up by time only, so pictures of the previous recording would otherwise
      // match.
      m_cache.clear();
      m_cacheBytes = 0;
      m_openPath = request.recording;
      m_source = m_opener(request.recording.toStdString(), &m_bCancelOpen);
      if (!m_source) {
        // Given up for another recording, or unreadable: only the latter is told.
        const bool cancelled = m_bCancelOpen.load();
        // Forgetting the path lets a later request for the same recording try again.
        m_openPath.clear();
        if (!cancelled) post([this, path = request.recording] { emit failed(path); });
        continue;
      }
      Index index{m_source->DurationUs(), m_source->PictureTimesUs(),
                  m_source->RandomAccessTimesUs()};
      post(
          [this, path = request.recording, index = std::move(index)] { emit opened(path, index); });
    }
    {
      // A newer request for this recording replaces this one before any decoding.
      std::lock_guard lock(m_mutex);
      if (m_pending && m_pending->recording == request.recording) continue;
    }
    const std::int64_t pictureUs = PictureTimeAt(m_source->PictureTimesUs(), request.timeUs);
    std::optional<PreviewShot> shot = Cached(pictureUs);
    if (!shot) {
      shot = m_source->PictureAt(request.timeUs, nullptr);
      if (shot) Keep(*shot);
    }
    if (shot)
      post([this, path = request.recording, shot = *shot] { emit pictureReady(path, shot); });
  }
}
