/*
 * Turns raw fuzz input into a recording file or a stream in memory, runs the splitter, converter
 * or parsers on it, and reports the first property that fails as text. The file-based checks share
 * one work folder per process, which a sweep object empties when the check ends, so two of them
 * must not run at the same time in one process. Trouble with the harness itself, such as a folder
 * that cannot be made, is thrown instead of returned, which keeps it apart from a broken
 * invariant.
 */
#include "checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/convert.h"
#include "core/index/index_store.h"
#include "core/libav_owners.h"
#include "core/recording/recording_scanner.h"
#include "core/video/h264_syntax.h"
#include "core/video/h265_syntax.h"
#include "core/video/picture_clock.h"
#include "core/video/picture_order.h"
#include "pipeline/split_model.h"
#include "reference/splitter.h"

namespace mirovex::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One private folder per process, emptied after every input.
const std::string& WorkFolder() {
  // The static is set on the first call and the same folder is returned from then on, so the
  // callers can build paths from it independently.
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirovex-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX in place, which is why it gets the string's
    // own buffer.
    if (!::mkdtemp(path.data())) throw std::runtime_error("cannot make a work folder");
    return path;
  }();
  return folder;
}

// A file that does not open is caught by the same test as a failed write, because the stream stays
// in its failed state.
void WriteBytes(const std::string& path, std::span<const std::uint8_t> data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty, so to the callers a missing output equals an empty
// one.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder that cannot be opened gives an empty list. The order is whatever readdir yields, so
// callers compare against at most one expected name.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  while (dir) {
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Empties the work folder whatever a check left.
struct FolderSweep {
  // Runs on every way out of a check, early returns and exceptions included, so leftovers of one
  // input cannot be blamed on the next. The folder itself stays for reuse.
  ~FolderSweep() {
    for (const auto& name : Names(WorkFolder())) ::unlink((WorkFolder() + "/" + name).c_str());
  }
};

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// "" when libavformat reads `path` as MP4 with a video stream that holds a packet.
std::string CheckPlayable(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
    return "the MP4 cannot be opened";
  // Ownership is taken only after a successful open, since avformat_open_input frees the context
  // itself when it fails.
  const av::InputFormat input(raw);
  // libavformat names this demuxer with a comma-separated list of formats, hence a search inside
  // the name and not an equality test.
  if (std::strstr(input->iformat->name, "mp4") == nullptr)
    return std::string("the output reads as ") + input->iformat->name;
  if (avformat_find_stream_info(input.get(), nullptr) < 0)
    return "the MP4's streams are unreadable";
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return "the MP4 has no video stream";
  if (input->streams[video]->codecpar->extradata_size <= 0)
    return "the video stream has no codec configuration";
  const av::Packet packet(av_packet_alloc());
  bool found = false;
  while (!found && av_read_frame(input.get(), packet.get()) >= 0) {
    // The stream index is noted before the unref, which resets the packet so it can be reused for
    // the next read.
    found = packet->stream_index == video;
    av_packet_unref(packet.get());
  }
  return found ? "" : "the video stream holds no picture";
}

// Checks that each video run comes with exactly the start codes that lie in it.
class StartCodeCheck final : public core::ScanSink {
 public:
  bool OnVideoHead(int) override { return true; }
  bool OnVideo(std::span<const std::uint8_t> bytes, std::uint64_t offset,
               std::span<const std::uint32_t> startCodes) override {
    std::vector<std::uint32_t> expected;
    // Finds the codes the slow way, as offsets of the first zero from the start of the run: 00 00
    // 01 65 00 00 01 gives 0 and 4. Writing the bound as i + 2 < size keeps runs shorter than
    // three bytes from wrapping the unsigned size.
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i)
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
        expected.push_back(static_cast<std::uint32_t>(i));
    // Only the first mismatch is kept, so the message names the earliest bad run.
    if (broken.empty() && !std::ranges::equal(expected, startCodes))
      broken = "the run at byte " + std::to_string(offset) + " came with " +
               std::to_string(startCodes.size()) + " start codes, it holds " +
               std::to_string(expected.size());
    return true;
  }
  bool OnAudio(std::span<const std::uint8_t>, const core::AudioBlockPosition&) override {
    return true;
  }
  std::string broken;
};

std::string CheckScanStartCodes(const std::string& recording, std::size_t readBlock, bool lenient) {
  const int fd = ::open(recording.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "the recording does not open";
  StartCodeCheck sink;
  core::ScanOptions options;
  options.readBlock = readBlock;
  options.lenient = lenient;
  core::ScanRecording(fd, sink, options);
  ::close(fd);
  return sink.broken.empty() ? "" : sink.broken + (lenient ? " (lenient scan)" : "");
}

}  // namespace

std::string CheckSplit(std::span<const std::uint8_t> data) {
  const FolderSweep sweep;
  const std::string recording = WorkFolder() + "/recording";
  const std::string alaw = WorkFolder() + "/audio.alaw";
  const std::string video = WorkFolder() + "/video";
  WriteBytes(recording, data);
  // Stays -1 if the splitter never sets it, and that value is then compared with the reference
  // like any other.
  int fps = -1;
  const int result = SplitRecording(recording, alaw, video, &fps);
  const Bytes videoBytes = ReadBytes(video);
  const Bytes alawBytes = ReadBytes(alaw);
  // The cheap size bound comes first; the byte-for-byte comparisons with the model follow.
  if (videoBytes.size() + alawBytes.size() > data.size())
    return "the outputs (" + std::to_string(videoBytes.size() + alawBytes.size()) +
           " bytes) exceed the recording (" + std::to_string(data.size()) + ")";
  const Bytes input(data.begin(), data.end());
  if (ReadBytes(recording) != input) return "the recording was changed";
  const testing::SplitOutcome model = testing::ModelSplit(input);
  if (result != model.result)
    return "result " + std::to_string(result) + ", the reference scan gives " +
           std::to_string(model.result);
  if (fps != model.fps)
    return "frame rate " + std::to_string(fps) + ", reference " + std::to_string(model.fps);
  if (videoBytes != model.video) return "the video differs from the reference scan's";
  if (alawBytes != model.alaw) return "the A-law differs from the reference scan's";
  // Block edges anywhere: a start code cut by one is still found once.
  const std::size_t smallBlock = 7 + (data.empty() ? 0 : data[0] % 61);
  // The same file is scanned strictly in 1 MiB blocks, then leniently in blocks of 7 to 67 bytes.
  // A first byte of 100 gives 7 + 100 % 61 = 46, so the small block varies with the input yet
  // repeats for the same one.
  if (std::string broken = CheckScanStartCodes(recording, std::size_t{1} << 20, false);
      !broken.empty())
    return broken;
  if (std::string broken = CheckScanStartCodes(recording, smallBlock, true); !broken.empty())
    return broken;
  return {};
}

// Bit 0 of the first byte picks the codec and bit 7 turns on the clip and join checks, for which
// bits 4 to 6 give the clip's start and bits 1 to 3 its length. The kPick bytes '4' and '5' have
// bit 7 clear, so they stop after the first conversion. Empty input has no such byte and passes.
std::string CheckConvert(std::span<const std::uint8_t> input) {
  if (input.empty()) return {};
  const FolderSweep sweep;
  const std::string recording =
      WorkFolder() + (input[0] % 2 == 1 ? "/recording.h265" : "/recording.h264");
  const std::span<const std::uint8_t> data = input.subspan(1);
  const std::string mp4 = WorkFolder() + "/out.mp4";
  WriteBytes(recording, data);

  core::ConvertRequest request;
  request.recording = recording;
  request.output = mp4;
  request.naming = core::Naming::kExactPath;
  const core::ConvertResult result = core::ConvertRecording(request);

  if (ReadBytes(recording) != Bytes(data.begin(), data.end())) return "the recording was changed";
  std::vector<std::string> left = Names(WorkFolder());
  // The recording is taken off the list, so what remains is what the conversion itself put in the
  // folder.
  std::erase(left, recording.substr(recording.find_last_of('/') + 1));
  if (!result) {
    if (!left.empty()) return "a failed conversion left " + Join(left);
    return {};
  }
  if (left != std::vector<std::string>{"out.mp4"})
    return "a conversion left " + Join(left) + " instead of out.mp4 alone";
  struct stat info {};
  ::stat(mp4.c_str(), &info);
  // The allowance makes room for the container's own tables: 100 packets allow 65,536 + 6,400 =
  // 71,936 bytes beyond the recording.
  const std::uint64_t packets = result->pictures + result->audioFrames;
  const std::uint64_t allowance = 64 * 1024 + 64 * packets;
  if (static_cast<std::uint64_t>(info.st_size) > data.size() + allowance)
    return "the MP4 (" + std::to_string(info.st_size) + " bytes) outgrows the recording (" +
           std::to_string(data.size()) + " bytes) by more than " + std::to_string(allowance);
  if (result->pictures == 0) return "a success without a picture";
  if (std::string broken = CheckPlayable(mp4); !broken.empty()) return broken;
  if ((input[0] & 0x80) == 0) return {};

  // One path: a clip over the whole range and a join of the recording alone are the
  // whole conversion's bytes; a clip inside it plays and leaves nothing else behind.
  // Indexes are kept meanwhile, as the window keeps them: the join and the clip use the
  // index the first clip made, and give the same bytes for it.
  core::IndexStore indexes;
  const Bytes whole = ReadBytes(mp4);
  const std::string other = WorkFolder() + "/other.mp4";
  request.output = other;
  request.indexes = &indexes;
  // A day in microseconds is 86,400,000,000, too large for 32 bits, so the product starts from a
  // 64-bit operand.
  request.range = {0, std::int64_t{24} * 3600 * 1'000'000};
  if (!core::ConvertRecording(request)) return "the whole range failed where the whole did not";
  if (ReadBytes(other) != whole) return "a clip of the whole range differs from the whole";
  ::unlink(other.c_str());
  struct stat kept {};
  // The index is looked up by the recording's stat data, so the file must not be rewritten between
  // the clip and this test.
  if (::stat(recording.c_str(), &kept) != 0 || !indexes.Find(kept))
    return "the clip kept no index of the recording it read whole";
  if (!core::JoinRecordings({.recordings = {recording}, .output = other, .indexes = &indexes}))
    return "a join of the recording alone failed where the whole did not";
  if (ReadBytes(other) != whole) return "a join of the recording alone differs from the whole";
  ::unlink(other.c_str());
  // Start and end step by 0.3 s, and the added 1 keeps the range from being empty. A first byte of
  // 0xB5 gives a start of 3 and a length of 1 + 2, so the clip runs from 0.9 s to 1.8 s.
  request.range = {std::int64_t{(input[0] >> 4) & 7} * 300'000,
                   std::int64_t{((input[0] >> 4) & 7) + 1 + ((input[0] >> 1) & 7)} * 300'000};
  const core::ConvertResult clip = core::ConvertRecording(request);
  left = Names(WorkFolder());
  std::erase(left, recording.substr(recording.find_last_of('/') + 1));
  // The first conversion's output is still in the folder and is not the clip's doing.
  std::erase(left, std::string("out.mp4"));
  // A clip may fail where the whole succeeded; the failure only has to leave no file behind.
  if (!clip) {
    if (!left.empty()) return "a failed clip left " + Join(left);
    return {};
  }
  if (left != std::vector<std::string>{"other.mp4"})
    return "a clip left " + Join(left) + " instead of other.mp4 alone";
  if (clip->pictures == 0) return "a clip without a picture";
  return CheckPlayable(other);
}

namespace {

// The NAL units of a start-code stream, each without its start code.
std::vector<std::span<const std::uint8_t>> NalUnits(std::span<const std::uint8_t> stream) {
  std::vector<std::span<const std::uint8_t>> units;
  std::size_t begin = 0;
  bool started = false;
  for (std::size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    if (started) {
      std::size_t end = i;
      while (end > begin && stream[end - 1] == 0) --end;
      units.push_back(stream.subspan(begin, end - begin));
    }
    started = true;
    begin = i + 3;
    // Together with the loop's own increment this resumes the search right after the start code.
    i += 2;
  }
  if (started)
    units.push_back(stream.subspan(begin));
  else if (!stream.empty())
    units.push_back(stream);
  return units;
}

}  // namespace

std::string CheckSyntax(std::span<const std::uint8_t> input) {
  if (input.empty()) return {};
  const bool h265 = input[0] % 2 == 1;
  // A first byte of 9 means H.265 with a declared depth of 4; a pick above kMaxDepth leaves the
  // clock without a declared depth.
  const int depthPick = (input[0] >> 1) % 20;
  const std::optional<int> declared =
      depthPick <= core::PictureClock::kMaxDepth ? std::optional<int>(depthPick) : std::nullopt;
  core::H264PocCalculator h264Order;
  core::H265PocCalculator h265Order;
  core::PictureClock clock(declared);
  std::int64_t pushed = 0, popped = 0;
  std::set<std::int64_t> shown;
  // Takes out every picture the clock has ready. The popped count doubles as the next expected
  // decode index, and the set of pts lives for the whole run, so a repeat is noticed however far
  // apart the two pictures are.
  auto drain = [&]() -> std::string {
    while (const auto timing = clock.Pop()) {
      if (timing->decodeIndex != popped)
        return "picture " + std::to_string(timing->decodeIndex) + " came out as number " +
               std::to_string(popped);
      ++popped;
      if (timing->pts < timing->dts) return "a picture with pts below dts";
      if (!shown.insert(timing->pts).second) return "two pictures share pts";
    }
    return {};
  };
  for (const auto nal : NalUnits(input.subspan(1))) {
    core::PictureOrder order;
    if (h265) {
      // The parse results are dropped on purpose: every unit, whatever its type, goes through both
      // readers just to show that they survive it.
      core::h265::ParseSps(nal);
      core::h265::ParsePps(nal);
      // A parameter set updates the calculator and is not a picture. Every other unit is pushed as
      // one, even if it is no slice, so pushed counts units and not real pictures.
      if (h265Order.AddParameterSet(nal)) continue;
      order = h265Order.Next(nal);
    } else {
      core::h264::ParseSps(nal);
      core::h264::ParsePps(nal);
      if (h264Order.AddParameterSet(nal)) continue;
      order = h264Order.Next(nal);
    }
    clock.Push(order.poc, order.newPeriod);
    ++pushed;
    if (auto broken = drain(); !broken.empty()) return broken;
  }
  // Pictures the clock still holds back for reordering come out only after Finish, so the second
  // drain has to follow it.
  clock.Finish();
  if (auto broken = drain(); !broken.empty()) return broken;
  // The drain has already proved the indexes run on without gaps, so equal totals mean that none
  // was lost.
  if (popped != pushed)
    return std::to_string(pushed) + " pictures pushed, " + std::to_string(popped) + " came out";
  return {};
}

}  // namespace mirovex::fuzz
