/*
 * Splits a recording into a video file and an A-law audio file in one pass. SplitRecordingInBlocks
 * opens the input and both outputs, then core::ScanRecording calls a FileSink, which forwards each
 * run of bytes to one of two BlockWriters. The writers must be closed after the scan, since the
 * last bytes may still be in their buffers and a failed close changes the result.
 */
#include "reference/splitter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "core/recording/recording_scanner.h"
#include "reference/file_util.h"

namespace mirovex::detail {
namespace {

constexpr std::size_t kVideoWriteBlock = 1 << 20;
constexpr std::size_t kAudioWriteBlock = 64 << 10;

// Gathers the many short runs of a split into large writes.
class BlockWriter {
 public:
  BlockWriter(UniqueFd fd, std::size_t capacity)
      : fd_(std::move(fd)),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
        capacity_(capacity) {}

  // Buffers small runs and writes large ones directly. With a capacity of 65536 and 65000 bytes
  // held, a run of 1000 first flushes the 65000 and is then buffered.
  bool Append(const std::uint8_t* data, std::size_t size) {
    if (size_ + size > capacity_ && !Flush()) return false;
    // Order is kept: the buffer is empty here, because any held bytes plus a run this large exceed
    // the capacity and were flushed above.
    if (size >= capacity_) return WriteAll(fd_.get(), data, size);
    std::memcpy(buffer_.get() + size_, data, size);
    size_ += size;
    return true;
  }

  bool Flush() {
    bool ok = WriteAll(fd_.get(), buffer_.get(), size_);
    // Reset even after a failed write, so that a later Close() does not send the same bytes again.
    size_ = 0;
    return ok;
  }

  // Flushes and closes; false when any of it failed.
  bool Close() {
    bool flushed = Flush();
    // reset() stands first so that the descriptor is closed even when the flush failed.
    return fd_.reset() && flushed;
  }

 private:
  UniqueFd fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Compares device and inode, so another hard link to the recording is recognised. lstat() does not
// follow a symbolic link; OpenFreshOutput refuses those itself. A path that does not exist counts
// as different.
bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenOutput(const std::string& path, const struct stat& recording, UniqueFd& fd) {
  // Replacing an output removes it first; never let that be the recording.
  if (SameFile(recording, path)) return kSplitCannotOpenOutput;
  switch (OpenFreshOutput(path, fd)) {
    case OutputOpen::kOk:
      return kSplitOk;
    case OutputOpen::kRemoveFailed:
      return kSplitRemoveFailedOrEmptyPayload;
    case OutputOpen::kOpenFailed:
      break;
  }
  return kSplitCannotOpenOutput;
}

// Writes the scan's video and A-law bytes to the two outputs.
class FileSink : public core::ScanSink {
 public:
  FileSink(BlockWriter& video, BlockWriter& alaw) : video_(video), alaw_(alaw) {}
  bool OnVideoHead(int) override { return true; }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t /*offset*/,
               std::span<const std::uint32_t> /*startCodes*/) override {
    return video_.Append(bytes.data(), bytes.size());
  }
  bool OnAudio(std::span<const std::uint8_t> alaw, const core::AudioBlockPosition&) override {
    return alaw_.Append(alaw.data(), alaw.size());
  }

 private:
  BlockWriter& video_;
  BlockWriter& alaw_;
};

// Maps scan results to the public codes; a failed sink and a cancelled scan both become
// kSplitWriteFailed.
int SplitResultOf(core::ScanResult result) {
  switch (result) {
    case core::ScanResult::kOk:
      return kSplitOk;
    case core::ScanResult::kEmptyPayload:
      return kSplitRemoveFailedOrEmptyPayload;
    case core::ScanResult::kPayloadTooLong:
      return kSplitPayloadTooLong;
    case core::ScanResult::kReadFailed:
      return kSplitReadFailed;
    case core::ScanResult::kSinkFailed:
    case core::ScanResult::kCancelled:
      break;
  }
  return kSplitWriteFailed;
}

}  // namespace

int SplitRecordingInBlocks(const std::string& strPath, const std::string& strAudioOut,
                           const std::string& strVideoOut, int* nVideoFps,
                           const ProgressFn& progress, std::size_t readBlock) {
  int unusedFps = 0;
  int& fps = nVideoFps ? *nVideoFps : unusedFps;
  fps = 0;

  UniqueFd recording = OpenInputFile(strPath);
  struct stat recordingStat {};
  // The recording's identity is read before any output is touched, as OpenOutput needs it to
  // protect the recording.
  if (!recording || ::fstat(recording.get(), &recordingStat) != 0) return kSplitCannotOpenRecording;

  UniqueFd alawFd, videoFd;
  if (int result = OpenOutput(strAudioOut, recordingStat, alawFd); result != kSplitOk)
    return result;
  if (int result = OpenOutput(strVideoOut, recordingStat, videoFd); result != kSplitOk)
    return result;

  BlockWriter alaw(std::move(alawFd), kAudioWriteBlock);
  BlockWriter video(std::move(videoFd), kVideoWriteBlock);
  FileSink sink(video, alaw);
  core::ScanOptions options;
  options.readBlock = readBlock;
  options.progress = progress;
  const core::ScanOutcome outcome = core::ScanRecording(recording.get(), sink, options);
  // Set whatever the scan's result, so a rate found before a failure still reaches the caller.
  fps = outcome.fps;
  int result = SplitResultOf(outcome.result);
  // What was split before a failure stays in the outputs.
  bool videoClosed = video.Close();
  // Closed in a separate statement, so a failure on the video side cannot skip the audio flush.
  bool alawClosed = alaw.Close();
  // An earlier scan error keeps its own code; a close failure only replaces success.
  if (result == kSplitOk && !(videoClosed && alawClosed)) result = kSplitWriteFailed;
  return result;
}

}  // namespace mirovex::detail

int SplitRecording(const std::string& strPath, const std::string& strAudioOut,
                   const std::string& strVideoOut, int* nVideoFps, const ProgressFn& progress) {
  return mirovex::detail::SplitRecordingInBlocks(strPath, strAudioOut, strVideoOut, nVideoFps,
                                                 progress, mirovex::detail::kSplitReadBlock);
}
