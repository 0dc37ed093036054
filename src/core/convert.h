#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/index/index_store.h"
#include "core/index/recording_index.h"
#include "core/observer.h"
#include "core/video/first_picture.h"

namespace mirovex::core {

// How the MP4's path is made.
enum class Naming {
  // `ConvertRequest::output` is the MP4's path.
  kExactPath,
  // `output` is a folder; the file is named "%Y-%m-%d-%H-%M-%S.mp4" after
  // `ConvertRequest::nameTime` in local time, with "-1", "-2", ... before ".mp4"
  // when that name is taken. Never replaces a file.
  kTimeStampInFolder,
};

// A part of a recording's time line, in microseconds from its first picture (of the
// joined time line, for a join); either end may be left open.
struct TimeRange {
  std::optional<std::int64_t> fromUs;
  std::optional<std::int64_t> toUs;
  bool whole() const { return !fromUs && !toUs; }
};

struct ConvertRequest {
  std::string recording;
  std::string output;
  Naming naming = Naming::kExactPath;
  // kExactPath only: replace an existing file at `output` (never the recording).
  bool overwrite = false;
  // kTimeStampInFolder only.
  std::time_t nameTime = 0;
  // Write the index (moov) before the media data, at the cost of a second pass over
  // the output.
  bool faststart = false;
  // Set from any thread to stop the run; it then ends promptly with kCancelled and
  // leaves nothing behind.
  const std::atomic<bool>* cancel = nullptr;
  // Hand back the first picture, decoded (ConvertSummary::firstPicture), for a preview.
  bool keepFirstPicture = false;
  // Where the indexes of the recordings are kept between reads (the window's): one it
  // holds of the same file is used, one made is kept there. Null: each run reads anew.
  IndexStore* indexes = nullptr;
  // Only this part: the video from the random-access picture before its start, an edit
  // list showing exactly the pictures inside it, the sound cut to the sample.
  TimeRange range{};
};

// A damaged spot the MP4 was made around: its bytes stepped over, not copied.
struct DamagedSpot {
  std::string recording;     // the recording it lies in (which one, in a join)
  std::uint64_t offset = 0;  // its first byte there
  // Where it lies on the MP4's time line: when the picture holding it (or the next one
  // shown) is shown; 0 for a spot before the MP4's start.
  std::int64_t timeUs = 0;
  DamageKind kind = DamageKind::kBadNalUnit;
  std::uint64_t count = 0;  // kBadAudioHead: bytes declared; kBeforeFirstRandomAccess: pictures
  std::uint64_t end = 0;    // kBeforeFirstRandomAccess: the byte they end at
  // kBeforeFirstRandomAccess in a join, at the start of a recording that does not
  // follow on from the one before: the pictures after them follow that one's last
  // picture, not a time of their own.
  bool followsPartBefore = false;
};

struct ConvertSummary {
  std::string mp4Path;  // where the MP4 was put
  // Pictures a second as the MP4 times them (ChooseFrameRate), e.g. 29.97002997.
  double frameRate = 0;
  std::uint64_t pictures = 0;     // video packets written
  std::uint64_t audioFrames = 0;  // AAC packets written
  std::uint64_t damagedSpots = 0;
  std::vector<DamagedSpot> damage = {};  // each of the damagedSpots, in the MP4's order
  // The first picture of the MP4, decoded; only when the request asked for it.
  std::optional<PreviewPicture> firstPicture = std::nullopt;
  // Sound the recording lacks, given as silence: a late start and holes, in ms.
  std::int64_t silenceAddedMs = 0;
  // Pictures found but not written (no decoder could show them).
  std::uint64_t picturesLeftOut = 0;
  // The recording got shorter while it was read: what was read is converted, but the
  // recording is no longer what the MP4 holds.
  bool recordingShrank = false;
};

using ConvertResult = std::expected<ConvertSummary, ConvertError>;

// Several recordings of one camera into one MP4, in the order given, with a continuous
// time line. They must agree in codec, picture size and parameter sets; the first that
// does not is refused before anything is written.
struct JoinRequest {
  std::vector<std::string> recordings;
  std::string output;
  Naming naming = Naming::kExactPath;
  bool overwrite = false;
  std::time_t nameTime = 0;
  bool faststart = false;
  const std::atomic<bool>* cancel = nullptr;
  bool keepFirstPicture = false;
  IndexStore* indexes = nullptr;
  // Cuts the joined time line.
  TimeRange range{};
};

// Converts one recording into one MP4 file, in one pass over the recording and with no
// intermediate file. The MP4 is written under a hidden name in its folder and renamed
// into place when complete; a run that fails or is cancelled leaves no file.
ConvertResult ConvertRecording(const ConvertRequest& request, ConvertObserver* observer = nullptr);

// The same for a join: one pass over each recording in turn, one MP4.
ConvertResult JoinRecordings(const JoinRequest& request, ConvertObserver* observer = nullptr);

// The intermediate files of a conversion, for inspection: `<stem>.<ext>` (the video
// elementary stream, ext from the recording's name), `<stem>.alaw` and `<stem>.aac`
// (ADTS), all in `folder`, from the same scan. All three are placed, or none.
struct ExtractRequest {
  std::string recording;
  std::string folder;
  std::string stem;
  bool overwrite = false;
  const std::atomic<bool>* cancel = nullptr;
};

struct ExtractSummary {
  std::string videoPath, alawPath, aacPath;
  int frameRate = 0;
};

std::expected<ExtractSummary, ConvertError> ExtractRecording(const ExtractRequest& request,
                                                             ConvertObserver* observer = nullptr);

}  // namespace mirovex::core
