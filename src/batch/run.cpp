/*
 * Runs planned items on a pool of workers, or joins recordings into one MP4, and turns each result
 * into an ItemReport. RunBatch first reports the items that planning already settled and sweeps
 * leftover partial files, then lets the workers pull from one ItemQueue. ConvertItem settles the
 * output name, calls the Converter and passes failures through Fail. The workers share the queue
 * and the counts, each behind its own mutex, and the calling thread is itself worker 0. RunJoin
 * takes similar steps for a single item without a queue. An output is marked only after its
 * conversion succeeded, since a later run asks for that mark before skipping a recording.
 */
#include "batch/run.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "batch/naming.h"
#include "batch/paths.h"
#include "core/files/output_file.h"
#include "core/files/partial_files.h"
#include "core/files/preflight.h"
#include "core/probe.h"

namespace mirovex::batch {

Converter CoreConverter() {
  return {[](const core::ConvertRequest& request, core::ConvertObserver* observer) {
            return core::ConvertRecording(request, observer);
          },
          [](const core::ExtractRequest& request, core::ConvertObserver* observer) {
            return core::ExtractRecording(request, observer);
          },
          [](const core::JoinRequest& request, core::ConvertObserver* observer) {
            return core::JoinRecordings(request, observer);
          },
          [](const std::string& path) { return core::IsRecording(path); }};
}

int WorkerCount(int workers, std::size_t items) {
  // The inner max comes before the conversion to size_t, where a negative count would turn into a
  // huge one. With 8 workers and 3 items this gives 3; with -2 workers and 5 items, 1; with no
  // items, still 1.
  return static_cast<int>(
      std::max<std::size_t>(1, std::min<std::size_t>(std::max(workers, 1), items)));
}

int ConversionsWithinOpenFileLimit(long* limit) {
  rlimit files{};
  // Without a readable limit a fixed number is returned, and `limit` keeps what the caller put
  // there.
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
  if (files.rlim_cur < files.rlim_max) {
    rlimit raised = files;
    // An unlimited hard limit gives no number to aim for, so the soft one goes up to 65536, or
    // stays where it is if already higher.
    raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(files.rlim_cur, 1 << 16)
                                                      : files.rlim_max;
    // `files` takes the new values only when the raise succeeded, so the sum below uses the limit
    // really in effect.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (limit) *limit = static_cast<long>(files.rlim_cur);
  long open = 0;
  std::error_code error;
  // One entry per open descriptor. An error ends the loop and keeps the count reached so far.
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error))
    ++open;
  // Shared libraries, the log and the libraries' own files opened on first use.
  constexpr long kSpare = 16;
  // With a limit of 1024 and 20 files open, 1024 - 20 - 16 leaves 988, enough for 247 conversions
  // of four files. The clamp gives 1 when the room is negative or below four.
  const long room = static_cast<long>(files.rlim_cur) - open - kSpare;
  return static_cast<int>(std::clamp<long>(room / kFilesPerConversion, 1, 1 << 20));
}

namespace {

bool Cancelled(const RunSettings& settings) {
  return settings.cancel != nullptr && settings.cancel->load();
}

ItemReport ReportOf(const Item& item, const RunSettings& settings) {
  ItemReport report;
  report.recordings = {item.recording};
  report.outputs = item.outputs;
  report.extracted = settings.extract;
  // An item's own range wins; a whole range counts as having none, and the batch's range applies.
  report.range = item.range.whole() ? settings.range : item.range;
  report.index = item.index;
  return report;
}

// The core's error; stopped when the batch's cancel flag made it.
ItemReport& Fail(ItemReport& report, const core::ConvertError& error, const RunSettings& settings) {
  // Both tests are needed: a cancelled conversion counts as stopped only while the batch's own
  // flag is set, and is otherwise reported as failed with its error.
  if (error.cause == core::ErrorCause::kCancelled && Cancelled(settings)) {
    report.outcome = Outcome::kStopped;
    return report;
  }
  report.outcome = Outcome::kFailed;
  report.error = error;
  // The output appeared while converting: refused like one that was there before.
  if (error.cause == core::ErrorCause::kOutputExists) {
    report.outcome = Outcome::kSkipped;
    report.refusal = Refusal::kOutputExists;
    report.conflict = error.path;
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder. If stat fails, the
    // flag stays false.
    report.conflictIsFolder = stat(error.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return report;
}

// The folders of an output below the one the user named (the export's subfolders),
// made as they are needed.
core::Status MakeFolders(const std::string& folder) {
  std::error_code error;
  // A folder that exists already is no error here, so workers may ask for the same one repeatedly.
  std::filesystem::create_directories(folder, error);
  if (!error) return {};
  return std::unexpected(core::ConvertError{
      core::ErrorStage::kMp4, core::OutputCause(error.value()), error, folder, {}});
}

// Hands out the items in order and the MP4 names given so far, so that two items
// converting at once never aim at one file.
class ItemQueue {
 public:
  // The queue holds pointers into the caller's items, which must stay in place until the workers
  // are done.
  explicit ItemQueue(std::vector<const Item*> pending) : pending_(std::move(pending)) {}

  // Once stopped, the rest are still handed out, to be reported as stopped.
  const Item* Next() {
    std::lock_guard lock(mutex_);
    if (next_ >= pending_.size()) return nullptr;
    return pending_[next_++];
  }
  // Choosing a name and recording it happen under one lock; otherwise two workers could both find
  // the same name free before either file exists. A name stays taken for the rest of the run, even
  // if its conversion fails.
  std::string Reserve(const std::string& folder, const std::string& stem) {
    std::lock_guard lock(mutex_);
    std::string path = FreeMp4Path(folder, stem, taken_);
    taken_.insert(path);
    return path;
  }

 private:
  std::mutex mutex_;
  std::vector<const Item*> pending_;
  std::size_t next_ = 0;
  std::set<std::string> taken_;
};

ItemReport ConvertItem(const Item& item, const RunSettings& settings, const Converter& converter,
                       ItemQueue& queue, Listener& listener, int slot) {
  ItemReport report = ReportOf(item, settings);
  // Items handed out after a cancel end here, before their recording is checked or a folder is
  // made.
  if (Cancelled(settings)) {
    report.outcome = Outcome::kStopped;
    return report;
  }
  if (auto ok = core::CheckRecording(item.recording); !ok)
    return Fail(report, ok.error(), settings);

  if (settings.extract) {
    if (auto made = MakeFolders(item.folder); !made) return Fail(report, made.error(), settings);
    core::ExtractRequest request;
    request.recording = item.recording;
    request.folder = item.folder;
    request.stem = StemOf(FileNameOf(item.recording));
    request.overwrite = settings.overwrite || item.replaceLeftovers;
    request.cancel = settings.cancel;
    // OnStarted is called only once the checks and folders are done, so an item that fails earlier
    // gets OnFinished without a start.
    const auto extracted = converter.extract(request, listener.OnStarted(item, slot));
    if (!extracted) return Fail(report, extracted.error(), settings);
    report.outcome = Outcome::kConverted;
    report.summary.frameRate = extracted->frameRate;
    return report;
  }

  core::ConvertRequest request;
  request.recording = item.recording;
  request.cancel = settings.cancel;
  request.indexes = settings.indexes;
  request.range = report.range;
  request.faststart = settings.faststart;
  switch (settings.naming) {
    case Naming::kPlanned:
      request.naming = core::Naming::kExactPath;
      // Planned items must bring at least one output, as front() needs a non-empty list.
      request.output = item.outputs.front();
      request.overwrite = settings.overwrite;
      break;
    case Naming::kAfterRecording: {
      request.naming = core::Naming::kExactPath;
      const std::string folder = JoinPath(settings.folder, item.subfolder);
      const std::string stem = Mp4StemFor({item.recording}, request.range);
      // Converted already: not again unless asked, and then under a name of its own.
      if (const std::string done = JoinPath(folder, stem + ".mp4");
          !settings.overwrite && IsOutputOf(done, {item.recording}, request.range)) {
        report.outputs = {done};
        report.outcome = Outcome::kSkipped;
        report.refusal = Refusal::kAlreadyConverted;
        report.conflict = done;
        return report;
      }
      request.output = queue.Reserve(folder, stem);
      report.outputs = {request.output};
      break;
    }
    case Naming::kTimeStamp:
      request.naming = core::Naming::kTimeStampInFolder;
      request.output = settings.folder;
      // The clock is read as each item starts, not once for the batch, so the stamp is that of the
      // item's own start.
      request.nameTime = settings.now();
      break;
  }
  if (request.naming == core::Naming::kExactPath)
    if (auto made = MakeFolders(FolderOf(request.output)); !made)
      return Fail(report, made.error(), settings);
  // The listener gets a copy because the planned item is const and does not know a name reserved
  // just now.
  Item started = item;
  started.outputs = report.outputs;
  const core::ConvertResult converted =
      converter.convert(request, listener.OnStarted(started, slot));
  if (!converted) return Fail(report, converted.error(), settings);
  report.outcome = Outcome::kConverted;
  report.summary = *converted;
  // The converter's path comes first: with time stamps the request names only a folder, and the
  // file's name is known from the result.
  report.outputs = {converted->mp4Path.empty() ? request.output : converted->mp4Path};
  MarkOutputOf(report.outputs.front(), {item.recording}, request.range);
  return report;
}

// Removes what killed runs left in each folder the batch writes to.
void Sweep(const std::set<std::string>& folders, Listener& listener) {
  for (const std::string& folder : folders) {
    const core::PartialSweep sweep = core::SweepPartials(folder);
    if (sweep.removed > 0) listener.OnSwept(folder, sweep.removed);
    if (sweep.oldForeign > 0)
      listener.OnForeignPartials(folder, sweep.oldForeign, sweep.oldestForeignAgeSeconds);
  }
}

}  // namespace

Counts RunBatch(const std::vector<Item>& items, const RunSettings& settings,
                const Converter& converter, Listener& listener) {
  Counts counts;
  std::mutex countsMutex;
  std::vector<const Item*> pending;
  std::set<std::string> folders;
  // Planned items each bring a folder, while the other namings use the one in the settings. The
  // set makes sure that a folder shared by many items is swept once.
  if (settings.naming != Naming::kPlanned) folders.insert(settings.folder);
  for (const Item& item : items) {
    if (!item.settled) {
      pending.push_back(&item);
      if (settings.naming == Naming::kPlanned) folders.insert(item.folder);
      continue;
    }
    ItemReport report = *item.settled;
    report.index = item.index;
    counts.Add(report);
    listener.OnFinished(report, 0);
  }
  // The sweep finishes before a worker starts, so none of this run's conversions has begun writing
  // yet.
  Sweep(folders, listener);

  ItemQueue queue(pending);
  const auto work = [&](int slot) {
    while (const Item* item = queue.Next()) {
      // The conversion runs outside the counts lock, which would otherwise let only one item
      // convert at a time.
      const ItemReport report = ConvertItem(*item, settings, converter, queue, listener, slot);
      {
        std::lock_guard lock(countsMutex);
        counts.Add(report);
      }
      // This call holds no lock, so a listener can be called by several workers at once and must
      // guard what it shares between slots.
      listener.OnFinished(report, slot);
    }
  };
  const int workers = pending.empty() ? 0 : WorkerCount(settings.workers, pending.size());
  {
    // Leaving this block joins the threads, which use the queue, the counts and the mutex by
    // reference; the counts are complete only after it. With 4 workers, 3 threads are made and the
    // caller runs slot 0.
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(workers));
    for (int slot = 1; slot < workers; ++slot) threads.emplace_back(work, slot);
    if (workers > 0) work(0);
  }  // joins
  return counts;
}

ItemReport RunJoin(const std::vector<std::string>& recordings, const std::string& output,
                   const RunSettings& settings, const Converter& converter, Listener& listener) {
  ItemReport report;
  report.recordings = recordings;
  report.joined = true;
  report.range = settings.range;
  const auto finish = [&](ItemReport& told) -> ItemReport {
    listener.OnFinished(told, 0);
    return told;
  };
  if (auto repeated = RepeatedInJoin(recordings)) {
    // This report was made by RepeatedInJoin, not filled in above, so the range has to be set
    // again.
    repeated->range = settings.range;
    return finish(*repeated);
  }
  // The first recording that fails its check ends the join, before the sweep and before an output
  // is named.
  for (const std::string& recording : recordings)
    if (auto ok = core::CheckRecording(recording); !ok)
      return finish(Fail(report, ok.error(), settings));
  // An empty list ends as stopped too, so the converter is never asked to join nothing.
  if (recordings.empty() || Cancelled(settings)) {
    report.outcome = Outcome::kStopped;
    return finish(report);
  }

  core::JoinRequest request;
  request.recordings = recordings;
  request.cancel = settings.cancel;
  request.indexes = settings.indexes;
  request.range = settings.range;
  request.faststart = settings.faststart;
  switch (settings.naming) {
    case Naming::kPlanned:
      request.naming = core::Naming::kExactPath;
      request.output = output;
      request.overwrite = settings.overwrite;
      break;
    case Naming::kAfterRecording: {
      request.naming = core::Naming::kExactPath;
      const std::string stem = Mp4StemFor(recordings, settings.range);
      if (const std::string done = JoinPath(settings.folder, stem + ".mp4");
          !settings.overwrite && IsOutputOf(done, recordings, settings.range)) {
        report.outputs = {done};
        report.outcome = Outcome::kSkipped;
        report.refusal = Refusal::kAlreadyConverted;
        report.conflict = done;
        return finish(report);
      }
      // No list of taken names is needed, as a join is the only item of its run.
      request.output = FreeMp4Path(settings.folder, stem);
      break;
    }
    case Naming::kTimeStamp:
      request.naming = core::Naming::kTimeStampInFolder;
      request.output = settings.folder;
      request.nameTime = settings.now();
      break;
  }
  if (request.naming == core::Naming::kExactPath) report.outputs = {request.output};
  Sweep({request.naming == core::Naming::kExactPath ? FolderOf(request.output) : settings.folder},
        listener);
  // A cancel that arrived during the sweep ends the join before the listener hears of a start.
  if (Cancelled(settings)) {
    report.outcome = Outcome::kStopped;
    return finish(report);
  }

  Item item;
  // For a join this field carries the output path, or the folder when the name is still open,
  // rather than one of the recordings.
  item.recording = request.naming == core::Naming::kExactPath ? request.output : settings.folder;
  item.outputs = report.outputs;
  const core::ConvertResult joined = converter.join(request, listener.OnStarted(item, 0));
  if (!joined) return finish(Fail(report, joined.error(), settings));
  report.outcome = Outcome::kConverted;
  report.summary = *joined;
  report.outputs = {joined->mp4Path.empty() ? request.output : joined->mp4Path};
  MarkOutputOf(report.outputs.front(), recordings, settings.range);
  return finish(report);
}

}  // namespace mirovex::batch
