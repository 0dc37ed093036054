/*
 * Carries one run from the arguments to the exit status. Help, version, stills and usage errors
 * return early; otherwise a join or batch plan is made, the number of workers is settled, and the
 * console and listener are built to that number. Reports pass through the listener to the console,
 * while counts gathers the totals for the summary and the exit status. Messages go to standard
 * error, which leaves standard output to the help, the version and the JSON report.
 */
#include "cli/convert_cli.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "cli/batch_report.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/library_log.h"
#include "cli/stills.h"

namespace mirovex::cli {
namespace {

// The message can quote an argument as it was typed, so its control characters are escaped before
// it reaches the terminal.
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

  if (!options.stills.empty()) return RunStills(options, converter.isRecording);

  BatchPlan plan;
  JoinPlan joinPlan;
  // A join counts as one conversion however many recordings it has. For a batch this becomes the
  // number of items the plan has not settled already: five items with two settled give 3.
  std::size_t toConvert = 1;
  if (options.join) {
    joinPlan = PlanJoin(options, converter.isRecording);
    if (!joinPlan.usageError.empty()) return UsageError(joinPlan.usageError);
  } else {
    plan = PlanBatch(options, converter.isRecording);
    if (!plan.usageError.empty()) return UsageError(plan.usageError);
    toConvert = static_cast<std::size_t>(
        std::count_if(plan.plan.items.begin(), plan.plan.items.end(),
                      [](const batch::Item& item) { return !item.settled; }));
  }
  // hardware_concurrency may return 0 when the number of cores is unknown; the max turns that into
  // one worker.
  const int requested = options.jobs > 0
                            ? options.jobs
                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  long fileLimit = 0;
  const int roomFor = batch::ConversionsWithinOpenFileLimit(&fileLimit);
  // Tells whether the open-file limit, not -j or the amount of work, decides the number of
  // workers. If WorkerCount gives 16 and there is room for 10, the run uses 10 and the note below
  // names both numbers.
  const bool bounded = batch::WorkerCount(requested, toConvert) > roomFor;

  std::atomic<bool> cancel{false};
  batch::RunSettings settings;
  settings.overwrite = options.overwrite;
  settings.faststart = options.faststart;
  settings.extract = !options.extractFolder.empty();
  settings.workers = std::min(batch::WorkerCount(requested, toConvert), roomFor);
  settings.range = options.range;
  settings.cancel = &cancel;
  const bool verbose = options.verbosity == Verbosity::kVerbose;

  // Built after settings.workers is final, because the console keeps one live line per worker and
  // slot numbers index into them. It is declared before the listener, the guard and the log route,
  // which use it, so it is destroyed after them.
  Console console(stderr, options.verbosity, IsTerminal(stderr), settings.workers);
  ConsoleListener listener(console, settings.workers, verbose, options.join);
  if (!options.join) {
    std::uint64_t bytes = 0;
    for (const batch::Item& item : plan.plan.items) {
      // Settled items are not read, so their bytes would distort the time left. A recording that
      // stat cannot reach adds nothing to the total.
      struct stat info {};
      if (!item.settled && stat(item.recording.c_str(), &info) == 0)
        bytes += static_cast<std::uint64_t>(info.st_size);
    }
    listener.ExpectRun(toConvert, bytes);
  }
  if (bounded)
    console.Note(
        "mirovex-convert: " + std::to_string(settings.workers) + " conversions at once, not " +
        std::to_string(batch::WorkerCount(requested, toConvert)) + ": the open-file limit (" +
        std::to_string(fileLimit) + ", ulimit -n) leaves room for no more");
  batch::Counts counts;
  {
    // The guard covers just this block, and its callback is for a second interrupt. That message
    // goes out through write, past the stdio buffers, and sizeof kLine - 1 leaves off the
    // terminating zero.
    InterruptGuard guard(cancel, [&console] {
      console.AbandonLive();
      constexpr char kLine[] = "mirovex-convert: interrupted again; ending at once\n";
      [[maybe_unused]] auto written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    });
    // The libraries' own lines ("[h264 @ 0x55...] ...") are for -v: what they mean for
    // the conversion is said in words of ours.
    LibraryLogRoute logRoute(console, verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    const auto& found = options.join ? joinPlan.plan.leftOut : plan.plan.leftOut;
    for (const batch::ItemReport& report : found) {
      listener.Tell(report);
      counts.Add(report);
    }
    if (!options.join) {
      // The totals are added field by field because counts already holds the files left out, which
      // were told above and are not part of the batch's items.
      const batch::Counts run = batch::RunBatch(plan.plan.items, settings, converter, listener);
      counts.converted += run.converted;
      counts.failed += run.failed;
      counts.skipped += run.skipped;
      counts.stopped += run.stopped;
      counts.damagedSpots += run.damagedSpots;
      listener.TellHeldBack();
    } else if (const batch::JoinPlan& join = joinPlan.plan; join.settled) {
      // The join was decided while planning, so nothing is converted. The problems are told one by
      // one, but only the settled report enters the counts, since a join has one outcome.
      for (const batch::ItemReport& problem : join.problems) listener.Tell(problem);
      listener.Tell(*join.settled);
      counts.Add(*join.settled);
    } else {
      if (verbose)
        for (std::size_t i = 0; i < join.recordings.size(); ++i)
          console.Note(join.recordings[i] + ": part " + std::to_string(i + 1) + " of " +
                       std::to_string(join.recordings.size()) + " of " + join.output);
      counts.Add(batch::RunJoin(join.recordings, join.output, settings, converter, listener));
    }
  }
  // Read once, so that the JSON report and the exit status agree on whether the run was
  // interrupted.
  const bool interrupted = cancel.load();
  if (options.json) {
    const std::string report = JsonReport(listener.Reports(), counts, interrupted);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
  }
  if (interrupted) {
    console.AbandonLive();
    console.Error("mirovex-convert: interrupted; " + std::to_string(listener.Finished()) + " of " +
                  std::to_string(toConvert) +
                  (toConvert == 1 ? " conversion had" : " conversions had") +
                  " finished, the unfinished ones left nothing");
    return 130;
  }
  std::string line = "converted " + std::to_string(counts.converted) + ", failed " +
                     std::to_string(counts.failed) + ", skipped " + std::to_string(counts.skipped);
  if (counts.damagedSpots > 0)
    line += ", damaged spots left out " + std::to_string(counts.damagedSpots);
  console.Summary(line);
  // Skipped (an output already there, a file that is no recording) is no failure.
  return counts.failed > 0 ? 1 : 0;
}

}  // namespace mirovex::cli

int RunConvertCli(int argc, char** argv) {
  // A reader that goes away (`| head -c1`) must not end the conversions: a write to
  // its pipe fails instead, and that stream is no longer written to.
  std::signal(SIGPIPE, SIG_IGN);
  // With argc at 0 there is no program name to skip, and starting at argv + 1 would put the
  // beginning of the range behind its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return mirovex::cli::RunConvert(args, mirovex::cli::CoreConverter());
}
