// A recorder splits one event into several files, at any picture or at any byte. A
// join of those files is the event: every packet (picture, sound, times) the same as
// the conversion of the one recording they were cut from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/libav_owners.h"
#include "shown_frames.h"
#include "sound_match.h"
#include "stream_util.h"
#include "support/describe_error.h"
#include "support/scratch_dir.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mirovex::testing {
namespace {

// How the recording lays its sound among the pictures.
enum class SoundLayout {
  kPerPicture,  // each picture followed by the sound of its time
  kRandom,      // blocks of any length at any byte, the same sound in all
  kBursts,      // the sound of two seconds written after their pictures
};

// A recording built from a stream and its sound, with where each stream byte landed.
struct Laid {
  Bytes bytes;
  std::vector<std::size_t> at;  // recording offset of each stream byte
};

// `events`: (stream offset, A-law written before the stream byte there), in order.
Laid Lay(const Bytes& stream, int fps, const std::vector<std::pair<std::size_t, Bytes>>& events) {
  Laid laid;
  laid.bytes = VideoHead(static_cast<std::uint8_t>(fps));
  laid.at.resize(stream.size());
  std::size_t video = 0;
  auto videoUpTo = [&](std::size_t end) {
    for (; video < end; ++video) {
      laid.at[video] = laid.bytes.size();
      laid.bytes.push_back(stream[video]);
    }
  };
  for (const auto& [offset, alaw] : events) {
    videoUpTo(offset);
    for (std::size_t from = 0; from < alaw.size(); from += kMaxAudioPayload) {
      const std::size_t n = std::min(kMaxAudioPayload, alaw.size() - from);
      const Bytes head = AudioHead(static_cast<std::uint16_t>(n));
      laid.bytes.insert(laid.bytes.end(), head.begin(), head.end());
      laid.bytes.insert(laid.bytes.end(), alaw.begin() + static_cast<std::ptrdiff_t>(from),
                        alaw.begin() + static_cast<std::ptrdiff_t>(from + n));
    }
  }
  videoUpTo(stream.size());
  return laid;
}

Laid LayRecording(const Bytes& stream, VideoCodec codec, int fps, SoundLayout layout) {
  const std::vector<std::size_t> units = AccessUnitOffsets(stream, codec);
  const std::size_t samples = units.size() * kSoundRate / static_cast<std::size_t>(fps);
  Bytes alaw;
  for (const float sample : NoiseSound(samples, 777)) alaw.push_back(ToAlaw(sample));
  std::vector<std::pair<std::size_t, Bytes>> events;
  auto sound = [&](std::size_t from, std::size_t to) {
    return Bytes(alaw.begin() + static_cast<std::ptrdiff_t>(from),
                 alaw.begin() + static_cast<std::ptrdiff_t>(std::min(to, alaw.size())));
  };
  switch (layout) {
    case SoundLayout::kPerPicture:
      for (std::size_t k = 0; k < units.size(); ++k) {
        const std::size_t end = k + 1 < units.size() ? units[k + 1] : stream.size();
        events.push_back({end, sound(k * kSoundRate / fps, (k + 1) * kSoundRate / fps)});
      }
      break;
    case SoundLayout::kRandom: {
      std::mt19937 rng(99);
      std::vector<std::size_t> offsets;
      for (std::size_t n = 0; n < units.size() / 2; ++n) offsets.push_back(rng() % stream.size());
      std::sort(offsets.begin(), offsets.end());
      // Each block carries the sound up to the picture its bytes lie in, give or take.
      std::size_t given = 0;
      for (const std::size_t offset : offsets) {
        const auto picture = static_cast<std::size_t>(
            std::upper_bound(units.begin(), units.end(), offset) - units.begin());
        const std::size_t due = std::min(samples, (picture + rng() % 3) * kSoundRate / fps);
        if (due <= given) continue;
        events.push_back({offset, sound(given, due)});
        given = due;
      }
      events.push_back({stream.size(), sound(given, samples)});
      break;
    }
    case SoundLayout::kBursts: {
      const std::size_t burst = 2 * static_cast<std::size_t>(fps);
      for (std::size_t k = burst; k <= units.size(); k += burst) {
        const std::size_t end = k < units.size() ? units[k] : stream.size();
        events.push_back({end, sound((k - burst) * kSoundRate / fps, k * kSoundRate / fps)});
      }
      const std::size_t done = units.size() / burst * burst * kSoundRate / fps;
      events.push_back({stream.size(), sound(done, samples)});
      break;
    }
  }
  return Lay(stream, fps, events);
}

// Where a cut falls.
enum class Cut {
  kIdr,     // at an IDR picture
  kNonKey,  // at a picture that refers to pictures before it
  kCra,     // at a CRA picture, whose leading pictures refer to pictures before it
  kByte,    // inside a picture
};

bool IsKind(std::span<const std::uint8_t> unit, VideoCodec codec, Cut cut) {
  for (const std::span<const std::uint8_t> nal : SplitNals(unit)) {
    if (codec == VideoCodec::kH264) {
      const int type = nal[0] & 0x1F;
      if (type == 1 || type == 5) return (type == 5) == (cut == Cut::kIdr);
    } else {
      const int type = (nal[0] >> 1) & 0x3F;
      if (type < 32)
        return cut == Cut::kIdr   ? type == 19 || type == 20
               : cut == Cut::kCra ? type == 21
                                  : type < 16;
    }
  }
  return false;
}

// Stream offsets of `pieces - 1` cuts of the kind, spread over the stream.
std::vector<std::size_t> CutsIn(const Bytes& stream, VideoCodec codec, Cut cut, int pieces) {
  const std::vector<std::size_t> units = AccessUnitOffsets(stream, codec);
  std::vector<std::size_t> cuts;
  for (int k = 1; k < pieces; ++k) {
    // The first unit of the kind from this share of the stream on.
    std::size_t u = units.size() * static_cast<std::size_t>(k) / static_cast<std::size_t>(pieces);
    const Cut kind = cut == Cut::kByte ? Cut::kNonKey : cut;
    const auto unit = [&](std::size_t i) {
      const std::size_t end = i + 1 < units.size() ? units[i + 1] : stream.size();
      return std::span<const std::uint8_t>(stream).subspan(units[i], end - units[i]);
    };
    while (u < units.size() && !IsKind(unit(u), codec, kind)) ++u;
    if (u == units.size()) throw std::runtime_error("no cut of that kind");
    // Inside a picture: in its slice's data, a few bytes on, or in its first start code.
    const std::size_t size = unit(u).size();
    const std::size_t inside = k % 2 == 1 ? size / 2 : 2;
    cuts.push_back(units[u] + (cut == Cut::kByte ? inside : 0));
  }
  return cuts;
}

// Every packet as a player's demuxer reads it.
struct PacketRecord {
  int stream;
  std::int64_t pts, dts, duration;
  int flags;
  std::size_t size;
  std::uint64_t hash;
  bool operator==(const PacketRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PacketRecord& p) {
  return out << "{stream " << p.stream << " pts " << p.pts << " dts " << p.dts << " dur "
             << p.duration << " flags " << p.flags << " size " << p.size << "}";
}

struct Mp4Packets {
  std::vector<PacketRecord> packets;
  std::vector<AVRational> timeBases;
  std::vector<std::int64_t> startTimes;
};

Mp4Packets ReadPackets(const std::string& mp4) {
  Mp4Packets out;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr) < 0) return out;
  const av::InputFormat format(raw);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    out.timeBases.push_back(format->streams[i]->time_base);
    out.startTimes.push_back(format->streams[i]->start_time);
  }
  av::Packet packet(av_packet_alloc());
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < packet->size; ++i) hash = (hash ^ packet->data[i]) * 1099511628211ull;
    out.packets.push_back({packet->stream_index, packet->pts, packet->dts, packet->duration,
                           packet->flags, static_cast<std::size_t>(packet->size), hash});
    av_packet_unref(packet.get());
  }
  return out;
}

struct SplitCase {
  const char* name;
  const char* fixture;
  VideoCodec codec;
  int fps;
  int repeats;
  Cut cut;
  int pieces;
  SoundLayout sound;
};

class SplitJoin : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitJoin, GivesThePacketsOfTheRecordingTheFilesWereCutFrom) {
  const SplitCase& c = GetParam();
  ScratchDir dir;
  Bytes stream;
  const Bytes one = FixtureStream(c.fixture);
  for (int i = 0; i < c.repeats; ++i) stream.insert(stream.end(), one.begin(), one.end());
  const Laid whole = LayRecording(stream, c.codec, c.fps, c.sound);
  const std::string ext = c.codec == VideoCodec::kH264 ? ".h264" : ".h265";
  WriteFileBytes(dir / ("whole" + ext), whole.bytes);

  // Each file after the first starts with a video head of its own, as the recorder
  // writes it, then the recording's bytes from the cut on.
  std::vector<std::string> files;
  std::size_t from = 0;
  std::vector<std::size_t> ends;
  for (const std::size_t cut : CutsIn(stream, c.codec, c.cut, c.pieces))
    ends.push_back(whole.at[cut]);
  ends.push_back(whole.bytes.size());
  for (const std::size_t end : ends) {
    Bytes piece = from == 0 ? Bytes{} : VideoHead(static_cast<std::uint8_t>(c.fps));
    piece.insert(piece.end(), whole.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 whole.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    files.push_back(dir / ("part" + std::to_string(files.size()) + ext));
    WriteFileBytes(files.back(), piece);
    from = end;
  }

  const auto converted =
      core::ConvertRecording({.recording = dir / ("whole" + ext), .output = dir / "whole.mp4"});
  ASSERT_TRUE(converted) << DescribeForTest(converted.error());
  const auto joined = core::JoinRecordings({.recordings = files, .output = dir / "joined.mp4"});
  ASSERT_TRUE(joined) << DescribeForTest(joined.error());

  const Mp4Packets expected = ReadPackets(dir / "whole.mp4");
  const Mp4Packets got = ReadPackets(dir / "joined.mp4");
  ASSERT_EQ(expected.timeBases.size(), 2u) << "pictures and sound";
  EXPECT_EQ(got.packets, expected.packets);
  ASSERT_EQ(got.timeBases.size(), expected.timeBases.size());
  for (std::size_t i = 0; i < got.timeBases.size(); ++i) {
    EXPECT_EQ(av_cmp_q(got.timeBases[i], expected.timeBases[i]), 0) << i;
    EXPECT_EQ(got.startTimes[i], expected.startTimes[i]) << i;
  }
  EXPECT_EQ(joined->picturesLeftOut, 0u);
  EXPECT_EQ(joined->damagedSpots, 0u);
  EXPECT_EQ(joined->silenceAddedMs, converted->silenceAddedMs);

  // Every picture kept, the one numbered N shown at N / rate.
  const ShownVideo shown = DecodeShown(dir / "joined.mp4");
  EXPECT_EQ(shown.hashes, StreamPictureHashes(stream, c.codec));
  for (std::size_t i = 0; i < shown.seconds.size(); ++i)
    ASSERT_NEAR(shown.seconds[i], static_cast<double>(i) / c.fps, 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, SplitJoin,
    ::testing::Values(SplitCase{"h264_idr", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 3,
                                Cut::kIdr, 3, SoundLayout::kPerPicture},
                      SplitCase{"h264_non_key", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 3,
                                Cut::kNonKey, 3, SoundLayout::kPerPicture},
                      SplitCase{"h264_byte", "h264_bpyramid_25.h264", VideoCodec::kH264, 25, 3,
                                Cut::kByte, 3, SoundLayout::kPerPicture},
                      SplitCase{"h264_open_gop_non_key", "h264_opengop_25.h264", VideoCodec::kH264,
                                25, 2, Cut::kNonKey, 2, SoundLayout::kRandom},
                      SplitCase{"h264_non_key_bursts", "h264_nob_30.h264", VideoCodec::kH264, 30, 8,
                                Cut::kNonKey, 3, SoundLayout::kBursts},
                      SplitCase{"h264_idr_bursts", "h264_bpyramid_25.h264", VideoCodec::kH264, 25,
                                3, Cut::kIdr, 2, SoundLayout::kBursts},
                      SplitCase{"h264_byte_random", "h264_bpyramid_25.h264", VideoCodec::kH264, 25,
                                3, Cut::kByte, 3, SoundLayout::kRandom},
                      SplitCase{"h265_cra", "h265_b4_12.h265", VideoCodec::kH265, 12, 2, Cut::kCra,
                                2, SoundLayout::kPerPicture},
                      SplitCase{"h265_non_key", "h265_b4_12.h265", VideoCodec::kH265, 12, 2,
                                Cut::kNonKey, 3, SoundLayout::kRandom},
                      SplitCase{"h265_byte_bursts", "h265_b4_12.h265", VideoCodec::kH265, 12, 2,
                                Cut::kByte, 3, SoundLayout::kBursts}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

Bytes UnitsOf(const std::vector<Bytes>& units, std::size_t from, std::size_t to) {
  Bytes out;
  for (std::size_t i = from; i < to; ++i) out.insert(out.end(), units[i].begin(), units[i].end());
  return out;
}

TEST(SplitJoin, AFileThatDoesNotFollowOnLosesOnlyWhatNoDecoderShows) {
  // The second file is cut from elsewhere in the stream: its pictures before the next
  // IDR refer to pictures no file holds. They are left out, said of that file, and its
  // pictures from the IDR on follow the first file's last.
  ScratchDir dir;
  Bytes stream;
  const Bytes one = FixtureStream("h264_bpyramid_25.h264");
  for (int i = 0; i < 4; ++i) stream.insert(stream.end(), one.begin(), one.end());
  const std::vector<Bytes> units = AccessUnits(stream, VideoCodec::kH264);
  const Bytes first = UnitsOf(units, 0, 40);
  const Bytes second = UnitsOf(units, 75, 120);
  WriteRecording(dir / "a.h264", first, VideoCodec::kH264, 25, NoiseSound(40 * 320, 5));
  WriteRecording(dir / "b.h264", second, VideoCodec::kH264, 25, NoiseSound(45 * 320, 6));
  const auto joined = core::JoinRecordings(
      {.recordings = {dir / "a.h264", dir / "b.h264"}, .output = dir / "j.mp4"});
  ASSERT_TRUE(joined) << DescribeForTest(joined.error());

  std::vector<std::uint64_t> expected = StreamPictureHashes(first, VideoCodec::kH264);
  const std::vector<std::uint64_t> rest =
      StreamPictureHashes(UnitsOf(units, 90, 120), VideoCodec::kH264);
  expected.insert(expected.end(), rest.begin(), rest.end());
  const ShownVideo shown = DecodeShown(dir / "j.mp4");
  EXPECT_EQ(shown.hashes, expected);
  for (std::size_t i = 0; i < shown.seconds.size(); ++i)
    ASSERT_NEAR(shown.seconds[i], static_cast<double>(i) / 25, 1e-6) << i;

  EXPECT_EQ(joined->picturesLeftOut, 15u);
  ASSERT_EQ(joined->damage.size(), 1u);
  const core::DamagedSpot& spot = joined->damage.front();
  EXPECT_EQ(spot.kind, core::DamageKind::kBeforeFirstRandomAccess);
  EXPECT_EQ(spot.recording, dir / "b.h264");
  EXPECT_EQ(spot.count, 15u);
  EXPECT_TRUE(spot.followsPartBefore);
  EXPECT_EQ(spot.timeUs, 40 * 40'000);
}

}  // namespace
}  // namespace mirovex::testing
