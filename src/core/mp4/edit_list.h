#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/media_time.h"

// The video track's edit list, set exactly once the MP4 is complete. libavformat's
// writer makes the edit from the packets' times: it can start the track late or skip
// what lies before 0, but it always shows every sample to the last one. A clip keeps
// pictures after its end that earlier-shown pictures need, so its edit must end before
// them; that is done here, in place, without changing a box's size.

namespace mirovex::core {

// What the video track shows: nothing for `emptyDuration`, then from `mediaTime` on the
// track's media time line (0 is the first sample's decode time) for `duration`.
struct TrackEdit {
  // Nothing shown before the media: the track starts late (an empty edit).
  std::int64_t emptyDuration = 0;
  std::int64_t mediaTime = 0;
  std::int64_t duration = 0;
  // Of the durations, and of the media times unless `mediaBase` is given.
  Ratio timeBase;
  // The media times' own: the track's packets', so that the edit begins exactly where a
  // picture does.
  std::optional<Ratio> mediaBase = std::nullopt;
  // Where the last picture to be shown begins on the media time line: the edit's end,
  // rounded to the movie's clock, stays after it.
  std::optional<std::int64_t> lastStart = std::nullopt;
};

// Rewrites the single edit of the video track of the MP4 open in `fd` (moov at the end
// or at the front), and the track's and the movie's durations to match. The movie's
// time scale is coarser than the track's: the end is rounded down, as players show a
// picture that starts before the end, so the last picture may lose less than a
// millisecond of its time, and the picture after it is not shown; up, when rounded
// down it would no longer reach `lastStart`. Fails as a failure to
// write `path`: an I/O error (the system's code), or a file whose layout this cannot
// change in place (no moov, no video track, edits other than one, or an empty one and
// one, as the edit asked for has, a value too large for its field: libav's
// AVERROR_INVALIDDATA or AVERROR_PATCHWELCOME). A track without an edit list is left
// alone when the edit asked for shows it whole.
Status SetVideoEdit(int fd, const TrackEdit& edit, const std::string& path);

}  // namespace mirovex::core
