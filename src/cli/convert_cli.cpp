#include "cli/convert_cli.h"

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/console.h"
#include "cli/library_log.h"
#include "cli/temp_files.h"

namespace mirovex::cli {
namespace {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "mirovex-convert: %s\nTry 'mirovex-convert --help'.\n", message.c_str());
  return 2;
}

std::string TempParent() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

}  // namespace

int RunConvert(const std::vector<std::string>& args, const CliStages& stages) {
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

  const BatchPlan plan = PlanBatch(options);
  if (!plan.usageError.empty()) return UsageError(plan.usageError);

  const bool verbose = options.verbosity == Verbosity::kVerbose;

  BatchSettings settings;
  settings.overwrite = options.overwrite;
  settings.extract = !options.extractFolder.empty();
  settings.verbose = verbose;
  settings.jobs = options.jobs > 0
                      ? options.jobs
                      : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  settings.tempParent = TempParent();

  TempRegistry registry;
  Console console(stderr, options.verbosity, IsTerminal(stderr), settings.jobs);
  BatchCounts counts;
  {
    InterruptGuard guard(registry, [&console] {
      console.AbandonLive();
      constexpr char kLine[] = "mirovex-convert: interrupted; temporary files removed\n";
      [[maybe_unused]] auto written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    });
    LibraryLogRoute logRoute(console, verbose ? AV_LOG_INFO : AV_LOG_ERROR);
    counts = RunBatch(plan.recordings, settings, stages, registry, console);
  }
  if (options.verbosity != Verbosity::kQuiet)
    std::fprintf(stderr, "converted %d, failed %d, skipped %d\n", counts.converted, counts.failed,
                 counts.skipped);
  return counts.failed > 0 || counts.skipped > 0 ? 1 : 0;
}

}  // namespace mirovex::cli

int RunConvertCli(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return mirovex::cli::RunConvert(args, mirovex::cli::DefaultCliStages());
}
