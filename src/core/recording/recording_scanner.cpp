#include "core/recording/recording_scanner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/files/file_util.h"

namespace mirovex::core {
namespace {

constexpr std::uint8_t kVideoHead[] = {0x00, 0x00, 0x01, 0xFC};
constexpr std::uint8_t kAudioHead[] = {0x00, 0x00, 0x01, 0xFA, 0x0E};
constexpr std::size_t kFrameRateOffset = 5;
// Bytes needed after a block edge before a 0x00 can be judged: the longest head.
constexpr std::size_t kLookahead = kAudioHeadSize;
constexpr std::uint64_t kProgressStep = 1 << 20;

bool IsFrameRate(std::uint8_t value) {
  return value >= 1 && value <= 30;
}

// Video bytes are handed on as runs straight from the read block; a run ends only
// where a head or an audio block is taken out.
class Scanner {
 public:
  Scanner(RecordingBytes& bytes, ScanSink& sink, const ScanOptions& options)
      : bytes_(bytes),
        sink_(sink),
        options_(options),
        // Runs are at most a block long: their start codes' places fit 32 bits.
        readBlock_(std::clamp<std::size_t>(options.readBlock, 1, std::size_t{1} << 30)),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(readBlock_ + kLookahead)) {}

  ScanOutcome Run() {
    const std::int64_t size = bytes_.Size();
    const std::uint64_t total = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    outcome_.sizeAtStart = total;
    if (options_.resumeAfterHead) {
      // Offsets and the bytes read count from the recording's start.
      bytesRead_ = bytes_.Position();
      outcome_.videoHeadSeen = true;
      outcome_.fps = *options_.resumeAfterHead;
    }
    std::uint64_t reported = bytesRead_;
    const auto& progress = options_.progress;
    if (progress) progress(0, total);
    while (!eof_ && outcome_.result == ScanResult::kOk) {
      if (options_.cancel && options_.cancel->load(std::memory_order_relaxed)) {
        outcome_.result = ScanResult::kCancelled;
        break;
      }
      if (!Refill()) break;
      outcome_.result = ScanBlock();
      const std::uint64_t scanned = bytesRead_ - (end_ - pos_);
      outcome_.bytesScanned = scanned;
      if (progress && (scanned - reported >= kProgressStep || eof_)) {
        progress(scanned, std::max(total, scanned));
        reported = scanned;
      }
      if (!outcome_.videoHeadSeen && scanned >= kHeadSearchBytes) break;
    }
    if (eof_ && outcome_.result == ScanResult::kOk) {
      const std::int64_t now = bytes_.Size();
      outcome_.shrank = bytesRead_ < total || (now >= 0 && static_cast<std::uint64_t>(now) < total);
    }
    // A payload the recording's end (or a read error) cut short is still handed on.
    if (audioFill_ > 0 && outcome_.result != ScanResult::kSinkFailed &&
        outcome_.result != ScanResult::kCancelled && !EmitAudio()) {
      outcome_.result = ScanResult::kSinkFailed;
    }
    return outcome_;
  }

 private:
  // Keeps the unjudged bytes after pos_ (fewer than kLookahead) and reads the next block.
  bool Refill() {
    const std::size_t kept = end_ - pos_;
    std::memmove(buffer_.get(), buffer_.get() + pos_, kept);
    pos_ = 0;
    end_ = kept;
    const std::ptrdiff_t got = bytes_.Read(buffer_.get() + end_, readBlock_);
    if (got < 0) {
      outcome_.result = ScanResult::kReadFailed;
      outcome_.error = errno;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    bytesRead_ += static_cast<std::uint64_t>(got);
    eof_ = static_cast<std::size_t>(got) < readBlock_;
    return true;
  }

  // Where buffer_[index] sits in the recording.
  std::uint64_t OffsetOf(std::size_t index) const { return bytesRead_ - end_ + index; }

  // Every start code noted lies before the end of the run it is handed with.
  bool CopyRun(std::size_t from, std::size_t to) {
    if (!outcome_.videoHeadSeen || from >= to) {
      startCodes_.clear();
      return true;
    }
    for (std::uint32_t& at : startCodes_) at -= static_cast<std::uint32_t>(from);
    videoBytes_ += to - from;
    const bool ok = sink_.OnVideo({buffer_.get() + from, to - from}, OffsetOf(from), startCodes_);
    startCodes_.clear();
    return ok;
  }

  bool EmitAudio() {
    const bool ok =
        sink_.OnAudio({audio_, audioFill_}, {audioVideoBytes_, audioIndex_++, audioOffset_});
    audioFill_ = 0;
    return ok;
  }

  ScanResult ScanBlock() {
    const std::uint8_t* data = buffer_.get();
    std::size_t run = pos_;
    while (pos_ < end_) {
      if (skip_ > 0) {
        const std::size_t n = std::min(skip_, end_ - pos_);
        pos_ += n;
        skip_ -= n;
        run = pos_;
        continue;
      }
      if (payloadLeft_ > 0) {
        const std::size_t n = std::min(payloadLeft_, end_ - pos_);
        std::memcpy(audio_ + audioFill_, data + pos_, n);
        audioFill_ += n;
        pos_ += n;
        payloadLeft_ -= n;
        run = pos_;
        if (payloadLeft_ == 0 && !EmitAudio()) return ScanResult::kSinkFailed;
        continue;
      }
      // Every head begins 00 00 01: look for the 0x01 (rare in zeros and in coded
      // video alike) and look back, so runs of zeros cost no more than other bytes.
      const std::size_t from = pos_ + 2;
      const void* one = from < end_ ? std::memchr(data + from, 0x01, end_ - from) : nullptr;
      if (!one) {
        // The last two bytes may begin a head whose 0x01 the next block brings.
        pos_ = eof_ ? end_ : std::max(pos_, end_ - std::min<std::size_t>(end_, 2));
        break;
      }
      const std::size_t at = static_cast<const std::uint8_t*>(one) - data - 2;
      if (data[at] != 0x00 || data[at + 1] != 0x00) {
        pos_ = at + 1;
        continue;
      }
      const std::size_t left = end_ - at;
      if (left < kLookahead && !eof_) {
        pos_ = at;  // judged after the next read
        break;
      }
      if (left < 1 + sizeof kVideoHead) {
        // Fewer than four bytes follow this 0x00: the recording simply ends in video bytes.
        NoteStartCode(at);
        pos_ = end_;
        break;
      }
      if (outcome_.fps == 0 && std::memcmp(data + at, kVideoHead, sizeof kVideoHead) == 0) {
        if (!outcome_.videoHeadSeen) {
          outcome_.videoHeadSeen = true;
          run = at;
        }
        // The head's 0x00 stays in the video as the head's stand-in.
        if (!CopyRun(run, at + 1)) return ScanResult::kSinkFailed;
        int fps = 0;
        if (left > kFrameRateOffset && IsFrameRate(data[at + kFrameRateOffset])) {
          fps = outcome_.fps = data[at + kFrameRateOffset];
        }
        if (!sink_.OnVideoHead(fps)) return ScanResult::kSinkFailed;
        const std::size_t n = std::min(kVideoHeadSize, left);
        pos_ = at + n;
        skip_ = kVideoHeadSize - n;
        run = pos_;
        continue;
      }
      if (outcome_.videoHeadSeen && left >= sizeof kAudioHead &&
          std::memcmp(data + at, kAudioHead, sizeof kAudioHead) == 0) {
        if (!CopyRun(run, at)) return ScanResult::kSinkFailed;
        if (left < kAudioHeadSize) {
          // The recording stops inside the audio head: nothing more to take.
          pos_ = run = end_;
          break;
        }
        const std::size_t length = data[at + 6] | (std::size_t{data[at + 7]} << 8);
        if (length == 0 || length > kMaxAudioPayload) {
          if (!options_.lenient)
            return length == 0 ? ScanResult::kEmptyPayload : ScanResult::kPayloadTooLong;
          sink_.OnBadAudioHead(OffsetOf(at), length);
          run = at;  // its bytes are video like any others
          NoteStartCode(at);
          pos_ = at + 1;
          continue;
        }
        pos_ = run = at + kAudioHeadSize;
        payloadLeft_ = length;
        audioVideoBytes_ = videoBytes_;
        audioOffset_ = OffsetOf(pos_);
        continue;
      }
      NoteStartCode(at);
      pos_ = at + 1;  // an ordinary 00 00 01; the bytes after it are scanned again
    }
    return CopyRun(run, pos_) ? ScanResult::kOk : ScanResult::kSinkFailed;
  }

  // Before videoHeadSeen the bytes go nowhere, nor do their start codes.
  void NoteStartCode(std::size_t at) {
    if (outcome_.videoHeadSeen) startCodes_.push_back(static_cast<std::uint32_t>(at));
  }

  RecordingBytes& bytes_;
  ScanSink& sink_;
  const ScanOptions& options_;
  std::size_t readBlock_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  ScanOutcome outcome_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t bytesRead_ = 0;
  bool eof_ = false;
  std::size_t skip_ = 0;         // rest of a video head beyond the block
  std::size_t payloadLeft_ = 0;  // rest of an audio payload beyond the block
  std::uint64_t videoBytes_ = 0;
  std::uint64_t audioVideoBytes_ = 0;
  std::uint64_t audioIndex_ = 0;
  std::uint64_t audioOffset_ = 0;
  std::uint8_t audio_[kMaxAudioPayload];
  // Where the 00 00 01s of the run not yet handed on begin, in buffer_.
  std::vector<std::uint32_t> startCodes_;
  std::size_t audioFill_ = 0;
};

}  // namespace

ScanOutcome ScanRecording(RecordingBytes& bytes, ScanSink& sink, const ScanOptions& options) {
  return Scanner(bytes, sink, options).Run();
}

ScanOutcome ScanRecording(int fd, ScanSink& sink, const ScanOptions& options) {
  RecordingBytes bytes(fd);
  return ScanRecording(bytes, sink, options);
}

}  // namespace mirovex::core
