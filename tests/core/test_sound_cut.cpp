// The sound of a clip or a join cut to what the MP4 shows: its window, the pictures'
// end per recording, gaps as silence, and sound past the pictures read held back.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "core/audio/sound_cut.h"

namespace mirovex::testing {
namespace {

// Sample values that name their place on the time line (as recorded), 0 for silence.
class Heard final : public core::SoundOut {
 public:
  bool Samples(std::span<const std::int16_t> pcm) override {
    out.insert(out.end(), pcm.begin(), pcm.end());
    return true;
  }
  bool Silence(std::int64_t samples) override {
    out.insert(out.end(), static_cast<std::size_t>(samples), 0);
    return true;
  }
  std::vector<std::int16_t> out;
};

std::vector<std::int16_t> Seq(std::int16_t first, std::int16_t end) {
  std::vector<std::int16_t> v(static_cast<std::size_t>(end - first));
  std::iota(v.begin(), v.end(), first);
  return v;
}

std::vector<std::int16_t> Silence(std::size_t n) {
  return std::vector<std::int16_t>(n, 0);
}

std::vector<std::int16_t> Cat(std::initializer_list<std::vector<std::int16_t>> parts) {
  std::vector<std::int16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SoundCut, KeepsTheWindowToTheSample) {
  Heard heard;
  core::SoundCut cut(heard, 100, 300, false);
  ASSERT_TRUE(cut.Release(1000));
  for (std::int16_t at = 0; at < 1000; at += 64) {
    const auto piece = Seq(at, static_cast<std::int16_t>(at + 64));
    ASSERT_TRUE(cut.Add(at, piece));
  }
  EXPECT_EQ(heard.out, Seq(100, 300));
  EXPECT_EQ(cut.first(), 0);
}

TEST(SoundCut, LateSoundStartsLaterOrAfterSilence) {
  for (const bool fill : {false, true}) {
    Heard heard;
    core::SoundCut cut(heard, 100, std::nullopt, fill);
    ASSERT_TRUE(cut.Release(1000));
    ASSERT_TRUE(cut.Add(150, Seq(150, 200)));
    ASSERT_TRUE(cut.AddSilence(200, 30));  // a hole the placement filled
    ASSERT_TRUE(cut.Add(230, Seq(230, 240)));
    ASSERT_TRUE(cut.Add(260, Seq(260, 270)));  // a gap between pieces
    const auto heardFromFirst =
        Cat({Seq(150, 200), Silence(30), Seq(230, 240), Silence(20), Seq(260, 270)});
    EXPECT_EQ(heard.out, fill ? Cat({Silence(50), heardFromFirst}) : heardFromFirst) << fill;
    EXPECT_EQ(cut.first(), fill ? 0 : 50);
    EXPECT_EQ(cut.silenceGiven(), fill ? 100 : 50);
  }
}

TEST(SoundCut, SoundPastThePicturesWaitsAndIsCutAtTheirEnd) {
  Heard heard;
  core::SoundCut cut(heard, 0, std::nullopt, true);
  ASSERT_TRUE(cut.Release(200));
  ASSERT_TRUE(cut.Add(0, Seq(0, 500)));
  EXPECT_EQ(heard.out, Seq(0, 200));
  // The first recording's pictures end at 250: its sound past that is dropped.
  ASSERT_TRUE(cut.EndAt(250, true));
  EXPECT_EQ(heard.out, Seq(0, 250));
  // The next recording's sound, placed by its own rules from 250, and sound that would
  // lie under what was given.
  ASSERT_TRUE(cut.Release(400));
  ASSERT_TRUE(cut.Add(240, Seq(1240, 1300)));
  EXPECT_EQ(heard.out, Cat({Seq(0, 250), Seq(1250, 1300)}));
  // A recording without sound, 300 samples of pictures: silence of its length.
  ASSERT_TRUE(cut.EndAt(600, true));
  ASSERT_TRUE(cut.EndAt(900, true));
  EXPECT_EQ(heard.out, Cat({Seq(0, 250), Seq(1250, 1300), Silence(600)}));
  EXPECT_EQ(cut.silenceGiven(), 600);
}

TEST(SoundCut, EndWithoutFillLeavesTheSoundShort) {
  Heard heard;
  core::SoundCut cut(heard, 0, 1000, false);
  ASSERT_TRUE(cut.Add(0, Seq(0, 100)));
  EXPECT_TRUE(heard.out.empty()) << "nothing goes out before the pictures reach it";
  ASSERT_TRUE(cut.EndAt(2000, false));
  EXPECT_EQ(heard.out, Seq(0, 100));
}

}  // namespace
}  // namespace mirovex::testing
