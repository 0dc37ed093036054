/*
 * Builds a converter that does no media work but treats files as a real conversion would: results
 * are written whole under a partial name and then renamed into place. Converting and joining each
 * make one file and turn a failed rename into a core error. Extracting makes three partial files
 * and looks at all the targets before it places any. The functions keep nothing between calls, so
 * the files on disk are their only state.
 */
#include "fake_core.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "cli_test_util.h"
#include "core/files/partial_files.h"

namespace mirovex::clitest {
namespace {

// Renames without replacing unless asked; 0 or an errno value.
int Place(const std::string& from, const std::string& to, bool overwrite) {
  // RENAME_NOREPLACE has the kernel check and rename in one step, so a file that appears at the
  // last moment is not replaced; the call then fails with EEXIST.
  const int done =
      overwrite ? ::rename(from.c_str(), to.c_str())
                : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  return done == 0 ? 0 : errno;
}

}  // namespace

core::ConvertError CoreError(core::ErrorCause cause, const std::string& path, int code,
                             core::ErrorDetail detail) {
  // The stage follows from the order of ErrorCause: kFolderMissing and whatever comes after it
  // belong to the MP4, the rest to the recording. Moving a cause in that enum can change its stage
  // here. The encoder's failure is picked out first, wherever it stands.
  const core::ErrorStage stage =
      cause == core::ErrorCause::kEncoderFailed ? core::ErrorStage::kAudio
      : static_cast<int>(cause) >= static_cast<int>(core::ErrorCause::kFolderMissing)
          ? core::ErrorStage::kMp4
          : core::ErrorStage::kRecording;
  return {stage, cause, core::LibavError(code), path, detail};
}

std::string WritePartial(const std::string& finalPath, const std::string& text) {
  std::string name = core::PartialName(finalPath);
  // mkostemp writes the characters it chose into `name` itself, so afterwards the string holds the
  // real file name.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot create " + name);
  ::close(fd);
  WriteText(name, text);
  return name;
}

cli::Converter FakeCore() {
  cli::Converter converter;
  converter.convert = [](const core::ConvertRequest& request,
                         core::ConvertObserver* observer) -> core::ConvertResult {
    if (observer) observer->OnPhase(core::Phase::kScanning);
    const std::string partial =
        WritePartial(request.output, "mp4 of " + ReadText(request.recording));
    // Place gives a positive errno while CoreError takes a negative one, hence the minus sign. The
    // partial file is removed first, so a refused conversion leaves nothing behind.
    if (const int error = Place(partial, request.output, request.overwrite); error != 0) {
      ::unlink(partial.c_str());
      return std::unexpected(CoreError(
          error == EEXIST ? core::ErrorCause::kOutputExists : core::ErrorCause::kWriteFailed,
          request.output, -error));
    }
    core::ConvertSummary summary;
    summary.mp4Path = request.output;
    summary.frameRate = 25;
    return summary;
  };
  converter.join = [](const core::JoinRequest& request,
                      core::ConvertObserver* observer) -> core::ConvertResult {
    if (observer) observer->OnPhase(core::Phase::kScanning);
    std::string text = "join of";
    // Recordings holding "A" and "B" give "join of A B", which lets a test check the order.
    for (const auto& recording : request.recordings) text += " " + ReadText(recording);
    const std::string partial = WritePartial(request.output, text);
    if (const int error = Place(partial, request.output, request.overwrite); error != 0) {
      ::unlink(partial.c_str());
      return std::unexpected(CoreError(
          error == EEXIST ? core::ErrorCause::kOutputExists : core::ErrorCause::kWriteFailed,
          request.output, -error));
    }
    core::ConvertSummary summary;
    summary.mp4Path = request.output;
    return summary;
  };
  converter.extract =
      [](const core::ExtractRequest& request,
         core::ConvertObserver*) -> std::expected<core::ExtractSummary, core::ConvertError> {
    const std::string text = ReadText(request.recording);
    const auto dot = request.recording.find_last_of('.');
    // cam.h264 gives a video file ending in .h264; with no dot the ending is .video.
    const std::string ext = dot == std::string::npos ? "video" : request.recording.substr(dot + 1);
    core::ExtractSummary summary;
    summary.alawPath = request.folder + "/" + request.stem + ".alaw";
    summary.aacPath = request.folder + "/" + request.stem + ".aac";
    summary.videoPath = request.folder + "/" + request.stem + "." + ext;
    const std::string alaw = WritePartial(summary.alawPath, "alaw of " + text);
    const std::string aac = WritePartial(summary.aacPath, "aac of " + text);
    const std::string video = WritePartial(summary.videoPath, "video of " + text);
    // Nothing replaced unless asked: check all three before placing any.
    for (const auto* path : {&summary.alawPath, &summary.aacPath, &summary.videoPath}) {
      // One target in the way removes all three partial files and places none.
      if (!request.overwrite && Exists(*path)) {
        for (const auto* p : {&alaw, &aac, &video}) ::unlink(p->c_str());
        return std::unexpected(CoreError(core::ErrorCause::kOutputExists, *path, -EEXIST));
      }
    }
    // Overwriting is right by now: either it was asked for or no target was found.
    Place(alaw, summary.alawPath, true);
    Place(aac, summary.aacPath, true);
    Place(video, summary.videoPath, true);
    return summary;
  };
  // A file whose text begins with "not" is no recording, nor is an MP4.
  converter.isRecording = [](const std::string& path) {
    // The length is checked first, because size() - 4 would wrap round for a shorter path.
    const bool mp4 = path.size() >= 4 && path.compare(path.size() - 4, 4, ".mp4") == 0;
    // A missing file is no recording, but an empty one is, as it does not begin with "not".
    return !mp4 && Exists(path) && ReadText(path).rfind("not", 0) != 0;
  };
  return converter;
}

}  // namespace mirovex::clitest
