#include "cli/convert_cli.h"

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/library_log.h"

namespace mirovex::cli {
namespace {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "mirovex-convert: %s\nTry 'mirovex-convert --help'.\n",
               EscapeControls(message).c_str());
  return 2;
}

}  // namespace

int RunConvert(const std::vector<std::string>& args, const Converter& converter) {
  const ParsedArgs parsed = ParseConvertArgs(args);
  if (!parsed.usageError.empty()) return UsageError(parsed.usageError);
  const ConvertOptions& options = parsed.options;
  if (options.showHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.showVersion) {
    std::printf("%s\n", VersionText().c_str());
    return 0;
  }

  BatchPlan plan;
  JoinPlan joinPlan;
  std::size_t toConvert = 1;
  if (options.join) {
    joinPlan = PlanJoin(options);
    if (!joinPlan.usageError.empty()) return UsageError(joinPlan.usageError);
  } else {
    plan = PlanBatch(options);
    if (!plan.usageError.empty()) return UsageError(plan.usageError);
    toConvert = static_cast<std::size_t>(
        std::count_if(plan.recordings.begin(), plan.recordings.end(),
                      [](const PlannedRecording& r) { return !r.settled; }));
  }
  const int requested = options.jobs > 0
                            ? options.jobs
                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  std::atomic<bool> cancel{false};
  BatchSettings settings;
  settings.overwrite = options.overwrite;
  settings.faststart = options.faststart;
  settings.extract = !options.extractFolder.empty();
  settings.verbose = options.verbosity == Verbosity::kVerbose;
  settings.jobs = WorkerCount(requested, toConvert);
  settings.range = options.range;
  settings.cancel = &cancel;

  Console console(stderr, options.verbosity, IsTerminal(stderr), settings.jobs);
  BatchCounts counts;
  {
    InterruptGuard guard(cancel, [&console] {
      console.AbandonLive();
      constexpr char kLine[] = "mirovex-convert: interrupted again; ending at once\n";
      [[maybe_unused]] auto written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    });
    LibraryLogRoute logRoute(console, settings.verbose ? AV_LOG_INFO : AV_LOG_ERROR);
    counts = options.join ? RunJoin(joinPlan, settings, converter, console)
                          : RunBatch(plan.recordings, settings, converter, console);
  }
  if (cancel.load()) {
    console.AbandonLive();
    std::fputs("mirovex-convert: interrupted; the unfinished conversions left nothing\n", stderr);
    return 130;
  }
  if (options.verbosity != Verbosity::kQuiet) {
    std::string line = "converted " + std::to_string(counts.converted) + ", failed " +
                       std::to_string(counts.failed) + ", skipped " +
                       std::to_string(counts.skipped);
    if (counts.damagedSpots > 0)
      line += ", damaged spots left out " + std::to_string(counts.damagedSpots);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return counts.failed > 0 || counts.skipped > 0 ? 1 : 0;
}

}  // namespace mirovex::cli

int RunConvertCli(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return mirovex::cli::RunConvert(args, mirovex::cli::CoreConverter());
}
