#include <gtest/gtest.h>

#include <random>

#include "core/stream_util.h"

namespace mirovex::testing {
namespace {

// Random, cut and bit-flipped NAL units through every parser and both calculators:
// nothing may read out of bounds (the sanitizer build checks) and the clock's rules
// hold for whatever comes out.
TEST(HostileInput, ParsersSurviveRandomAndDamagedBytes) {
  std::mt19937 rng(2024);
  std::vector<Bytes> seeds;
  for (const char* file : {"h264_bpyramid_25.h264", "h265_b4_12.h265"}) {
    const Bytes stream = FixtureStream(file);
    for (auto nal : SplitNals(stream)) seeds.emplace_back(nal.begin(), nal.end());
  }
  for (int round = 0; round < 200; ++round) {
    core::H264PocCalculator h264;
    core::H265PocCalculator h265;
    core::PictureClock clock(rng() % 2 ? std::optional<int>(rng() % 20) : std::nullopt);
    std::int64_t popped = 0;
    for (int n = 0; n < 60; ++n) {
      Bytes nal;
      switch (rng() % 3) {
        case 0: {  // random bytes
          nal.resize(rng() % 40);
          for (auto& b : nal) b = static_cast<std::uint8_t>(rng());
          break;
        }
        case 1: {  // a real NAL unit cut short
          const Bytes& seed = seeds[rng() % seeds.size()];
          nal.assign(seed.begin(),
                     seed.begin() + static_cast<std::ptrdiff_t>(rng() % (seed.size() + 1)));
          break;
        }
        default: {  // a real NAL unit with flipped bits
          nal = seeds[rng() % seeds.size()];
          for (int f = 0; f < 3 && !nal.empty(); ++f) nal[rng() % nal.size()] ^= 1u << (rng() % 8);
        }
      }
      h264.AddParameterSet(nal);
      h265.AddParameterSet(nal);
      core::h264::ParseSps(nal);
      core::h265::ParseSps(nal);
      const core::PictureOrder a = h264.Next(nal);
      const core::PictureOrder b = h265.Next(nal);
      const auto& order = rng() % 2 ? a : b;
      clock.Push(order.poc, order.newPeriod);
      while (auto t = clock.Pop()) {
        ASSERT_EQ(t->decodeIndex, popped++);
        ASSERT_GE(t->pts, t->dts);
      }
    }
    clock.Finish();
    while (auto t = clock.Pop()) ASSERT_EQ(t->decodeIndex, popped++);
    EXPECT_EQ(popped, 60);
  }
}

}  // namespace
}  // namespace mirovex::testing
