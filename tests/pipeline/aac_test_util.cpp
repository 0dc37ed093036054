/*
 * Converts 8000 Hz mono audio between A-law and linear samples, decodes AAC files, splits ADTS
 * streams and generates test signals, so that an encoder's output can be measured. The A-law
 * helpers report a failure as an empty vector, the AAC decoder through its ok flag and error text,
 * and the splitter through a false return. Decoded AAC and decoded A-law share the 16-bit scale,
 * which lets SnrDb subtract one from the other directly.
 */
#include "pipeline/aac_test_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>

#include "core/libav_owners.h"

namespace mirovex::aactest {
namespace {

// The rate, sample format and layout must be set before avcodec_open2, because raw A-law has no
// header that could supply them. Returns null when the codec is missing or cannot be allocated or
// opened.
av::CodecContext OpenAlawCodec(bool encoder) {
  const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW)
                                 : avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
  if (!codec) return nullptr;
  av::CodecContext ctx(avcodec_alloc_context3(codec));
  if (!ctx) return nullptr;
  ctx->sample_rate = 8000;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&ctx->ch_layout, 1);
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  return ctx;
}

}  // namespace

std::vector<std::int16_t> ReferenceAlawDecode(const Bytes& alaw) {
  std::vector<std::int16_t> pcm;
  av::CodecContext ctx = OpenAlawCodec(false);
  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  if (!ctx || !packet || !frame || alaw.empty()) return pcm;
  if (av_new_packet(packet.get(), static_cast<int>(alaw.size())) < 0) return pcm;
  // The bytes are copied into the packet's own buffer because av_new_packet adds the padding that
  // libavcodec may read past the data.
  std::copy(alaw.begin(), alaw.end(), packet->data);
  if (avcodec_send_packet(ctx.get(), packet.get()) < 0) return pcm;
  // The whole input went in as one packet, and each A-law byte gives one 16-bit sample. PCM
  // decoding holds nothing back, so no flush is needed.
  while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(frame->data[0]);
    pcm.insert(pcm.end(), samples, samples + frame->nb_samples);
    av_frame_unref(frame.get());
  }
  return pcm;
}

Bytes ReferenceAlawEncode(const std::vector<std::int16_t>& pcm) {
  Bytes alaw;
  av::CodecContext ctx = OpenAlawCodec(true);
  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  if (!ctx || !packet || !frame || pcm.empty()) return alaw;
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = 8000;
  frame->nb_samples = static_cast<int>(pcm.size());
  av_channel_layout_default(&frame->ch_layout, 1);
  // The buffer is sized from the format, layout and sample count, so those fields must be filled
  // in first.
  if (av_frame_get_buffer(frame.get(), 0) < 0) return alaw;
  std::copy(pcm.begin(), pcm.end(), reinterpret_cast<std::int16_t*>(frame->data[0]));
  if (avcodec_send_frame(ctx.get(), frame.get()) < 0) return alaw;
  // A null frame tells the encoder that no more input follows, so the loop below runs until
  // everything is out.
  avcodec_send_frame(ctx.get(), nullptr);
  while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
    alaw.insert(alaw.end(), packet->data, packet->data + packet->size);
    av_packet_unref(packet.get());
  }
  return alaw;
}

DecodedAac DecodeAacFile(const std::string& path) {
  DecodedAac result;
  // The raw stream has no duration field; the demuxer's note about estimating it is noise.
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* rawInput = nullptr;
  // Naming the demuxer keeps the file's extension and probing from selecting another one. A failed
  // open leaves nothing to free, so ownership is taken only after it succeeds.
  if (avformat_open_input(&rawInput, path.c_str(), av_find_input_format("aac"), nullptr) < 0) {
    result.error = "cannot open " + path;
    return result;
  }
  av::InputFormat input(rawInput);
  if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams != 1) {
    result.error = "no single audio stream";
    return result;
  }
  const AVCodecParameters* par = input->streams[0]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  av::CodecContext ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0 ||
      avcodec_open2(ctx.get(), codec, nullptr) < 0) {
    result.error = "cannot open the AAC decoder";
    return result;
  }
  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  // Takes all frames the decoder has ready. Reading data[0] alone is enough for mono, where planar
  // and packed layouts are the same.
  auto drainFrames = [&]() {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      result.sampleRate = frame->sample_rate;
      result.channels = frame->ch_layout.nb_channels;
      const auto format = static_cast<AVSampleFormat>(frame->format);
      for (int i = 0; i < frame->nb_samples; ++i) {
        float value = 0;
        // Float samples run from -1 to 1, so 0.25 becomes 8192 on the 16-bit scale.
        if (format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_FLT)
          value = reinterpret_cast<const float*>(frame->data[0])[i] * 32768.0f;
        else if (format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S16)
          value = reinterpret_cast<const std::int16_t*>(frame->data[0])[i];
        result.samples.push_back(value);
      }
      av_frame_unref(frame.get());
    }
  };
  int rc;
  while ((rc = av_read_frame(input.get(), packet.get())) == 0) {
    const int sent = avcodec_send_packet(ctx.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0) {
      result.error = "decoder refused a packet";
      return result;
    }
    // Emptying the decoder after each packet keeps it ready for the next one; otherwise a full
    // decoder's "try again" would be reported as a refused packet.
    drainFrames();
  }
  avcodec_send_packet(ctx.get(), nullptr);
  drainFrames();
  result.ok = true;
  return result;
}

bool SplitAdtsFrames(const Bytes& bytes, std::vector<AdtsFrame>& frames, std::string& error) {
  frames.clear();
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // Seven bytes is the size of an ADTS header without a CRC.
    if (bytes.size() - offset < 7) {
      error = "truncated header at " + std::to_string(offset);
      return false;
    }
    const std::uint8_t* h = bytes.data() + offset;
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) {
      error = "no sync word at " + std::to_string(offset);
      return false;
    }
    // The 13-bit frame length is spread over three bytes. With h[3] = 0x40, h[4] = 0x20 and h[5] =
    // 0x7F it is 0 + 256 + 3 = 259.
    const std::size_t length = (static_cast<std::size_t>(h[3] & 0x03) << 11) |
                               (static_cast<std::size_t>(h[4]) << 3) | (h[5] >> 5);
    // A length below the header size is refused; zero would keep the loop at the same offset
    // forever. Frames found before an error stay in the vector.
    if (length < 7 || offset + length > bytes.size()) {
      error = "bad frame length at " + std::to_string(offset);
      return false;
    }
    frames.push_back({offset, length});
    offset += length;
  }
  return true;
}

double SnrDb(const std::vector<std::int16_t>& reference, const std::vector<float>& actual,
             std::size_t count) {
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < count && i < reference.size() && i < actual.size(); ++i) {
    const double r = reference[i];
    const double d = actual[i] - r;
    signal += r * r;
    noise += d * d;
  }
  // Avoids a division by zero. Comparing no samples also ends here, so callers check the lengths
  // first. An error of 10 on a sample of 1000 gives 40 dB.
  if (noise == 0) return 1000;
  return 10 * std::log10(signal / noise);
}

std::vector<std::int16_t> TwoTone(std::size_t count) {
  std::vector<std::int16_t> pcm(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    // The two amplitudes add up to at most 14000, which fits in 16 bits.
    pcm[i] =
        static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                              6000 * std::sin(2 * std::numbers::pi * 1000 * t)));
  }
  return pcm;
}

std::vector<std::int16_t> Chirp(std::size_t count) {
  std::vector<std::int16_t> pcm(count);
  const double duration = static_cast<double>(count) / 8000.0;
  const double rate = (3800.0 - 100.0) / duration;  // Hz per second
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    // The phase is the integral of the frequency 100 + rate * t. Using that frequency times t
    // instead would sweep twice as fast. For 24000 samples the sweep lasts 3 s and reaches 3800 Hz
    // at its end.
    const double phase = 2 * std::numbers::pi * (100 * t + rate * t * t / 2);
    pcm[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(phase)));
  }
  return pcm;
}

}  // namespace mirovex::aactest
