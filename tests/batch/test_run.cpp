// Running a batch: items a few at a time, stopping, the reports and counts, and the
// join's refusals before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/run.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::batch {
namespace {

using mirovex::testing::ScratchDir;
using mirovex::testing::WriteText;
using namespace std::chrono_literals;

// Keeps what the run reports for the tests to look at. The calls may come from several workers at
// once, so each takes the mutex; the tests read the vectors without it, but only after the run has
// returned.
class Recorder : public Listener {
 public:
  core::ConvertObserver* OnStarted(const Item& item, int slot) override {
    std::lock_guard lock(mutex);
    started.push_back(item.recording);
    slots.push_back(slot);
    return nullptr;
  }
  void OnFinished(const ItemReport& report, int) override {
    std::lock_guard lock(mutex);
    finished.push_back(report);
  }
  std::mutex mutex;
  std::vector<std::string> started;
  std::vector<int> slots;
  std::vector<ItemReport> finished;
};

// Each conversion waits a little, counting how many run at once; the recording named
// "bad" fails, and a set cancel flag stops it.
struct FakeCore {
  // Atomic because the conversions run on several threads. `running` goes up and down, `most`
  // keeps its highest value, and `calls` only grows.
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> calls{0};

  // The functions hold `this`, so the FakeCore must outlive every Converter made from it.
  Converter Make() {
    Converter converter;
    converter.convert = [this](const core::ConvertRequest& request,
                               core::ConvertObserver*) -> core::ConvertResult {
      ++calls;
      const int now = ++running;
      int seen = most.load();
      // Raises `most` to `now` unless another thread has already stored as much. A failed exchange
      // puts the current value into `seen`, so the loop tries again only while `now` is still
      // higher.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Long enough for conversions to overlap; without the wait one could end before the next
      // began and `most` might never reach the number of workers.
      std::this_thread::sleep_for(20ms);
      // Counted down before any of the returns below, so cancelled and failed conversions leave
      // the count right too.
      --running;
      // Looked at after the wait, so a flag set while the conversion slept still stops it, and
      // cancelling goes before the failure of a "bad" name.
      if (core::Cancelled(request.cancel))
        return std::unexpected(core::ConvertError{
            core::ErrorStage::kRecording, core::ErrorCause::kCancelled, {}, {}, {}});
      if (request.recording.find("bad") != std::string::npos)
        return std::unexpected(core::ConvertError{core::ErrorStage::kRecording,
                                                  core::ErrorCause::kNotRecording,
                                                  {},
                                                  request.recording,
                                                  {}});
      core::ConvertSummary summary;
      summary.mp4Path = request.output;
      summary.damagedSpots = 2;
      return summary;
    };
    converter.join = [this](const core::JoinRequest& request,
                            core::ConvertObserver*) -> core::ConvertResult {
      ++calls;
      core::ConvertSummary summary;
      summary.mp4Path = request.output;
      return summary;
    };
    return converter;
  }
};

std::vector<Item> Items(const ScratchDir& dir, const std::vector<std::string>& names) {
  std::vector<Item> items;
  for (const std::string& name : names) {
    Item item;
    item.recording = dir.Write(name, "rec");
    item.folder = dir.path();
    item.outputs = {dir / (name + ".mp4")};
    // The index is the item's position, taken before the push, so the first is 0. Tests rely on
    // this to find an item from its report.
    item.index = items.size();
    items.push_back(item);
  }
  return items;
}

TEST(RunBatchTest, RunsAtMostWorkersAtOnceAndReportsEveryItemOnce) {
  ScratchDir dir;
  std::vector<Item> items = Items(dir, {"a", "bad", "c", "d", "e", "settled"});
  // An item with its outcome decided beforehand must be reported but not converted. Its index is
  // not set here, yet the report must carry 5.
  items[5].settled = ItemReport{};
  items[5].settled->outcome = Outcome::kSkipped;
  items[5].settled->refusal = Refusal::kOutputExists;
  FakeCore core;
  Recorder recorder;
  RunSettings settings;
  settings.workers = 2;
  const Counts counts = RunBatch(items, settings, core.Make(), recorder);

  // Exactly 2 shows both that the limit held and that two items really ran side by side.
  EXPECT_EQ(core.most.load(), 2);
  // Six items less the settled one; the failing one is counted as a call too.
  EXPECT_EQ(core.calls.load(), 5);
  EXPECT_EQ(counts.converted, 4);
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.skipped, 1);
  // Four converted items with two damaged spots each.
  EXPECT_EQ(counts.damagedSpots, 8u);
  ASSERT_EQ(recorder.finished.size(), 6u);
  EXPECT_EQ(recorder.finished[0].index, 5u) << "the settled item is told first";
  // Workers finish in no fixed order, so reports are told apart by index and not by their place in
  // the list.
  for (const ItemReport& report : recorder.finished) {
    if (report.index == 1) {
      EXPECT_EQ(report.outcome, Outcome::kFailed);
      ASSERT_TRUE(report.error);
      EXPECT_EQ(report.error->cause, core::ErrorCause::kNotRecording);
    } else if (report.index != 5) {
      EXPECT_EQ(report.outcome, Outcome::kConverted);
      EXPECT_EQ(report.summary.damagedSpots, 2u);
      EXPECT_EQ(report.outputs, items[report.index].outputs);
    }
  }
  for (const int slot : recorder.slots) EXPECT_TRUE(slot == 0 || slot == 1) << slot;
}

TEST(RunBatchTest, StopEndsTheRunningItemsAndStartsNoOther) {
  ScratchDir dir;
  const std::vector<Item> items = Items(dir, {"a", "b", "c", "d", "e"});
  FakeCore core;
  std::atomic<bool> cancel{false};
  Converter converter = core.Make();
  // The copy keeps the fake's own function, which the wrapper below still has to call once it has
  // taken its place in `converter`.
  const auto convert = converter.convert;
  converter.convert = [&](const core::ConvertRequest& request, core::ConvertObserver* observer) {
    cancel = true;  // the first one to start stops the run
    return convert(request, observer);
  };
  Recorder recorder;
  RunSettings settings;
  settings.workers = 2;
  settings.cancel = &cancel;
  const Counts counts = RunBatch(items, settings, converter, recorder);
  // One or two calls, since the second worker may have begun before the flag was set. All five
  // items still count as stopped and get a report, begun or not.
  EXPECT_LE(core.calls.load(), 2);
  EXPECT_EQ(counts.stopped, 5);
  EXPECT_EQ(recorder.finished.size(), 5u);
}

TEST(RunBatchTest, NamesAfterTheRecordingNeverAimTwoItemsAtOneFile) {
  ScratchDir dir;
  const std::string out = dir.MakeFolder("out");
  // Takes the plain name, so the numbering has to start at cam-1.mp4 and the old file is left
  // alone.
  WriteText(out + "/cam.mp4", "old");
  // Three folders and endings, but the same name once both are removed.
  std::vector<Item> items = Items(dir, {"x/cam.h264", "y/cam.dat", "z/cam"});
  FakeCore core;
  Recorder recorder;
  RunSettings settings;
  settings.naming = Naming::kAfterRecording;
  settings.folder = out;
  settings.workers = 3;
  // The fake conversion writes no files, so a look at the folder alone would offer cam-1.mp4 to
  // all three. The run has to remember the names it has handed out.
  RunBatch(items, settings, core.Make(), recorder);
  std::vector<std::string> outputs;
  for (const ItemReport& report : recorder.finished) outputs.push_back(report.outputs.at(0));
  std::ranges::sort(outputs);
  EXPECT_EQ(outputs,
            (std::vector<std::string>{out + "/cam-1.mp4", out + "/cam-2.mp4", out + "/cam-3.mp4"}));
}

TEST(RunJoinTest, RefusesARepeatedOrMissingRecordingBeforeJoining) {
  ScratchDir dir;
  WriteText(dir / "a.h264", "A");
  WriteText(dir / "b.h264", "B");
  struct Case {
    std::vector<std::string> recordings;
    Refusal refusal;
    std::optional<core::ErrorCause> cause;
  };
  // The repeat is spelled differently, with "./", so comparing the texts would miss it. The
  // missing recording comes back as a core error with no refusal, though the core was not called.
  for (const Case& c : std::vector<Case>{
           {{dir / "a.h264", dir / "b.h264", dir / "./a.h264"}, Refusal::kRepeatedInJoin, {}},
           {{dir / "a.h264", dir / "gone.h264"},
            Refusal::kNone,
            core::ErrorCause::kRecordingMissing},
       }) {
    FakeCore core;
    Recorder recorder;
    RunSettings settings;
    const ItemReport report =
        RunJoin(c.recordings, dir / "all.mp4", settings, core.Make(), recorder);
    EXPECT_EQ(core.calls.load(), 0);
    EXPECT_EQ(report.outcome, Outcome::kFailed);
    EXPECT_EQ(report.refusal, c.refusal);
    EXPECT_EQ(report.error.has_value(), c.cause.has_value());
    if (c.cause && report.error) EXPECT_EQ(report.error->cause, *c.cause);
    EXPECT_TRUE(report.joined);
    // Even a refused join reports its recordings just as they were given, the repeat included.
    EXPECT_EQ(report.recordings, c.recordings);
    ASSERT_EQ(recorder.finished.size(), 1u);
  }

  FakeCore core;
  Recorder recorder;
  RunSettings settings;
  settings.naming = Naming::kAfterRecording;
  settings.folder = dir.MakeFolder("out");
  // With no output named, the name is made from the recordings in the order given, not sorted: b,
  // an en dash, then a.
  const ItemReport joined =
      RunJoin({dir / "b.h264", dir / "a.h264"}, {}, settings, core.Make(), recorder);
  EXPECT_EQ(joined.outcome, Outcome::kConverted);
  EXPECT_EQ(joined.outputs, std::vector<std::string>{dir / "out/b\u2013a.mp4"});
}

}  // namespace
}  // namespace mirovex::batch
