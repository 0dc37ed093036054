#include "pipeline/conversion_job.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "lang/multi_language.h"
#include "pipeline/aac_encoder.h"
#include "pipeline/file_util.h"
#include "pipeline/mp4_muxer.h"
#include "pipeline/splitter.h"

namespace {

// Only the space character counts as a blank; tabs are part of the text.
std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// "%Y-%m-%d-%H-%M-%S" in local time; empty when the time cannot be formatted.
std::string FormatStartTime(std::time_t tm) {
  ::tzset();
  struct tm local {};
  if (::localtime_r(&tm, &local) == nullptr) return {};
  char text[128];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
  return std::string(text, length);
}

bool IsWritableFolder(const std::string& folder) {
  struct stat st {};
  return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(folder.c_str(), W_OK) == 0;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

// Like `mkdir -p`; failures show later, when the encoder cannot create its file.
void CreateFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

// The AAC name is shared by every job that starts in the same second with the same
// program folder, from whatever working folder: another job would replace or delete
// our AAC file half way. So the name is claimed with an empty file, and a taken name
// gets "-1", "-2", ... before ".acc". The encoder reuses the empty file.
std::string ClaimAacPath(const std::string& stem) {
  constexpr int kMaxAttempts = 10000;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const std::string path = stem + (attempt ? "-" + std::to_string(attempt) : "") + ".acc";
    const mirovex::Reservation reservation = mirovex::ReserveNewFile(path);
    if (reservation == mirovex::Reservation::kCreated) return path;
    // Any other failure is the encoder's to report when it opens the file.
    if (reservation == mirovex::Reservation::kFailed) break;
  }
  return stem + ".acc";
}

bool IsEmptyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

}  // namespace

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  const std::string exePath(buffer.data(), static_cast<std::size_t>(length));
  const auto slash = exePath.rfind('/');
  if (slash == std::string::npos) return {};
  return exePath.substr(0, slash);
}

std::string WritableProgramFolder(const std::string& exeFolder) {
  if (IsWritableFolder(exeFolder)) return exeFolder;
  std::string cacheHome;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    cacheHome = xdg;
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    cacheHome = home + "/.cache";
  } else {
    return exeFolder.empty() ? "." : exeFolder;
  }
  while (cacheHome.size() > 1 && cacheHome.back() == '/') cacheHome.pop_back();
  const std::string folder = cacheHome + "/mirovex";
  CreateFolders(folder);
  return folder;
}

std::string ProgramFolder() {
  return WritableProgramFolder(ExecutableFolder());
}

std::string RecordingExtension(const std::string& strVideoPath) {
  // A '.' in a folder name must not bring separators into the temp name, which the
  // clean-up deletes afterwards.
  const auto nameStart = strVideoPath.rfind('/');
  const auto dot = strVideoPath.rfind('.');
  if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) return {};
  return strVideoPath.substr(dot + 1);
}

JobStages DefaultJobStages() {
  JobStages stages;
  stages.split = [](const std::string& strPath, const std::string& strAudioOut,
                    const std::string& strVideoOut, int* nVideoFps, const ProgressFn& progress) {
    return SplitRecording(strPath, strAudioOut, strVideoOut, nVideoFps, progress);
  };
  stages.encode = [](const std::string& alawPath, const std::string& aacPath,
                     const ProgressFn& progress) {
    return EncodeAacFile(alawPath, aacPath, std::chrono::milliseconds(1), progress);
  };
  stages.mux = [](const std::string& videoPath, const std::string& audioPath,
                  const std::string& outFolder, int* nVideoFps, const ProgressFn& progress) {
    return MuxMp4(videoPath, audioPath, outFolder, nVideoFps, progress);
  };
  return stages;
}

void RunConversionJob(IJobWindow& window, const JobStages& stages) {
  RunConversionJob(window, stages, JobEnvironment{});
}

void RunConversionJob(IJobWindow& window, const JobStages& stages,
                      const JobEnvironment& environment) {
  const auto status = [&window](const char* key) {
    window.SetStatus(CMultiLanguage::GetString(key));
  };
  const auto message = [&window](const char* key) {
    window.ShowMessage(CMultiLanguage::GetString(key));
  };
  const ProgressFn progress = [&window](std::uint64_t done, std::uint64_t total) {
    window.SetProgress(done, total);
  };

  window.SetStatus("");
  std::string strVideoPath = window.GetFieldText(IDC_VIDEO_PATH);
  std::string strOutPath = window.GetFieldText(IDC_OUT_PATH);
  strVideoPath = TrimBlanks(strVideoPath);
  const std::time_t tm = environment.now();
  std::string strAudioPath = "./tempG711a.pcm";
  std::string strVideoOutPath = "./tempH26x.";
  strOutPath = TrimBlanks(strOutPath);

  if (strVideoPath.empty()) {
    message("Translate.NoVideoFile");
    status("Translate.TranslateOver");
    return;
  }
  if (strOutPath.empty()) {
    message("Translate.NoPath");
    status("Translate.TranslateOver");
    return;
  }
  status("Translate.StartTranslate");

  const std::string csFileExtName = RecordingExtension(strVideoPath);
  strVideoOutPath += csFileExtName;
  status("Translate.TranslateData");

  int nVideoFps = 0;
  if (stages.split(strVideoPath, strAudioPath, strVideoOutPath, &nVideoFps, progress) != 0) {
    message("Translate.AnalyFail");
    status("Translate.TranslateOver");
    return;
  }
  status("Translate.TranslateAudio");

  const std::string strPath = ClaimAacPath(environment.programFolder() + "/" + FormatStartTime(tm));
  if (stages.encode(strAudioPath, strPath, progress) != 1) {
    // Only our empty claim goes; what the encoder wrote is left as it is.
    if (IsEmptyFile(strPath)) ::unlink(strPath.c_str());
    message("Translate.AudioNotSupport");
    status("Translate.TranslateOver");
    return;
  }

  const std::string strAudilPath_backup = strAudioPath;
  // The A-law file is no AAC: when the AAC file cannot be looked at, mux without audio.
  strAudioPath.clear();
  struct stat aacStat {};
  if (::stat(strPath.c_str(), &aacStat) == 0 && aacStat.st_size > 0) strAudioPath = strPath;
  status("Translate.CreateVideo");

  const int nResult = stages.mux(strVideoOutPath, strAudioPath, strOutPath, &nVideoFps, progress);
  if (nResult == 1) {
    message("Translate.TranslateSuccess");
  } else {
    const std::string strMsg =
        CMultiLanguage::GetString("Translate.TranslateFail") + ": " + std::to_string(nResult);
    window.ShowMessage(strMsg);
  }
  status("Translate.TranslateOver");

  ::unlink(strPath.c_str());
  ::unlink(strAudilPath_backup.c_str());
  ::unlink(strVideoOutPath.c_str());
}
