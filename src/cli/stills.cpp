/*
 * Saves single pictures of recordings as PNG files. RunStills finds the recordings and passes each
 * to StillsOf, which opens it once and then, for each time asked for, fetches the picture, encodes
 * it and has Save put it in place. A failure is printed and counted but doesn't stop the remaining
 * pictures or recordings; the sum decides the exit status. Messages go to stderr, with control
 * characters in paths escaped.
 */
#include "cli/stills.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "batch/finder.h"
#include "batch/naming.h"
#include "batch/paths.h"
#include "cli/console.h"
#include "cli/error_words.h"
#include "core/clip_time.h"
#include "core/files/file_util.h"
#include "core/files/output_file.h"
#include "core/preview/picture_source.h"

namespace mirovex::cli {
namespace {

// "cam01 0-05.000.png": the recording's name and the time, with no ':' a file manager
// or another system would stumble on.
std::string StillName(const std::string& recording, std::int64_t us) {
  return batch::StemOf(batch::FileNameOf(recording)) + " " + batch::TimeInName(us) + ".png";
}

// Beside the recording, or in -o (keeping the folders below one that was given).
std::string TargetFor(const ConvertOptions& options, const std::string& recording,
                      const std::string& subfolder, std::int64_t us) {
  // A PNG file named by -o is used as it stands; RunStills has already made sure that there is
  // exactly one recording then.
  if (NamesPngFile(options.output)) return options.output;
  const std::string folder = options.output.empty() ? batch::FolderOf(recording)
                                                    : batch::JoinPath(options.output, subfolder);
  return batch::JoinPath(folder, StillName(recording, us));
}

// The PNG under a hidden name beside its place, then renamed there: never half a file.
std::string Save(const std::vector<std::uint8_t>& png, const std::string& target, bool overwrite) {
  // The hidden file is made in the target's own folder, so giving it its final name doesn't cross
  // file systems.
  auto file = core::HiddenFile::Create(batch::FolderOf(target), batch::FileNameOf(target));
  if (!file) return DescribeError(file.error());
  // Cleared so that a failed write which sets no errno isn't reported with a stale one; EIO stands
  // in for it below.
  errno = 0;
  if (!WriteAll(file->fd(), png.data(), png.size()))
    return DescribeError(core::WriteError(errno != 0 ? errno : EIO, 0, target));
  // Closed before it is placed, so an error that shows only on closing is reported while the
  // target name is still untouched.
  if (auto closed = file->Close(target); !closed) return DescribeError(closed.error());
  if (auto placed = file->Place(target, overwrite); !placed) return DescribeError(placed.error());
  // The empty text means success; StillsOf takes any other text as the error to print.
  return {};
}

// Returns how many pictures failed. A recording that can't be opened counts once for each time
// asked for.
int StillsOf(const ConvertOptions& options, const std::string& recording,
             const std::string& subfolder) {
  const bool quiet = options.verbosity == Verbosity::kQuiet;
  auto source = core::PictureSource::Open(recording);
  if (!source) {
    std::fprintf(stderr, "%s\n", EscapeControls(DescribeError(source.error())).c_str());
    return static_cast<int>(options.stills.size());
  }
  int failed = 0;
  for (const std::int64_t at : options.stills) {
    const std::string target = TargetFor(options, recording, subfolder, at);
    auto picture = source->PictureAt(at);
    std::string error;
    std::error_code made;
    // This overload doesn't throw, and `made` isn't looked at: a folder that is still missing
    // shows up as an error when Save creates its file there.
    std::filesystem::create_directories(batch::FolderOf(target), made);
    if (!picture) {
      error = DescribeError(picture.error());
    } else if (auto png = core::EncodePng(*picture); !png) {
      error = EscapeControls(recording) + ": the picture at " + core::FormatClipTime(at) +
              " could not be made a PNG";
    } else {
      error = Save(*png, target, options.overwrite);
    }
    if (!error.empty()) {
      ++failed;
      // Errors are printed even when quiet; only the success line is held back.
      std::fprintf(stderr, "%s\n", EscapeControls(error).c_str());
    } else if (!quiet) {
      std::fprintf(stderr, "%s: the picture at %s saved to %s (%dx%d)\n",
                   EscapeControls(recording).c_str(), core::FormatClipTime(at).c_str(),
                   EscapeControls(target).c_str(), picture->width, picture->height);
    }
  }
  return failed;
}

}  // namespace

int RunStills(const ConvertOptions& options, const batch::RecordingTest& isRecording) {
  const batch::FoundRecordings found =
      batch::FindRecordings(options.inputs, isRecording, batch::NamedFiles::kAsNamed);
  // Checked before anything is written. No recording at all is refused here just like two or more.
  if (NamesPngFile(options.output) && found.recordings.size() != 1) {
    std::fprintf(stderr,
                 "mirovex-convert: -o names one file, but there is not exactly one recording: "
                 "give a folder\nTry 'mirovex-convert --help'.\n");
    return 2;
  }
  int failed = 0;
  for (const batch::LeftOut& left : found.leftOut) {
    // A folder without recordings counts as a failure and is reported even when quiet. Anything
    // else left out is only a note and doesn't affect the exit status.
    const bool folder = left.reason == batch::LeftOutReason::kNoRecordingInFolder;
    failed += folder ? 1 : 0;
    if (folder || options.verbosity != Verbosity::kQuiet)
      std::fprintf(stderr, "%s\n",
                   EscapeControls(left.path + (folder ? ": no recording in this folder or its "
                                                        "subfolders"
                                                      : ": left out: not a recording"))
                       .c_str());
  }
  for (std::size_t i = 0; i < found.recordings.size(); ++i)
    failed += StillsOf(options, found.recordings[i], found.subfolders[i]);
  // The count isn't used as the status itself: a process status keeps only 8 bits, so 256 failures
  // would read as 0.
  return failed > 0 ? 1 : 0;
}

}  // namespace mirovex::cli
