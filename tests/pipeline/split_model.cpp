#include "split_model.h"

#include <cstring>

namespace mirovex::testing {
namespace {

// A read position over the recording's bytes that may stand beyond its end.
class Reader {
 public:
  explicit Reader(const Bytes& bytes) : bytes_(bytes) {}

  // Reads up to `count` bytes; returns how many were read.
  std::size_t Read(std::uint8_t* into, std::size_t count) {
    std::size_t got = 0;
    while (got < count && pos_ < bytes_.size()) into[got++] = bytes_[pos_++];
    return got;
  }
  void Seek(long delta) { pos_ = static_cast<std::size_t>(static_cast<long>(pos_) + delta); }

 private:
  const Bytes& bytes_;
  std::size_t pos_ = 0;
};

constexpr std::uint8_t kVideoHead[] = {0x00, 0x00, 0x01, 0xFC};
constexpr std::uint8_t kAudioHead[] = {0x00, 0x00, 0x01, 0xFA, 0x0E};

}  // namespace

SplitOutcome ModelSplit(const Bytes& recording) {
  SplitOutcome out;
  Reader file(recording);
  std::uint8_t buffer[8 + 4096];
  bool headSeen = false;
  for (;;) {
    bool copy = true;
    bool exhausted = false;
    if (file.Read(buffer, 1) != 1) break;
    if (buffer[0] == 0x00) {
      std::size_t got = file.Read(buffer + 1, 4);
      if (got < 4) {
        // The recording ends here: the 0x00 and the bytes after it are video.
        if (headSeen) out.video.insert(out.video.end(), buffer, buffer + 1 + got);
        break;
      }
      if (out.fps == 0 && std::memcmp(buffer, kVideoHead, 4) == 0) {
        headSeen = true;
        if (file.Read(buffer + 5, 1) == 1) {
          if (buffer[5] >= 1 && buffer[5] <= 30) out.fps = buffer[5];
        } else {
          exhausted = true;
        }
        file.Seek(10);
      } else if (headSeen && std::memcmp(buffer, kAudioHead, 5) == 0) {
        if (file.Read(buffer + 5, 3) < 3) break;  // head cut by the end: dropped
        std::size_t length = buffer[6] + 256 * buffer[7];
        if (length > 4096) {
          out.result = -4;
          break;
        }
        std::size_t payload = file.Read(buffer + 8, length);
        if (payload == 0) {
          if (length == 0) out.result = -1;  // else the recording simply ends
          break;
        }
        out.alaw.insert(out.alaw.end(), buffer + 8, buffer + 8 + payload);
        copy = false;
        exhausted = payload < length;
      } else {
        file.Seek(-4);
      }
    }
    if (headSeen && copy) out.video.push_back(buffer[0]);
    if (exhausted) break;
  }
  return out;
}

}  // namespace mirovex::testing
