/*
 * Feeds fuzzed bytes to the access-unit assembler and returns a message for the first rule its
 * output breaks. The first input byte sets the codec hint and the cutting; Assemble drives the
 * assembler over the rest while Collect copies out the pictures, and the results come back as a
 * Run. CheckAssemble then walks the pictures in stream order, since parameter sets must be stored
 * before the slices that use them are read. For a stream that was cut, it assembles the same bytes
 * again in one piece and compares the two runs.
 */
#include "assemble_check.h"

#include <optional>
#include <vector>

#include "core/video/access_units.h"
#include "core/video/h264_syntax.h"
#include "core/video/h265_syntax.h"
#include "core/video/length_prefixed.h"

namespace mirovex::fuzz {
namespace {

using core::VideoCodec;
namespace h264 = core::h264;
namespace h265 = core::h265;

// Owns a copy of the picture's bytes, so that two runs can be compared after their assemblers are
// gone.
struct Taken {
  std::vector<std::uint8_t> data;
  bool key = false;
  std::uint64_t offset = 0;
};

// A sink can only answer with a bool, so a mismatch is kept as text for CheckAssemble to return.
// Only the first one is kept, and later pictures then skip the comparison.
class Collect final : public core::PictureSink {
 public:
  bool OnPicture(const core::Picture& picture) override {
    pictures.push_back(
        {{picture.data.begin(), picture.data.end()}, picture.key, picture.streamOffset});
    if (picture.startCodesKnown && startCodesDiffer.empty()) {
      // The start codes found while cutting must give what a search of the bytes gives.
      std::vector<std::uint8_t> searched, known;
      core::AppendLengthPrefixed(picture.data, searched);
      core::AppendLengthPrefixed(picture.data, picture.startCodes, known);
      if (searched != known)
        startCodesDiffer = "picture " + std::to_string(pictures.size() - 1) +
                           " in length form differs by the start codes found while cutting";
    }
    return true;
  }
  std::vector<Taken> pictures;
  std::string startCodesDiffer;
};

// The NAL units of an Annex B byte run, without their start codes.
std::vector<std::span<const std::uint8_t>> NalUnits(std::span<const std::uint8_t> bytes) {
  std::vector<std::span<const std::uint8_t>> units;
  std::size_t start = 0;
  bool open = false;
  for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    if (open) {
      // Zeros before a start code belong to no unit, which also covers the four-byte start code:
      // 00 00 01 67 42 00 00 00 01 68 gives the units 67 42 and 68.
      std::size_t end = i;
      while (end > start && bytes[end - 1] == 0) --end;
      units.push_back(bytes.subspan(start, end - start));
    }
    start = i + 3;
    open = true;
    i += 2;
  }
  // The last unit runs to the end of the bytes and keeps any trailing zeros. Bytes without a start
  // code give no units.
  if (open) units.push_back(bytes.subspan(start));
  return units;
}

// A set top bit marks a broken NAL header, so such a unit is no slice. H.265 units must also lie
// in layer 0 and have a nonzero temporal id field: 26 01 is type 19 in layer 0 and counts. In
// H.264, 65 is type 5 and counts, while 67 is type 7 and does not. An unknown codec is read as
// H.264.
bool IsSlice(VideoCodec codec, std::span<const std::uint8_t> nal) {
  if (nal.empty() || (nal[0] & 0x80)) return false;
  if (codec == VideoCodec::kH265) {
    if (nal.size() < 2) return false;
    const int type = (nal[0] >> 1) & 0x3F;
    const int layer = ((nal[0] & 1) << 5) | (nal[1] >> 3);
    return layer == 0 && (nal[1] & 7) != 0 && (type <= 9 || (type >= 16 && type <= 21));
  }
  const int type = nal[0] & 0x1F;
  return type == 1 || type == 2 || type == 5;
}

struct Run {
  std::vector<Taken> pictures;
  std::string startCodesDiffer;
  VideoCodec codec = VideoCodec::kUnknown;
  std::vector<std::uint8_t> parameterSets;
  bool complete = false;
};

// A cut of 0 hands over the whole stream in one Append call. Otherwise the pieces vary in length,
// and the same cut gives the same pieces each time, so a failing input can be replayed.
Run Assemble(std::span<const std::uint8_t> stream, VideoCodec hint, unsigned cut) {
  Collect sink;
  core::AccessUnitAssembler assembler(sink, hint);
  std::uint32_t state = cut;
  std::uint64_t origin = 1000;
  for (std::size_t at = 0; at < stream.size();) {
    std::size_t n = stream.size() - at;
    if (cut != 0) {
      // The unsigned arithmetic wraps by design. Each piece has from 1 to 2 * cut bytes, so the
      // loop always moves on; with a cut of 1, the first piece works out at 1 byte.
      state = state * 1103515245u + 12345u;
      n = std::min<std::size_t>(n, 1 + (state >> 16) % (2 * cut));
    }
    // Gaps in the origin, as audio blocks leave them in a recording. Cut runs bring
    // their start codes as the scan does; the whole stream is searched.
    const std::span<const std::uint8_t> run = stream.subspan(at, n);
    // A start code that straddles two pieces is in neither list, so the assembler has to find it
    // itself for the result to match the uncut run.
    if (cut != 0) {
      std::vector<std::uint32_t> startCodes;
      for (std::size_t i = 0; i + 2 < run.size(); ++i)
        if (run[i] == 0 && run[i + 1] == 0 && run[i + 2] == 1)
          startCodes.push_back(static_cast<std::uint32_t>(i));
      assembler.Append(run, origin, startCodes);
    } else {
      assembler.Append(run, origin);
    }
    // The origin starts at 1000 and jumps 8 bytes after each piece, so it never equals the
    // position in the stream. CheckAssemble holds picture offsets against the stream's size, so an
    // offset taken from the origin would show up.
    origin += n + (cut != 0 ? 8 : 0);
    at += n;
  }
  assembler.Finish();
  return {std::move(sink.pictures), std::move(sink.startCodesDiffer), assembler.codec(),
          assembler.parameterSets(), assembler.parameterSetsComplete()};
}

}  // namespace

std::string CheckAssemble(std::span<const std::uint8_t> data) {
  if (data.empty()) return {};
  // A first byte of 16 gives 16 % 3 = 1, so the H.264 hint, and a cut of 16 / 3 = 5. Bytes 0 to 2
  // leave the stream uncut.
  const VideoCodec hint = data[0] % 3 == 1   ? VideoCodec::kH264
                          : data[0] % 3 == 2 ? VideoCodec::kH265
                                             : VideoCodec::kUnknown;
  const unsigned cut = data[0] / 3;
  const std::span<const std::uint8_t> stream = data.subspan(1);
  const Run run = Assemble(stream, hint, cut);
  if (!run.startCodesDiffer.empty()) return run.startCodesDiffer;

  std::uint64_t total = 0;
  std::uint64_t end = 0;
  // The sets outlive the loop over pictures, because a slice may refer to a set that came with an
  // earlier picture.
  h264::ParameterSets sets264;
  h265::ParameterSets sets265;
  for (std::size_t i = 0; i < run.pictures.size(); ++i) {
    const Taken& picture = run.pictures[i];
    if (picture.data.empty()) return "picture " + std::to_string(i) + " is empty";
    // Gaps between pictures are allowed; starting before the end of the previous one is not.
    if (picture.offset < end) return "picture " + std::to_string(i) + " overlaps the one before";
    end = picture.offset + picture.data.size();
    total += picture.data.size();
    bool slice = false;
    for (const auto nal : NalUnits(picture.data)) {
      if (!IsSlice(run.codec, nal)) {
        if (run.codec == VideoCodec::kH265)
          sets265.Add(nal);
        else
          sets264.Add(nal);
        continue;
      }
      slice = true;
      // The outcome is dropped on purpose: a slice header may be unreadable in fuzzed data, and
      // the reader only has to cope with it.
      if (run.codec == VideoCodec::kH265)
        (void)h265::ParseSliceHeader(nal, sets265);
      else
        (void)h264::ParseSliceHeader(nal, sets264);
    }
    if (!slice) return "picture " + std::to_string(i) + " holds no slice";
  }
  if (total > stream.size()) return "pictures larger than the stream";
  if (end > stream.size()) return "a picture ends beyond the stream";

  // One bit for each kind of set: VPS 1, SPS 2, PPS 4. H.265 types 32 to 34 shift into these bits
  // and H.264 types 7 and 8 map to 2 and 4, so a complete configuration needs 7 or 6.
  unsigned kinds = 0;
  for (const auto nal : NalUnits(run.parameterSets)) {
    if (nal.size() < 2) return "a parameter set of under two bytes";
    if (run.codec == VideoCodec::kH265) {
      const int type = (nal[0] >> 1) & 0x3F;
      const bool parses = type == 32   ? h265::ParseNalHeader(nal).has_value()
                          : type == 33 ? h265::ParseSps(nal).has_value()
                          : type == 34 ? h265::ParsePps(nal).has_value()
                                       : false;
      if (!parses) return "an H.265 parameter set of type " + std::to_string(type) + " taken";
      kinds |= 1u << (type - 32);
    } else {
      const int type = nal[0] & 0x1F;
      const bool parses = type == 7   ? h264::ParseSps(nal).has_value()
                          : type == 8 ? h264::ParsePps(nal).has_value()
                                      : false;
      if (!parses) return "an H.264 parameter set of type " + std::to_string(type) + " taken";
      kinds |= type == 7 ? 2u : 4u;
    }
  }
  const unsigned needed = run.codec == VideoCodec::kH265 ? 7u : 6u;
  // The rule runs one way: seeing every kind without the assembler calling the sets complete is
  // not reported.
  if (run.complete && (kinds & needed) != needed) return "complete without every kind of set";

  // Bytes, key flags, codec and parameter sets must match between the two runs; picture offsets
  // are not compared.
  if (cut != 0) {
    const Run whole = Assemble(stream, hint, 0);
    if (whole.codec != run.codec) return "the codec depends on the cuts";
    if (whole.pictures.size() != run.pictures.size())
      return "the number of pictures depends on the cuts: " +
             std::to_string(whole.pictures.size()) + " whole, " +
             std::to_string(run.pictures.size()) + " cut";
    for (std::size_t i = 0; i < whole.pictures.size(); ++i)
      if (whole.pictures[i].data != run.pictures[i].data ||
          whole.pictures[i].key != run.pictures[i].key)
        return "picture " + std::to_string(i) + " depends on the cuts";
    if (whole.parameterSets != run.parameterSets) return "the parameter sets depend on the cuts";
  }
  return {};
}

}  // namespace mirovex::fuzz
