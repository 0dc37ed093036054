#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/preview_source.h"

// Decodes the preview's pictures on a thread of its own. Only the newest request
// counts: one asked for while another decodes replaces any still waiting, and a
// picture of a recording no longer asked for is dropped. Decoded pictures are kept
// (64 MB at most, the least recently shown go first) so that going back is instant.
// Signals are emitted on the thread that owns the decoder.
class CPreviewDecoder : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kCacheBytes = 64u << 20;

  explicit CPreviewDecoder(PreviewOpener opener = DefaultPreviewOpener(),
                           QObject* parent = nullptr);
  ~CPreviewDecoder() override;

  // Opens `recording` (once) and decodes the picture shown at `timeUs`.
  void Show(const QString& recording, std::int64_t timeUs);
  // Nothing to show any more: the recording is let go.
  void Clear();

  // The open recording's pictures, as `opened` told them.
  struct Index {
    std::int64_t durationUs = 0;
    std::vector<std::int64_t> pictures;
    std::vector<std::int64_t> randomAccess;
  };

 signals:
  void opened(const QString& recording, const CPreviewDecoder::Index& index);
  void failed(const QString& recording);
  void pictureReady(const QString& recording, const PreviewShot& shot);

 private:
  struct Request {
    QString recording;
    std::int64_t timeUs = 0;
  };
  void Run();
  std::optional<PreviewShot> Cached(std::int64_t pictureUs);
  void Keep(const PreviewShot& shot);

  PreviewOpener m_opener;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<Request> m_pending;
  QString m_wanted;  // the recording last asked for
  bool m_bQuit = false;
  std::atomic<bool> m_bCancelOpen{false};
  std::shared_ptr<std::atomic<bool>> m_pDetached = std::make_shared<std::atomic<bool>>(false);
  // The decoding thread's own.
  QString m_openPath;
  std::unique_ptr<IPreviewSource> m_source;
  std::list<PreviewShot> m_cache;  // most recently shown first
  std::size_t m_cacheBytes = 0;
  std::thread m_thread;
};
