// The sound of a clip or a join cut to what the MP4 shows: its window, the pictures'
// end per recording, gaps as silence, and sound past the pictures read held back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/audio/sound_cut.h"

namespace mirovex::testing {
namespace {

// What goes out, as sample numbers: A-law bytes that name their place on the time
// line as recorded (modulo 256), -1 for silence. Each piece must follow on from the last.
class Heard final : public core::PlacedSound {
 public:
  bool Alaw(std::int64_t at, std::span<const std::uint8_t> alaw) override {
    Follows(at);
    out.insert(out.end(), alaw.begin(), alaw.end());
    return true;
  }
  bool Silence(std::int64_t at, std::int64_t samples) override {
    Follows(at);
    out.insert(out.end(), static_cast<std::size_t>(samples), -1);
    return true;
  }
  std::vector<int> out;
  std::int64_t first = 0;  // where the first piece was put, from the window's start

 private:
  void Follows(std::int64_t at) {
    if (out.empty()) {
      first = at;
    } else {
      EXPECT_EQ(at - first, std::ssize(out)) << "a piece that does not follow on";
    }
  }
};

// A-law bytes of [first, end) as their places name them.
std::vector<std::uint8_t> Bytes(int first, int end) {
  std::vector<std::uint8_t> v;
  for (int i = first; i < end; ++i) v.push_back(static_cast<std::uint8_t>(i));
  return v;
}

std::vector<int> Seq(int first, int end) {
  std::vector<int> v;
  for (int i = first; i < end; ++i) v.push_back(i % 256);
  return v;
}

std::vector<int> Silence(std::size_t n) {
  return std::vector<int>(n, -1);
}

std::vector<int> Cat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SoundCut, KeepsTheWindowToTheSample) {
  Heard heard;
  core::SoundCut cut(heard, 100, 300, false);
  ASSERT_TRUE(cut.Release(1000));
  for (int at = 0; at < 1000; at += 64) ASSERT_TRUE(cut.Alaw(at, Bytes(at, at + 64)));
  EXPECT_EQ(heard.out, Seq(100, 300));
  EXPECT_EQ(heard.first, 0);
  EXPECT_EQ(cut.first(), 0);
}

TEST(SoundCut, LateSoundStartsLaterOrAfterSilence) {
  for (const bool fill : {false, true}) {
    Heard heard;
    core::SoundCut cut(heard, 100, std::nullopt, fill);
    ASSERT_TRUE(cut.Release(1000));
    ASSERT_TRUE(cut.Alaw(150, Bytes(150, 200)));
    ASSERT_TRUE(cut.Silence(200, 30));  // a hole the placement filled
    ASSERT_TRUE(cut.Alaw(230, Bytes(230, 240)));
    ASSERT_TRUE(cut.Alaw(260, Bytes(260, 270)));  // a gap between pieces
    const auto fromFirst =
        Cat({Seq(150, 200), Silence(30), Seq(230, 240), Silence(20), Seq(260, 270)});
    EXPECT_EQ(heard.out, fill ? Cat({Silence(50), fromFirst}) : fromFirst) << fill;
    EXPECT_EQ(heard.first, fill ? 0 : 50);
    EXPECT_EQ(cut.first(), fill ? 0 : 50);
    EXPECT_EQ(cut.silenceGiven(), fill ? 100 : 50);
  }
}

TEST(SoundCut, SoundPastThePicturesWaitsAndIsCutAtTheirEnd) {
  Heard heard;
  core::SoundCut cut(heard, 0, std::nullopt, true);
  ASSERT_TRUE(cut.Release(200));
  ASSERT_TRUE(cut.Alaw(0, Bytes(0, 500)));
  EXPECT_EQ(heard.out, Seq(0, 200));
  // The first recording's pictures end at 250: its sound past that is dropped.
  ASSERT_TRUE(cut.EndAt(250, true));
  EXPECT_EQ(heard.out, Seq(0, 250));
  // The next recording's sound, placed by its own rules from 250, and sound that would
  // lie under what was given.
  ASSERT_TRUE(cut.Release(400));
  ASSERT_TRUE(cut.Alaw(240, Bytes(1240, 1300)));
  EXPECT_EQ(heard.out, Cat({Seq(0, 250), Seq(1250, 1300)}));
  // A recording without sound, 300 samples of pictures: silence of its length.
  ASSERT_TRUE(cut.EndAt(600, true));
  ASSERT_TRUE(cut.EndAt(900, true));
  EXPECT_EQ(heard.out, Cat({Seq(0, 250), Seq(1250, 1300), Silence(600)}));
  EXPECT_EQ(cut.silenceGiven(), 600);
}

TEST(SoundCut, WindowSetLaterCutsWhatWaits) {
  Heard heard;
  core::SoundCut cut(heard, 0, std::nullopt, false);
  ASSERT_TRUE(cut.Alaw(0, Bytes(0, 100)));
  cut.SetWindow(40, 90);
  EXPECT_FALSE(cut.Wants(0, 40));
  EXPECT_TRUE(cut.Wants(80, 40));
  EXPECT_FALSE(cut.Wants(90, 10));
  ASSERT_TRUE(cut.Release(200));
  EXPECT_EQ(heard.out, Seq(40, 90));
}

TEST(SoundCut, EndWithoutFillLeavesTheSoundShort) {
  Heard heard;
  core::SoundCut cut(heard, 0, 1000, false);
  ASSERT_TRUE(cut.Alaw(0, Bytes(0, 100)));
  EXPECT_TRUE(heard.out.empty()) << "nothing goes out before the pictures reach it";
  ASSERT_TRUE(cut.EndAt(2000, false));
  EXPECT_EQ(heard.out, Seq(0, 100));
}

}  // namespace
}  // namespace mirovex::testing
