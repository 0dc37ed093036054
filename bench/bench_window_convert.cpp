// The window's conversion of a recording, with the window's store of indexes: `kept`
// first opens the recording for the preview (not timed), as the window does for the row
// shown, then converts it with the same store; `cold` converts it with nothing kept.
// Prints the conversion's wall time in seconds. `reads` lists the recording (its facts
// and first picture), shows it at ten times and converts it, once with one store for
// all and once each reading on its own, and prints the bytes each way read of the
// recording (through read(2), from the disk or the page cache) over its size.
//   bench_window_convert RECORDING OUT.mp4 cold|kept|reads
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/convert.h"
#include "core/index/index_store.h"
#include "core/preview/picture_source.h"
#include "core/probe.h"
#include "support/describe_error.h"

namespace core = mirovex::core;

namespace {

std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// The window's work on one recording; false with a message when a step fails.
bool ListPreviewConvert(const std::string& recording, const std::string& mp4,
                        core::IndexStore* indexes) {
  if (!core::ProbeRecording(recording, {.indexes = indexes})) return false;
  auto source = core::PictureSource::Open(recording, indexes);
  if (!source || source->randomAccessTimesUs().empty()) return false;
  if (!source->PictureAt(source->randomAccessTimesUs().front())) return false;
  for (int i = 0; i < 10; ++i)
    if (!source->PictureAt(source->durationUs() * (2 * i + 1) / 20)) return false;
  const auto result = core::ConvertRecording(
      {.recording = recording, .output = mp4, .overwrite = true, .indexes = indexes});
  if (!result)
    std::fprintf(stderr, "%s\n", mirovex::testing::DescribeForTest(result.error()).c_str());
  return result.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[3] : "";
  if (mode != "cold" && mode != "kept" && mode != "reads") {
    std::fprintf(stderr, "usage: %s RECORDING OUT.mp4 cold|kept|reads\n", argv[0]);
    return 2;
  }
  core::IndexStore indexes;
  if (mode == "reads") {
    struct stat st {};
    if (::stat(argv[1], &st) != 0 || st.st_size == 0) return 1;
    const double size = static_cast<double>(st.st_size);
    std::uint64_t before = BytesRead();
    if (!ListPreviewConvert(argv[1], argv[2], &indexes)) return 1;
    const double shared = static_cast<double>(BytesRead() - before) / size;
    before = BytesRead();
    if (!ListPreviewConvert(argv[1], argv[2], nullptr)) return 1;
    const double separate = static_cast<double>(BytesRead() - before) / size;
    std::printf("%.3f %.3f\n", shared, separate);
    return 0;
  }
  if (mode == "kept") {
    if (auto source = core::PictureSource::Open(argv[1], &indexes); !source) {
      std::fprintf(stderr, "%s\n", mirovex::testing::DescribeForTest(source.error()).c_str());
      return 1;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const auto result = core::ConvertRecording({.recording = argv[1],
                                              .output = argv[2],
                                              .overwrite = true,
                                              .indexes = mode == "kept" ? &indexes : nullptr});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!result) {
    std::fprintf(stderr, "%s\n", mirovex::testing::DescribeForTest(result.error()).c_str());
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}
