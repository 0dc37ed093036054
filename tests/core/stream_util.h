#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bit_writer.h"
#include "core/video/picture_clock.h"
#include "core/video/picture_order.h"
#include "support/recording_builder.h"

namespace mirovex::testing {

// NAL units of a start-code stream, without their start codes.
std::vector<std::span<const std::uint8_t>> SplitNals(std::span<const std::uint8_t> stream);

// A stream's access units, each as its bytes with start codes.
std::vector<Bytes> AccessUnits(std::span<const std::uint8_t> stream, VideoCodec codec);

// POCs of each access unit, in decode order, from our reader.
std::vector<core::PictureOrder> PictureOrders(const std::vector<Bytes>& units, VideoCodec codec);

// Times from a PictureClock fed `orders`, indexed by decode order.
std::vector<core::PictureTiming> ClockTimes(const std::vector<core::PictureOrder>& orders,
                                            std::optional<int> declaredDepth);

// The reorder depth the stream's first SPS declares.
std::optional<int> DeclaredDepth(const std::vector<Bytes>& units, VideoCodec codec);

// Decodes the units with libavcodec, each as one packet whose pts is its decode
// index, and returns the pts of the frames in the order they come out (presentation
// order). `showAll` also outputs pictures whose references are missing.
std::vector<std::int64_t> DecoderOutputOrder(const std::vector<Bytes>& units, VideoCodec codec,
                                             bool showAll);

Bytes FixtureStream(const std::string& name);

// An H.265 SPS from the fixtures (one sub-layer, no scaling lists, no PCM, no reference
// picture sets of its own) written again with what `references` writes in place of its
// num_short_term_ref_pic_sets, long_term_ref_pics_present_flag and what they bring,
// given the bits of a POC LSB; then the rest of it as it was, or, when `cut`, nothing.
Bytes RewriteH265Sps(std::span<const std::uint8_t> sps,
                     const std::function<void(BitWriter&, int pocLsbBits)>& references,
                     bool cut = false);

}  // namespace mirovex::testing
