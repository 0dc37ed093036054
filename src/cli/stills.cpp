#include "cli/stills.h"

#include <cerrno>
#include <cstdio>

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
  std::string time = core::FormatClipTime(us);
  for (char& c : time)
    if (c == ':') c = '-';
  return batch::StemOf(batch::FileNameOf(recording)) + " " + time + ".png";
}

std::string TargetFor(const ConvertOptions& options, const std::string& recording,
                      std::int64_t us) {
  if (NamesPngFile(options.output)) return options.output;
  const std::string folder = options.output.empty() ? batch::FolderOf(recording) : options.output;
  return batch::JoinPath(folder, StillName(recording, us));
}

// The PNG under a hidden name beside its place, then renamed there: never half a file.
std::string Save(const std::vector<std::uint8_t>& png, const std::string& target, bool overwrite) {
  auto file = core::HiddenFile::Create(batch::FolderOf(target), batch::FileNameOf(target));
  if (!file) return DescribeError(file.error());
  errno = 0;
  if (!WriteAll(file->fd(), png.data(), png.size()))
    return DescribeError(core::WriteError(errno != 0 ? errno : EIO, 0, target));
  if (auto closed = file->Close(target); !closed) return DescribeError(closed.error());
  if (auto placed = file->Place(target, overwrite); !placed) return DescribeError(placed.error());
  return {};
}

}  // namespace

int RunStills(const ConvertOptions& options) {
  const std::string& recording = options.inputs.front();
  const bool quiet = options.verbosity == Verbosity::kQuiet;
  auto source = core::PictureSource::Open(recording);
  if (!source) {
    std::fprintf(stderr, "%s\n", EscapeControls(DescribeError(source.error())).c_str());
    return 1;
  }
  int failed = 0;
  for (const std::int64_t at : options.stills) {
    const std::string target = TargetFor(options, recording, at);
    auto picture = source->PictureAt(at);
    std::string error;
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
      std::fprintf(stderr, "%s\n", EscapeControls(error).c_str());
    } else if (!quiet) {
      std::fprintf(stderr, "%s: the picture at %s saved to %s (%dx%d)\n",
                   EscapeControls(recording).c_str(), core::FormatClipTime(at).c_str(),
                   EscapeControls(target).c_str(), picture->width, picture->height);
    }
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace mirovex::cli
