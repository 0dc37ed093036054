/*
 * Settles where results go before anything is planned. PlanBatch and PlanJoin both have TargetOf
 * copy the options into a request and check -o or --extract against the file system. They call the
 * batch layer's planner only when TargetOf returned no error text; otherwise the plan stays as
 * default-made, so a caller looks at usageError first.
 */
#include "cli/batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "batch/paths.h"

namespace mirovex::cli {
namespace {

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be looked
// up does not.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string CheckFolder(const std::string& path, const char* what) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::string(what) + " '" + path + "' is not a folder";
  return {};
}

// The target of -o or --extract, or the usage error.
std::string TargetOf(const ConvertOptions& options, batch::PlanRequest& request) {
  request.inputs = options.inputs;
  request.overwrite = options.overwrite;
  request.range = options.range;
  // --extract wins: when it is given, -o is not looked at.
  if (!options.extractFolder.empty()) {
    request.target = batch::Target::kExtractFolder;
    request.output = options.extractFolder;
    return CheckFolder(options.extractFolder, "--extract folder");
  }
  if (options.output.empty()) return {};
  request.output = options.output;
  // An existing folder called "x.mp4" is still taken as a folder.
  if (NamesMp4File(options.output) && !IsFolder(options.output)) {
    request.target = batch::Target::kFile;
    if (!options.join && (options.inputs.size() != 1 || IsFolder(options.inputs.front())))
      return "-o names a file ('" + options.output +
             "'), which needs exactly one recording, not a folder";
    // The file need not exist yet, but its folder must.
    return CheckFolder(batch::FolderOf(options.output), "the folder of -o");
  }
  request.target = batch::Target::kFolder;
  return CheckFolder(options.output, "output folder");
}

}  // namespace

BatchPlan PlanBatch(const ConvertOptions& options, const batch::RecordingTest& isRecording) {
  BatchPlan plan;
  batch::PlanRequest request;
  request.isRecording = isRecording;
  plan.usageError = TargetOf(options, request);
  if (plan.usageError.empty()) plan.plan = batch::PlanBatch(request);
  return plan;
}

JoinPlan PlanJoin(const ConvertOptions& options, const batch::RecordingTest& isRecording) {
  JoinPlan plan;
  batch::PlanRequest request;
  request.isRecording = isRecording;
  plan.usageError = TargetOf(options, request);
  if (plan.usageError.empty()) plan.plan = batch::PlanJoin(request);
  return plan;
}

}  // namespace mirovex::cli
