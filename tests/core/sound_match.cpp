/*
 * Makes a known sound, lays it between the pictures of a recording and reads it back from a
 * converted MP4 to measure how far it moved. WriteRecording cuts the sound into one A-law block
 * per picture, and DecodeSound turns the MP4's audio into samples again. On both sides the index
 * of a sample is its time in 1/8000 of a second, so BestLag and Rms can take the same ranges for
 * either.
 */
#include "core/sound_match.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/audio/alaw.h"
#include "core/libav_owners.h"
#include "core/stream_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mirovex::testing {

// The same seed gives the same sound, so a test can make its reference again instead of keeping
// it.
std::vector<float> NoiseSound(std::size_t samples, std::uint32_t seed) {
  std::vector<float> out(samples);
  float a = 0, b = 0;
  for (auto& s : out) {
    seed = seed * 1664525u + 1013904223u;
    // The signed shift leaves 24 bits, which a float holds exactly, and dividing by 2^23 maps them
    // to -1 up to just below 1.
    const float white = static_cast<float>(static_cast<std::int32_t>(seed) >> 8) / (1 << 23);
    // Two low-pass steps in a row. The weights of each add up to 1, so neither leaves -1 to 1, and
    // the halved result stays within 0.5 of zero.
    a = 0.6f * a + 0.4f * white;
    b = 0.6f * b + 0.4f * a;
    s = 0.5f * b;
  }
  return out;
}

std::uint8_t ToAlaw(float sample) {
  // Built once, on the first call, and sorted by linear level because the search below is binary.
  static const std::vector<std::pair<int, std::uint8_t>> codes = [] {
    std::vector<std::pair<int, std::uint8_t>> all;
    for (int code = 0; code < 256; ++code)
      all.emplace_back(::AlawToLinear(static_cast<std::uint8_t>(code)),
                       static_cast<std::uint8_t>(code));
    std::sort(all.begin(), all.end());
    return all;
  }();
  const int pcm = std::clamp(static_cast<int>(std::lround(sample * 32767)), -32768, 32767);
  // Pairing pcm with code 0, the lowest, makes this find the first level that is not below pcm,
  // even when a level equals it.
  auto it = std::lower_bound(codes.begin(), codes.end(), std::pair{pcm, std::uint8_t{0}});
  if (it == codes.end()) return codes.back().second;
  // Takes the lower neighbour only if it is strictly nearer. Between levels 8 and 24, 15 goes to 8
  // (7 < 9), while 16 is a tie and stays at 24.
  if (it != codes.begin() && pcm - std::prev(it)->first < it->first - pcm) --it;
  return it->second;
}

std::vector<float> DecodeSound(const std::string& mp4) {
  std::vector<float> sound;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, mp4.c_str(), nullptr, nullptr) < 0) return sound;
  const av::InputFormat format(raw);
  avformat_find_stream_info(format.get(), nullptr);
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return sound;
  const AVStream* stream = format->streams[index];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  av::CodecContext codec(avcodec_alloc_context3(decoder));
  avcodec_parameters_to_context(codec.get(), stream->codecpar);
  // The decoder needs the packet time base to move a frame's pts forward when it drops priming
  // samples from its start.
  codec->pkt_timebase = stream->time_base;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return sound;
  av::Packet packet(av_packet_alloc());
  av::Frame frame(av_frame_alloc());
  auto drain = [&] {
    while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
      const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
      for (int i = 0; i < frame->nb_samples; ++i) {
        // One tick is counted per sample, which holds only while the audio stream's time base is
        // 1/8000.
        const std::int64_t t = frame->pts + i;  // in 1/8000
        if (t < 0) continue;
        // Growing with zeros leaves silence wherever the time stamps jump ahead.
        if (static_cast<std::size_t>(t) >= sound.size()) sound.resize(t + 1, 0.f);
        sound[static_cast<std::size_t>(t)] = samples[i];
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(codec.get(), packet.get());
      drain();
    }
    av_packet_unref(packet.get());
  }
  // A null packet makes the decoder hand out the frames it still holds.
  avcodec_send_packet(codec.get(), nullptr);
  drain();
  const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  const double end = static_cast<double>(start + stream->duration) * av_q2d(stream->time_base);
  // Cuts samples decoded past the end as well as padding a short sound: 12000 ticks of 1/8000 from
  // 0 give 1.5 s, so exactly 12000 samples.
  sound.resize(static_cast<std::size_t>(std::llround(end * kSoundRate)), 0.f);
  return sound;
}

// A positive lag means `heard` is late: what the reference has at 100 and `heard` at 103 gives 3.
// The range must lie within the reference; positions outside `heard` add nothing. Equal scores
// keep the smallest lag, so pure silence returns -range.
int BestLag(const std::vector<float>& reference, const std::vector<float>& heard, std::int64_t from,
            std::int64_t to, int range) {
  int best = 0;
  double bestScore = -1e30;
  for (int lag = -range; lag <= range; ++lag) {
    double score = 0;
    for (std::int64_t t = from; t < to; ++t) {
      const std::int64_t d = t + lag;
      if (d < 0 || d >= static_cast<std::int64_t>(heard.size())) continue;
      score += reference[static_cast<std::size_t>(t)] * heard[static_cast<std::size_t>(d)];
    }
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

double Rms(const std::vector<float>& s, std::int64_t from, std::int64_t to) {
  double sum = 0;
  for (std::int64_t t = from; t < to; ++t)
    sum += static_cast<double>(s[static_cast<std::size_t>(t)]) * s[static_cast<std::size_t>(t)];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

void WriteRecording(const std::string& path, const Bytes& stream, VideoCodec codec, int fps,
                    const std::vector<float>& sound) {
  WriteRecording(path, stream, codec, fps, fps, 1, sound);
}

void WriteRecording(const std::string& path, const Bytes& stream, VideoCodec codec, int headFps,
                    int rateNum, int rateDen, const std::vector<float>& sound) {
  RecordingBuilder builder;
  builder.AddVideoHead(static_cast<std::uint8_t>(headFps));
  const std::vector<Bytes> units = AccessUnits(stream, codec);
  for (std::size_t k = 0; k < units.size(); ++k) {
    builder.AddVideo(units[k]);
    if (sound.empty()) continue;
    Bytes alaw;
    // Both bounds are computed from k, not added up, so rounding never accumulates and each block
    // starts where the last ended. At 15 pictures a second the blocks hold 533, 533 and 534
    // samples, 1600 for three pictures.
    const auto first = static_cast<std::int64_t>(k) * kSoundRate * rateDen / rateNum;
    const auto end = static_cast<std::int64_t>(k + 1) * kSoundRate * rateDen / rateNum;
    for (std::int64_t t = first; t < end && t < static_cast<std::int64_t>(sound.size()); ++t)
      alaw.push_back(ToAlaw(sound[static_cast<std::size_t>(t)]));
    builder.AddAudio(alaw);
  }
  WriteFileBytes(path, builder.recording().bytes);
}

}  // namespace mirovex::testing
