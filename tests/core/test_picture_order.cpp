#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/bit_writer.h"
#include "core/stream_util.h"

namespace mirovex::testing {
namespace {

using core::PictureOrder;
using core::PictureTiming;

// Ways a committed stream is changed before it is read.
enum class Cut {
  kNone,
  kNonIdrStart,  // parameter sets, then the stream from its second picture
  kCraStart,     // parameter sets, then the stream from its first CRA picture
};

struct StreamCase {
  const char* name;
  const char* file;
  VideoCodec codec;
  Cut cut = Cut::kNone;
  bool useDeclaredDepth = true;  // else the clock finds the depth itself
};

std::vector<Bytes> LoadUnits(const StreamCase& c) {
  const Bytes stream = FixtureStream(c.file);
  std::vector<Bytes> units = AccessUnits(stream, c.codec);
  if (c.cut == Cut::kNone) return units;
  // The parameter sets of the first access unit.
  Bytes sets;
  for (auto nal : SplitNals(units[0])) {
    const bool isSet = c.codec == VideoCodec::kH264
                           ? (nal[0] & 0x1F) == 7 || (nal[0] & 0x1F) == 8
                           : ((nal[0] >> 1) & 0x3F) >= 32 && ((nal[0] >> 1) & 0x3F) <= 34;
    if (!isSet) continue;
    sets.insert(sets.end(), {0, 0, 0, 1});
    sets.insert(sets.end(), nal.begin(), nal.end());
  }
  std::size_t from = 1;
  if (c.cut == Cut::kCraStart) {
    for (from = 1; from < units.size(); ++from) {
      auto nals = SplitNals(units[from]);
      if (std::any_of(nals.begin(), nals.end(),
                      [](auto n) { return ((n[0] >> 1) & 0x3F) == core::h265::kCraNut; })) {
        break;
      }
    }
    EXPECT_LT(from, units.size()) << "no CRA picture";
  }
  std::vector<Bytes> cut(units.begin() + static_cast<std::ptrdiff_t>(from), units.end());
  cut[0].insert(cut[0].begin(), sets.begin(), sets.end());
  return cut;
}

// What every clock output must be, whatever the input: each picture once, in decode
// order, dts rising by one, pts a permutation of 0..n-1 never below dts.
void ExpectSoundTimes(const std::vector<PictureTiming>& times, std::size_t pictures) {
  ASSERT_EQ(times.size(), pictures);
  std::set<std::int64_t> pts;
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(times[i].decodeIndex, static_cast<std::int64_t>(i));
    if (i > 0) EXPECT_EQ(times[i].dts, times[i - 1].dts + 1);
    EXPECT_GE(times[i].pts, times[i].dts) << i;
    pts.insert(times[i].pts);
  }
  if (!times.empty()) {
    EXPECT_EQ(*pts.begin(), 0);
    EXPECT_EQ(*pts.rbegin(), static_cast<std::int64_t>(pictures) - 1);
  }
  EXPECT_EQ(pts.size(), pictures);
}

class StreamOrder : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamOrder, MatchesTheDecodersPresentationOrder) {
  const StreamCase& c = GetParam();
  const std::vector<Bytes> units = LoadUnits(c);
  const std::vector<PictureOrder> orders = PictureOrders(units, c.codec);
  for (std::size_t i = 0; i < orders.size(); ++i) ASSERT_TRUE(orders[i].poc) << i;
  const auto declared = c.useDeclaredDepth ? DeclaredDepth(units, c.codec) : std::nullopt;
  const std::vector<PictureTiming> times = ClockTimes(orders, declared);
  ExpectSoundTimes(times, units.size());

  const std::vector<std::int64_t> shown = DecoderOutputOrder(units, c.codec, true);
  // Pictures the decoder shows come in our order; where it shows all, at our ranks.
  for (std::size_t k = 1; k < shown.size(); ++k) {
    EXPECT_LT(times[shown[k - 1]].pts, times[shown[k]].pts) << "decoder output " << k;
  }
  if (shown.size() == units.size()) {
    for (std::size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(times[shown[k]].pts, k);
  } else if (c.cut == Cut::kCraStart) {
    // Only skipped leading pictures of a CRA start may be missing.
    std::size_t undecodable = std::count_if(orders.begin(), orders.end(),
                                            [](const PictureOrder& o) { return o.undecodable; });
    EXPECT_EQ(shown.size() + undecodable, units.size());
  }
  for (const auto& t : times) EXPECT_FALSE(t.fallback) << t.decodeIndex;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamOrder,
    ::testing::Values(
        StreamCase{"H264BPyramid", "h264_bpyramid_25.h264", VideoCodec::kH264},
        StreamCase{"H264BPyramidUndeclared", "h264_bpyramid_25.h264", VideoCodec::kH264, Cut::kNone,
                   false},
        StreamCase{"H264NoBFrames", "h264_nob_30.h264", VideoCodec::kH264},
        StreamCase{"H264NonIdrStart", "h264_bpyramid_25.h264", VideoCodec::kH264,
                   Cut::kNonIdrStart},
        StreamCase{"H265BFrames", "h265_b4_12.h265", VideoCodec::kH265},
        StreamCase{"H265BFramesUndeclared", "h265_b4_12.h265", VideoCodec::kH265, Cut::kNone,
                   false},
        StreamCase{"H265NonIdrStart", "h265_b4_12.h265", VideoCodec::kH265, Cut::kNonIdrStart},
        StreamCase{"H265CraStart", "h265_b4_12.h265", VideoCodec::kH265, Cut::kCraStart}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamOrder, DeclaredDepthAndSizeMatchTheDecoder) {
  // has_b_frames of libavcodec is the declared reorder depth.
  struct Case {
    const char* file;
    VideoCodec codec;
    int depth, width, height;
  };
  for (const Case& c : {Case{"h264_bpyramid_25.h264", VideoCodec::kH264, 2, 64, 48},
                        Case{"h264_nob_30.h264", VideoCodec::kH264, 0, 64, 48},
                        Case{"h265_b4_12.h265", VideoCodec::kH265, 2, 64, 48}}) {
    auto units = AccessUnits(FixtureStream(c.file), c.codec);
    EXPECT_EQ(DeclaredDepth(units, c.codec), c.depth) << c.file;
    for (auto nal : SplitNals(units[0])) {
      if (c.codec == VideoCodec::kH264) {
        if (auto sps = core::h264::ParseSps(nal)) {
          EXPECT_EQ(sps->width, c.width);
          EXPECT_EQ(sps->height, c.height);
        }
      } else if (auto sps = core::h265::ParseSps(nal)) {
        EXPECT_EQ(sps->width, c.width);
        EXPECT_EQ(sps->height, c.height);
      }
    }
  }
}

// Damage: a corrupt SPS loses all order, a corrupt slice header only its picture's.
struct DamageCase {
  const char* name;
  const char* file;
  VideoCodec codec;
  bool sps;  // else the first slice of picture `picture`
  std::size_t picture = 0;
};

class DamagedStream : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStream, FallsBackToDecodeOrderForTheDamagedPicturesOnly) {
  const DamageCase& c = GetParam();
  const std::vector<Bytes> clean = AccessUnits(FixtureStream(c.file), c.codec);
  std::vector<Bytes> units = clean;
  // Cut the chosen NAL units to their headers.
  auto isTarget = [&](std::span<const std::uint8_t> nal) {
    if (c.codec == VideoCodec::kH264) {
      int t = nal[0] & 0x1F;
      return c.sps ? t == 7 : (t == 1 || t == 5);
    }
    int t = (nal[0] >> 1) & 0x3F;
    return c.sps ? t == 33 : t < 32;
  };
  // Every SPS (encoders repeat it at each IDR picture), or the one slice.
  for (std::size_t k = 0; k < units.size(); ++k) {
    if (!c.sps && k != c.picture) continue;
    Bytes damaged;
    for (auto nal : SplitNals(units[k])) {
      damaged.insert(damaged.end(), {0, 0, 0, 1});
      const std::size_t header = c.codec == VideoCodec::kH264 ? 1 : 2;
      auto keep = isTarget(nal) ? nal.first(std::min(nal.size(), header)) : nal;
      damaged.insert(damaged.end(), keep.begin(), keep.end());
    }
    units[k] = damaged;
  }

  const auto orders = PictureOrders(units, c.codec);
  const auto times = ClockTimes(orders, DeclaredDepth(units, c.codec));
  ExpectSoundTimes(times, units.size());
  const auto cleanTimes = ClockTimes(PictureOrders(clean, c.codec), DeclaredDepth(clean, c.codec));
  if (c.sps) {
    for (const auto& t : times) {
      EXPECT_TRUE(t.fallback);
      EXPECT_EQ(t.pts, t.decodeIndex);
    }
    return;
  }
  EXPECT_TRUE(times[c.picture].fallback);
  // Every other picture keeps its order relative to the undamaged ones.
  for (std::size_t i = 0; i < times.size(); ++i) {
    for (std::size_t j = i + 1; j < times.size(); ++j) {
      if (times[i].fallback || times[j].fallback) continue;
      EXPECT_EQ(times[i].pts < times[j].pts, cleanTimes[i].pts < cleanTimes[j].pts) << i << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedStream,
    ::testing::Values(
        DamageCase{"H264Sps", "h264_bpyramid_25.h264", VideoCodec::kH264, true},
        DamageCase{"H264BSlice", "h264_bpyramid_25.h264", VideoCodec::kH264, false, 3},
        DamageCase{"H264PSlice", "h264_bpyramid_25.h264", VideoCodec::kH264, false, 4},
        DamageCase{"H265Sps", "h265_b4_12.h265", VideoCodec::kH265, true},
        DamageCase{"H265Slice", "h265_b4_12.h265", VideoCodec::kH265, false, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Crafted H.264 streams for what the encoders at hand do not write.
Bytes H264Sps(int pocType, std::vector<std::int32_t> refOffsets = {}, std::int32_t nonRef = 0) {
  BitWriter w;
  w.U(8, 66).U(8, 0).U(8, 30).Ue(0);
  w.Ue(0);  // log2_max_frame_num = 4
  w.Ue(static_cast<std::uint32_t>(pocType));
  if (pocType == 0) w.Ue(0);  // log2_max_pic_order_cnt_lsb = 4
  if (pocType == 1) {
    w.U(1, 0).Se(nonRef).Se(0).Ue(static_cast<std::uint32_t>(refOffsets.size()));
    for (auto o : refOffsets) w.Se(o);
  }
  w.Ue(1).U(1, 0).Ue(3).Ue(2).U(1, 1).U(1, 1).U(1, 0).U(1, 0);
  return w.Nal({0x67});
}

Bytes H264Pps() {
  BitWriter w;
  w.Ue(0).Ue(0).U(1, 0).U(1, 0).Ue(0).Ue(0).Ue(0).U(1, 0).U(2, 0).Se(0).Se(0).Se(0).U(3, 0);
  return w.Nal({0x68});
}

struct H264Picture {
  bool idr;
  bool reference;
  int frameNum;
  int pocLsb = 0;
  bool mmco5 = false;
};

Bytes H264Slice(int pocType, const H264Picture& p) {
  BitWriter w;
  w.Ue(0).Ue(p.idr ? 7 : 5).Ue(0).U(4, static_cast<std::uint32_t>(p.frameNum));
  if (p.idr) w.Ue(0);
  if (pocType == 0) w.U(4, static_cast<std::uint32_t>(p.pocLsb));
  if (pocType == 1) w.Se(0);      // delta_pic_order_cnt[0]
  if (!p.idr) w.U(1, 0).U(1, 0);  // no override, no list modification
  if (p.reference) {
    if (p.idr) {
      w.U(1, 0).U(1, 0);
    } else if (p.mmco5) {
      w.U(1, 1).Ue(5).Ue(0);
    } else {
      w.U(1, 0);
    }
  }
  w.U(8, 0x5A);  // stands in for the slice data
  const std::uint8_t header =
      static_cast<std::uint8_t>((p.reference ? 0x60 : 0x00) | (p.idr ? 5 : 1));
  return w.Nal({header});
}

struct CraftedCase {
  const char* name;
  Bytes sps;
  int pocType;
  std::vector<H264Picture> pictures;
  std::vector<std::int64_t> pocs;
  std::vector<bool> periods;
};

class CraftedH264 : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedH264, GivesTheStandardsPictureOrderCounts) {
  const CraftedCase& c = GetParam();
  core::H264PocCalculator calc;
  ASSERT_TRUE(calc.AddParameterSet(c.sps));
  ASSERT_TRUE(calc.AddParameterSet(H264Pps()));
  std::vector<std::int64_t> pocs;
  std::vector<bool> periods;
  for (const auto& p : c.pictures) {
    const PictureOrder order = calc.Next(H264Slice(c.pocType, p));
    ASSERT_TRUE(order.poc);
    pocs.push_back(*order.poc);
    periods.push_back(order.newPeriod);
  }
  EXPECT_EQ(pocs, c.pocs);
  EXPECT_EQ(periods, c.periods);
}

INSTANTIATE_TEST_SUITE_P(
    Pocs, CraftedH264,
    ::testing::Values(
        // I P b P b with one reference offset of 4 and -2 for non-reference pictures.
        CraftedCase{"Type1",
                    H264Sps(1, {4}, -2),
                    1,
                    {{true, true, 0},
                     {false, true, 1},
                     {false, false, 2},
                     {false, true, 2},
                     {false, false, 3}},
                    {0, 4, 2, 8, 6},
                    {true, false, false, false, false}},
        // Two reference offsets cycle; frame_num wraps at 16.
        CraftedCase{"Type1Cycle",
                    H264Sps(1, {3, 5}),
                    1,
                    {{true, true, 0}, {false, true, 1}, {false, true, 2}, {false, true, 3}},
                    {0, 3, 8, 11},
                    {true, false, false, false}},
        CraftedCase{"Type2FrameNumWraps",
                    H264Sps(2),
                    2,
                    {{true, true, 0},
                     {false, true, 14},
                     {false, true, 15},
                     {false, false, 0},
                     {false, true, 0}},
                    {0, 28, 30, 31, 32},
                    {true, false, false, false, false}},
        CraftedCase{"Type0LsbWraps",
                    H264Sps(0),
                    0,
                    {{true, true, 0, 0},
                     {false, true, 1, 6},
                     {false, true, 2, 12},
                     {false, true, 3, 2},
                     {false, false, 4, 14}},
                    {0, 6, 12, 18, 14},
                    {true, false, false, false, false}},
        // After operation 5 the picture is POC 0 of a new period and counting restarts
        // from it, not from its old LSB (which would give 18 below).
        CraftedCase{"Type0Mmco5",
                    H264Sps(0),
                    0,
                    {{true, true, 0, 0},
                     {false, true, 1, 6},
                     {false, true, 2, 12, true},
                     {false, true, 1, 2}},
                    {0, 6, 0, 2},
                    {true, false, true, false}},
        CraftedCase{
            "Type2Mmco5",
            H264Sps(2),
            2,
            {{true, true, 0}, {false, true, 5}, {false, true, 6, 0, true}, {false, true, 1}},
            {0, 10, 0, 2},
            {true, false, true, false}},
        // A stream cut before its IDR picture starts a period at its first picture.
        CraftedCase{"Type0NonIdrStart",
                    H264Sps(0),
                    0,
                    {{false, true, 7, 12}, {false, false, 8, 8}, {false, true, 8, 2}},
                    {12, 8, 18},
                    {true, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// Frame numbers that wrap for long, with the largest offsets a type 1 SPS may hold: the
// expected counts pass any 64-bit range and must wrap, never overflow (UBSan).
TEST(H264PocType1, LongFrameNumberWrapsStayDefined) {
  BitWriter w;
  w.U(8, 66).U(8, 0).U(8, 30).Ue(0);
  w.Ue(12);  // log2_max_frame_num = 16
  w.Ue(1).U(1, 0).Se((1 << 30) - 1).Se((1 << 30) - 1).Ue(255);
  for (int i = 0; i < 255; ++i) w.Se((1 << 30) - 1);
  w.Ue(1).U(1, 0).Ue(3).Ue(2).U(1, 1).U(1, 1).U(1, 0).U(1, 0);
  core::H264PocCalculator calc;
  ASSERT_TRUE(calc.AddParameterSet(w.Nal({0x67})));
  ASSERT_TRUE(calc.AddParameterSet(H264Pps()));
  core::h264::SliceHeader slice;
  slice.nalUnitType = 5;
  slice.nalRefIdc = 1;
  slice.idr = true;
  ASSERT_TRUE(calc.Next(slice).poc);
  slice.nalUnitType = 1;
  slice.idr = false;
  std::int64_t previous = 0;
  for (int i = 1; i < 300000; ++i) {
    // Each step back in frame_num is a wrap: 65536 frames further on.
    slice.frameNum = i % 2 == 0 ? 0 : 65535;
    const PictureOrder order = calc.Next(slice);
    ASSERT_TRUE(order.poc) << i;
    if (i < 8) EXPECT_GT(*order.poc, previous) << i;
    previous = *order.poc;
  }
}

}  // namespace
}  // namespace mirovex::testing
