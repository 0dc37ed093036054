// What a key press in the preview costs: the picture at a time, decoded through the
// index, for the moves the window makes. Prints milliseconds per move (best, median,
// 95th percentile, worst) and the time to open the recording (its index).
//   bench_preview RECORDING [moves=200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/preview/picture_source.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
  std::printf("%-28s n=%-4zu best %7.1f  median %7.1f  p95 %7.1f  worst %7.1f ms\n", what,
              ms.size(), ms.front(), at(0.5), at(0.95), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_preview RECORDING [moves]\n");
    return 2;
  }
  const int moves = argc > 2 ? std::atoi(argv[2]) : 200;
  const auto opening = Clock::now();
  auto source = mirovex::core::PictureSource::Open(argv[1]);
  if (!source) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::printf("%-28s %7.1f ms (%zu pictures)\n", "open (index)", Ms(Clock::now() - opening),
              source->pictureTimesUs().size());
  const std::vector<std::int64_t>& times = source->pictureTimesUs();
  const std::vector<std::int64_t>& access = source->randomAccessTimesUs();
  std::mt19937 random(7);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  auto show = [&](std::int64_t t) {
    const auto start = Clock::now();
    if (!source->PictureAt(t)) std::exit(1);
    return Ms(Clock::now() - start);
  };

  std::vector<double> step, second, jump, gop, back;
  std::size_t at = pick(times.size());
  show(times[at]);
  for (int i = 0; i < moves; ++i) {
    // Right, as held down: one picture on; every 25th move a new place to start from.
    if (i % 25 == 0) {
      at = pick(times.size() - 30);
      show(times[at]);
    }
    step.push_back(show(times[++at]));
  }
  for (int i = 0; i < moves / 4; ++i) {
    at = pick(times.size() - 30);
    show(times[at]);
    back.push_back(show(times[at - 1 + (at == 0)]));               // Left
    second.push_back(show(times[at] + 1'000'000));                 // Shift+Right
    jump.push_back(show(times[pick(times.size())]));               // a click on the slider
    gop.push_back(show(access[pick(access.size())]));              // PageDown
  }
  Print("Right (next picture)", step);
  Print("Left (previous picture)", back);
  Print("Shift+Right (one second)", second);
  Print("PageDown (random access)", gop);
  Print("slider (any time)", jump);
  return 0;
}
