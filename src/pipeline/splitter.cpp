#include "pipeline/splitter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "pipeline/file_util.h"

namespace mirovex::detail {
namespace {

constexpr std::uint8_t kVideoHead[] = {0x00, 0x00, 0x01, 0xFC};
constexpr std::uint8_t kAudioHead[] = {0x00, 0x00, 0x01, 0xFA, 0x0E};
constexpr std::size_t kVideoHeadSize = 16;
constexpr std::size_t kAudioHeadSize = 8;
constexpr std::size_t kFrameRateOffset = 5;
constexpr std::size_t kMaxPayload = 4096;
// Bytes needed after a block edge before a 0x00 can be judged: the longest head.
constexpr std::size_t kLookahead = kAudioHeadSize;
constexpr std::size_t kVideoWriteBlock = 1 << 20;
constexpr std::size_t kAudioWriteBlock = 64 << 10;
constexpr std::uint64_t kProgressStep = 1 << 20;

// Gathers the many short runs of a split into large writes.
class BlockWriter {
 public:
  BlockWriter(UniqueFd fd, std::size_t capacity)
      : fd_(std::move(fd)),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
        capacity_(capacity) {}

  bool Append(const std::uint8_t* data, std::size_t size) {
    if (size_ + size > capacity_ && !Flush()) return false;
    if (size >= capacity_) return WriteAll(fd_.get(), data, size);
    std::memcpy(buffer_.get() + size_, data, size);
    size_ += size;
    return true;
  }

  bool Flush() {
    bool ok = WriteAll(fd_.get(), buffer_.get(), size_);
    size_ = 0;
    return ok;
  }

  // Flushes and closes; false when any of it failed.
  bool Close() {
    bool flushed = Flush();
    return fd_.reset() && flushed;
  }

 private:
  UniqueFd fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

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

bool IsFrameRate(std::uint8_t value) {
  return value >= 1 && value <= 30;
}

// The scan proper. Video bytes are copied as runs straight from the read block;
// a run ends only where a head or an audio block is taken out.
class Scanner {
 public:
  Scanner(int recording, BlockWriter& video, BlockWriter& alaw, int& fps, std::size_t readBlock)
      : recording_(recording),
        video_(video),
        alaw_(alaw),
        fps_(fps),
        readBlock_(std::max<std::size_t>(readBlock, 1)),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(readBlock_ + kLookahead)) {}

  int Run(const ProgressFn& progress) {
    const std::int64_t size = FileSizeOf(recording_);
    const std::uint64_t total = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    std::uint64_t reported = 0;
    if (progress) progress(0, total);
    while (!eof_) {
      if (int result = Refill(); result != kSplitOk) return result;
      if (int result = ScanBlock(); result != kSplitOk) return result;
      std::uint64_t scanned = bytesRead_ - (end_ - pos_);
      if (progress && (scanned - reported >= kProgressStep || eof_)) {
        progress(scanned, std::max(total, scanned));
        reported = scanned;
      }
    }
    return kSplitOk;
  }

 private:
  // Keeps the unjudged bytes after pos_ (fewer than kLookahead) and reads the next block.
  int Refill() {
    std::size_t kept = end_ - pos_;
    std::memmove(buffer_.get(), buffer_.get() + pos_, kept);
    pos_ = 0;
    end_ = kept;
    std::ptrdiff_t got = ReadFull(recording_, buffer_.get() + end_, readBlock_);
    if (got < 0) return kSplitReadFailed;
    end_ += static_cast<std::size_t>(got);
    bytesRead_ += static_cast<std::uint64_t>(got);
    eof_ = static_cast<std::size_t>(got) < readBlock_;
    return kSplitOk;
  }

  bool CopyRun(std::size_t from, std::size_t to) {
    return !headSeen_ || from >= to || video_.Append(buffer_.get() + from, to - from);
  }

  int ScanBlock() {
    const std::uint8_t* data = buffer_.get();
    std::size_t run = pos_;
    while (pos_ < end_) {
      if (skip_ > 0) {
        std::size_t n = std::min(skip_, end_ - pos_);
        pos_ += n;
        skip_ -= n;
        run = pos_;
        continue;
      }
      if (payloadLeft_ > 0) {
        std::size_t n = std::min(payloadLeft_, end_ - pos_);
        if (!alaw_.Append(data + pos_, n)) return kSplitWriteFailed;
        pos_ += n;
        payloadLeft_ -= n;
        run = pos_;
        continue;
      }
      const void* zero = std::memchr(data + pos_, 0x00, end_ - pos_);
      if (!zero) {
        pos_ = end_;
        break;
      }
      const std::size_t at = static_cast<const std::uint8_t*>(zero) - data;
      const std::size_t left = end_ - at;
      if (left < kLookahead && !eof_) {
        pos_ = at;  // judged after the next read
        break;
      }
      if (left < 1 + sizeof kVideoHead) {
        // Fewer than four bytes follow this 0x00: the recording simply ends in video bytes.
        pos_ = end_;
        break;
      }
      if (fps_ == 0 && std::memcmp(data + at, kVideoHead, sizeof kVideoHead) == 0) {
        if (!headSeen_) {
          headSeen_ = true;
          run = at;
        }
        // The head's 0x00 stays in the video as the head's stand-in.
        if (!CopyRun(run, at + 1)) return kSplitWriteFailed;
        if (left > kFrameRateOffset && IsFrameRate(data[at + kFrameRateOffset])) {
          fps_ = data[at + kFrameRateOffset];
        }
        std::size_t n = std::min(kVideoHeadSize, left);
        pos_ = at + n;
        skip_ = kVideoHeadSize - n;
        run = pos_;
        continue;
      }
      if (headSeen_ && left >= sizeof kAudioHead &&
          std::memcmp(data + at, kAudioHead, sizeof kAudioHead) == 0) {
        if (!CopyRun(run, at)) return kSplitWriteFailed;
        if (left < kAudioHeadSize) {
          // The recording stops inside the audio head: nothing more to take.
          pos_ = run = end_;
          break;
        }
        std::size_t length = data[at + 6] | (std::size_t{data[at + 7]} << 8);
        if (length > kMaxPayload) return kSplitPayloadTooLong;
        if (length == 0) return kSplitRemoveFailedOrEmptyPayload;
        pos_ = run = at + kAudioHeadSize;
        payloadLeft_ = length;
        continue;
      }
      pos_ = at + 1;  // an ordinary 0x00; the bytes after it are scanned again
    }
    return CopyRun(run, pos_) ? kSplitOk : kSplitWriteFailed;
  }

  int recording_;
  BlockWriter& video_;
  BlockWriter& alaw_;
  int& fps_;
  std::size_t readBlock_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t bytesRead_ = 0;
  bool eof_ = false;
  bool headSeen_ = false;
  std::size_t skip_ = 0;         // rest of a video head beyond the block
  std::size_t payloadLeft_ = 0;  // rest of an audio payload beyond the block
};

}  // namespace

int SplitRecordingInBlocks(const std::string& strPath, const std::string& strAudioOut,
                           const std::string& strVideoOut, int* nVideoFps,
                           const ProgressFn& progress, std::size_t readBlock) {
  int unusedFps = 0;
  int& fps = nVideoFps ? *nVideoFps : unusedFps;
  fps = 0;

  UniqueFd recording = OpenInputFile(strPath);
  struct stat recordingStat {};
  if (!recording || ::fstat(recording.get(), &recordingStat) != 0) return kSplitCannotOpenRecording;

  UniqueFd alawFd, videoFd;
  if (int result = OpenOutput(strAudioOut, recordingStat, alawFd); result != kSplitOk)
    return result;
  if (int result = OpenOutput(strVideoOut, recordingStat, videoFd); result != kSplitOk)
    return result;

  BlockWriter alaw(std::move(alawFd), kAudioWriteBlock);
  BlockWriter video(std::move(videoFd), kVideoWriteBlock);
  int result = Scanner(recording.get(), video, alaw, fps, readBlock).Run(progress);
  // What was split before a failure stays in the outputs.
  bool videoClosed = video.Close();
  bool alawClosed = alaw.Close();
  if (result == kSplitOk && !(videoClosed && alawClosed)) result = kSplitWriteFailed;
  return result;
}

}  // namespace mirovex::detail

int SplitRecording(const std::string& strPath, const std::string& strAudioOut,
                   const std::string& strVideoOut, int* nVideoFps, const ProgressFn& progress) {
  return mirovex::detail::SplitRecordingInBlocks(strPath, strAudioOut, strVideoOut, nVideoFps,
                                                 progress, mirovex::detail::kSplitReadBlock);
}
