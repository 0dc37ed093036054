#include "reference/aac_encoder.h"

#include <faac.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/audio/alaw.h"
#include "core/audio/faac_settings.h"
#include "reference/file_util.h"

namespace {

using mirovex::core::ConfigureFaac;
using mirovex::core::UniqueFaac;

// A-law bytes per read: whole frames' worth, so a read rarely splits a frame.
constexpr std::size_t kReadBytes = 8 * 1024;
// The encoder hands back what it holds within a few empty calls; this only guards
// against a library that never reports it is done.
constexpr int kMaxDrainCalls = 16;

class FrameEncoder {
 public:
  FrameEncoder(faacEncHandle encoder, unsigned long maxBytesOutput, int outputFd)
      : encoder_(encoder), output_(maxBytesOutput), outputFd_(outputFd) {}

  // Encodes `count` samples (0 asks for what the encoder still holds). False when an
  // encoded frame could not be written whole; `produced` tells whether a frame came out.
  bool Encode(std::int16_t* samples, unsigned int count, bool* produced = nullptr) {
    // With 16-bit input the library reads the buffer as int16_t despite the type.
    int32_t* input = reinterpret_cast<int32_t*>(samples);
    const int bytes = faacEncEncode(encoder_, input, count, output_.data(),
                                    static_cast<unsigned int>(output_.size()));
    if (produced) *produced = bytes > 0;
    if (bytes <= 0) return true;
    framesWritten_ = true;
    return mirovex::WriteAll(outputFd_, output_.data(), static_cast<std::size_t>(bytes));
  }

  // Flushes the look-ahead. The first calls of a short input return nothing yet, so
  // an empty answer only ends the drain once the encoder has given something back.
  bool Drain() {
    std::int16_t noSamples[1] = {};
    for (int call = 0; call < kMaxDrainCalls; ++call) {
      bool produced = false;
      if (!Encode(noSamples, 0, &produced)) return false;
      if (!produced && framesWritten_) break;
    }
    return true;
  }

 private:
  faacEncHandle encoder_;
  std::vector<unsigned char> output_;
  int outputFd_;
  bool framesWritten_ = false;
};

}  // namespace

int EncodeAacFile(const std::string& alawPath, const std::string& aacPath,
                  std::chrono::milliseconds pauseAfterFrame, const ProgressFn& progress) {
  unsigned long nInputSamples = 0;
  unsigned long maxBytesOutput = 0;
  UniqueFaac encoder(faacEncOpen(mirovex::core::kFaacSampleRate, mirovex::core::kFaacChannels,
                                 &nInputSamples, &maxBytesOutput));
  if (!encoder || nInputSamples == 0 || maxBytesOutput == 0) return kAacCannotOpenEncoder;
  if (!ConfigureFaac(encoder.get())) return kAacConfigRefused;

  mirovex::UniqueFd alaw = mirovex::OpenInputFile(alawPath);
  if (!alaw) return kAacCannotOpenAlaw;

  mirovex::UniqueFd aac;
  switch (mirovex::OpenFreshOutput(aacPath, aac)) {
    case mirovex::OutputOpen::kOk:
      break;
    case mirovex::OutputOpen::kRemoveFailed:
      return kAacRemoveFailed;
    case mirovex::OutputOpen::kOpenFailed:
      return kAacCannotOpenOutput;
  }

  const std::int64_t alawSize = mirovex::FileSizeOf(alaw.get());
  const std::uint64_t total = alawSize > 0 ? static_cast<std::uint64_t>(alawSize) : 0;
  std::uint64_t consumed = 0;

  std::vector<std::uint8_t> readBuffer(kReadBytes);
  std::vector<std::int16_t> frame(nInputSamples);
  std::size_t filled = 0;  // samples gathered in `frame`
  bool anySamples = false;
  FrameEncoder frameEncoder(encoder.get(), maxBytesOutput, aac.get());

  for (;;) {
    const std::ptrdiff_t got = mirovex::ReadFull(alaw.get(), readBuffer.data(), readBuffer.size());
    if (got < 0) return kAacReadFailed;
    if (got == 0) break;
    anySamples = true;
    std::size_t used = 0;
    while (used < static_cast<std::size_t>(got)) {
      const std::size_t take =
          std::min(static_cast<std::size_t>(got) - used, frame.size() - filled);
      AlawBufferToPcm16(frame.data() + filled, readBuffer.data() + used, static_cast<int>(take));
      filled += take;
      used += take;
      if (filled < frame.size()) continue;
      if (!frameEncoder.Encode(frame.data(), static_cast<unsigned int>(filled)))
        return kAacWriteFailed;
      filled = 0;
      if (pauseAfterFrame.count() > 0) std::this_thread::sleep_for(pauseAfterFrame);
    }
    consumed += static_cast<std::uint64_t>(got);
    if (progress) progress(consumed, total);
  }

  // The tail shorter than a frame goes out as a last, shorter frame; then the encoder
  // gives back the frames it still holds.
  if (filled > 0 && !frameEncoder.Encode(frame.data(), static_cast<unsigned int>(filled)))
    return kAacWriteFailed;
  if (anySamples && !frameEncoder.Drain()) return kAacWriteFailed;
  if (!aac.reset()) return kAacWriteFailed;
  return kAacOk;
}
