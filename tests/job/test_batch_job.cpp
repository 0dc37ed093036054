#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/probe.h"
#include "lang/multi_language.h"
#include "shell/job/batch_job.h"
#include "shell/job/fact_prober.h"
#include "support/recording_builder.h"
#include "support/scratch_dir.h"

namespace core = mirovex::core;
using namespace mirovex::testing;

namespace {

// The path is built from two adjacent literals, so MIROVEX_SOURCE_DIR must be defined as a string
// literal, not as a variable.
std::string ShippedLanguage(const std::string& name) {
  return std::string(MIROVEX_SOURCE_DIR "/Language/") + name;
}

// Keeps what each row was told, in order, and checks no row hears twice at once.
class RecordingObserver : public IBatchObserver {
 public:
  void OnRowStarted(std::size_t row) override { Log(row, "started"); }
  void OnRowProgress(std::size_t row, std::uint64_t done, std::uint64_t total) override {
    Log(row, "progress " + std::to_string(done) + "/" + std::to_string(total));
  }
  // Takes the lock itself instead of calling Log, which would lock the same non-recursive mutex
  // again and deadlock. The event and the outcome are stored under one lock.
  void OnRowFinished(std::size_t row, const RowOutcome& outcome) override {
    std::lock_guard lock(mutex);
    events[row].push_back("finished");
    outcomes[row] = outcome;
  }
  // Guards both maps while the two workers report. The tests read the maps without it, which
  // relies on RunBatchJob returning only after its last callback.
  std::mutex mutex;
  std::map<std::size_t, std::vector<std::string>> events;
  std::map<std::size_t, RowOutcome> outcomes;

 private:
  // The first call for a row creates its entry, so a row nobody spoke about is absent from the map
  // and the map's size is the number of rows heard of.
  void Log(std::size_t row, const std::string& what) {
    std::lock_guard lock(mutex);
    events[row].push_back(what);
  }
};

// Four recordings in one folder, an output folder beside it, and the flag, observer and request
// log that a run shares with the test body. Tests change these members before calling Run.
class BatchTest : public ::testing::Test {
 protected:
  BatchTest() {
    // Failure texts and summaries are compared word for word in English, so the language has to be
    // set before any run.
    CMultiLanguage::SetLanguageFile(ShippedLanguage("English.lang"));
    outFolder = scratch.MakeFolder("out");
    for (const char* name : {"a.h264", "b.h264", "c.h265", "d.h264"})
      recordings.push_back(scratch.Write(std::string("rec/") + name, "recording"));
  }
  ~BatchTest() override { CMultiLanguage::SetLanguageFile(""); }

  // Runs the list with two workers. The blanks around the output folder are deliberate: the tests
  // compare requests and messages with the bare folder, so they hold only if the job trims it.
  BatchCounts Run(Converter convert, OutputNaming naming = OutputNaming::kTimeStamp) {
    JobOptions options;
    options.convert = std::move(convert);
    // A fixed clock makes the time handed on for naming comparable: each time-stamped request must
    // carry exactly 1551675967.
    options.now = [] { return std::time_t{1551675967}; };
    return RunBatchJob({.recordings = recordings,
                        .outputFolder = " " + outFolder + " ",
                        .naming = naming,
                        .workers = 2,
                        .cancel = &cancel},
                       observer, options);
  }

  // A conversion that ends at once with the MP4 it was asked for, or the error a test
  // sets for a recording.
  Converter Immediate() {
    // Both workers may be in this function at once. The request log is therefore locked, while
    // `failures` is only read here and must be filled before the run.
    return [this](const core::ConvertRequest& request, core::ConvertObserver* o) {
      {
        // The lock ends with this block, before the observer is called. Requests land in the order
        // the workers reach this point, so tests search or sort them and do not rely on their
        // positions.
        std::lock_guard lock(mutex);
        requests.push_back(request);
      }
      o->OnProgress(0, 10);
      o->OnProgress(10, 10);
      // Looked up by the exact path the job passes on. Progress has been reported by now, so a row
      // that fails here logs the same four events as one that succeeds.
      if (auto it = failures.find(request.recording); it != failures.end())
        return core::ConvertResult(std::unexpected(it->second));
      return core::ConvertResult(
          core::ConvertSummary{.mp4Path = request.output + "/x.mp4", .damagedSpots = 2});
    };
  }

  ScratchDir scratch;
  std::string outFolder;
  std::vector<std::string> recordings;
  std::atomic<bool> cancel{false};
  RecordingObserver observer;
  std::mutex mutex;
  std::vector<core::ConvertRequest> requests;
  std::map<std::string, core::ConvertError> failures;
};

TEST_F(BatchTest, EveryRowEndsOnceAndTheCountsAddUp) {
  // Row 2 of four is made to fail, which gives 3 converted + 1 failed + 0 stopped = 4. The zero is
  // left out of the summary sentence.
  failures[recordings[2]] = {core::ErrorStage::kRecording,
                             core::ErrorCause::kNoUsableVideo,
                             {},
                             recordings[2],
                             core::ErrorDetail::kNoStartablePicture};
  const BatchCounts counts = Run(Immediate());
  EXPECT_EQ(counts.converted, 3);
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.stopped, 0);
  EXPECT_TRUE(counts.refusal.empty());
  EXPECT_EQ(BatchSummary(counts), "3 converted, 1 failed");
  ASSERT_EQ(observer.events.size(), 4u);
  for (const auto& [row, events] : observer.events)
    EXPECT_EQ(events,
              (std::vector<std::string>{"started", "progress 0/10", "progress 10/10", "finished"}))
        << row;
  EXPECT_EQ(observer.outcomes[0].state, RowState::kDone);
  EXPECT_EQ(observer.outcomes[0].mp4Path, outFolder + "/x.mp4");
  EXPECT_EQ(observer.outcomes[0].damagedSpots, 2u);
  EXPECT_EQ(observer.outcomes[2].state, RowState::kFailed);
  EXPECT_EQ(observer.outcomes[2].failure,
            "The recording could not be read.\n" + recordings[2] +
                " holds no usable video (no picture a decoder can start from).");
  // Time-stamp names into the trimmed folder, as a single conversion does.
  for (const auto& request : requests) {
    EXPECT_EQ(request.naming, core::Naming::kTimeStampInFolder);
    EXPECT_EQ(request.output, outFolder);
    EXPECT_EQ(request.nameTime, 1551675967);
  }
}

// A recording damaged at every picture must not fill the window: a row keeps the first
// spots in the MP4's order and the count of them all.
TEST_F(BatchTest, ARowKeepsTheFirstDamagedSpotsAndCountsAll) {
  recordings.resize(1);
  // Five more than a row may keep, so the total and the length of the kept list must differ.
  const std::size_t spots = kRowDamageKept + 5;
  const BatchCounts counts =
      Run([spots](const core::ConvertRequest& request, core::ConvertObserver*) {
        core::ConvertSummary summary{.mp4Path = request.output + "/x.mp4", .damagedSpots = spots};
        // Each spot can be told by its offset: spot 3 lies at byte 3000 and 120,000 microseconds.
        // Finding 1000 * i at index i later proves that the first spots were kept, in order.
        for (std::size_t i = 0; i < spots; ++i)
          summary.damage.push_back({.recording = request.recording,
                                    .offset = 1000 * i,
                                    .timeUs = static_cast<std::int64_t>(40'000 * i)});
        return core::ConvertResult(summary);
      });
  ASSERT_EQ(counts.converted, 1);
  const RowOutcome& outcome = observer.outcomes[0];
  EXPECT_EQ(outcome.damagedSpots, spots);
  ASSERT_EQ(outcome.damage.size(), kRowDamageKept);
  for (std::size_t i = 0; i < kRowDamageKept; ++i) {
    EXPECT_EQ(outcome.damage[i].offset, 1000 * i);
    EXPECT_EQ(outcome.damage[i].recording, recordings[0]);
  }
}

// Two at a time, never more: the first conversion waits until a second has started
// beside it, and the most seen at once is two.
TEST_F(BatchTest, ConvertsTwoAtATime) {
  std::mutex m;
  std::condition_variable changed;
  int running = 0, most = 0;
  const BatchCounts counts = Run([&](const core::ConvertRequest& request, core::ConvertObserver*) {
    std::unique_lock lock(m);
    // Counts itself in and updates the peak under the lock. The first conversion makes it 1, and a
    // second one beside it makes it 2.
    most = std::max(most, ++running);
    changed.notify_all();
    // Waiting releases the lock, which lets the second conversion in. The two-second limit turns a
    // job that runs one at a time into a failed check of `most` instead of a hang. Once the peak
    // is 2, later conversions pass straight through.
    changed.wait_for(lock, std::chrono::seconds(2), [&] { return most >= 2; });
    --running;
    changed.notify_all();
    return core::ConvertResult(core::ConvertSummary{.mp4Path = request.output + "/x.mp4"});
  });
  EXPECT_EQ(counts.converted, 4);
  EXPECT_EQ(most, 2);
}

TEST_F(BatchTest, NamesAfterTheRecordingNeverAimTwoRowsAtOneFile) {
  // Two recordings of one name in different folders, and a name already taken on disk.
  recordings = {scratch.Write("rec/cam01.h264", "r"), scratch.Write("rec/other/cam01.h265", "r"),
                scratch.Write("rec/cam02.h264", "r"), scratch.Write("rec/noext", "r")};
  // Occupies the plain name, so the third recording has to become cam02-1.mp4.
  scratch.Write("out/cam02.mp4", "taken");
  Run(Immediate(), OutputNaming::kAfterRecording);
  std::vector<std::string> outputs;
  for (const auto& request : requests) {
    // After-recording names are settled by the job before the converter is called: it gets a full
    // path and may not overwrite.
    EXPECT_EQ(request.naming, core::Naming::kExactPath);
    EXPECT_FALSE(request.overwrite);
    outputs.push_back(request.output);
  }
  // Two workers make the request order vary. In the sorted list cam01-1.mp4 comes before
  // cam01.mp4, because '-' sorts before '.'. Which of the two cam01 recordings gets the number is
  // not checked.
  std::ranges::sort(outputs);
  EXPECT_EQ(outputs,
            (std::vector<std::string>{outFolder + "/cam01-1.mp4", outFolder + "/cam01.mp4",
                                      outFolder + "/cam02-1.mp4", outFolder + "/noext.mp4"}));
}

TEST_F(BatchTest, StopEndsTheRunningRowsAndStartsNoOther) {
  std::atomic<int> started{0};
  const BatchCounts counts = Run([&](const core::ConvertRequest& request, core::ConvertObserver*) {
    // The first conversion to start raises the stop flag itself. Each one then spins until it sees
    // the flag through its own request, so a job that did not pass the flag on would hang here.
    if (++started == 1) cancel = true;
    while (!request.cancel->load()) std::this_thread::yield();
    return core::ConvertResult(std::unexpected(core::ConvertError{
        core::ErrorStage::kRecording, core::ErrorCause::kCancelled, {}, request.recording}));
  });
  EXPECT_EQ(counts.converted + counts.failed, 0);
  // All four rows count as stopped, including those never started. One or two conversions may have
  // begun by then, depending on timing, hence the upper bound on `started`.
  EXPECT_EQ(counts.stopped, 4);
  EXPECT_LE(started.load(), 2);
  EXPECT_EQ(BatchSummary(counts), "0 converted, 4 stopped");
  for (const auto& [row, outcome] : observer.outcomes) EXPECT_EQ(outcome.state, RowState::kStopped);
}

TEST_F(BatchTest, AMissingRecordingFailsItsRowOnly) {
  std::filesystem::remove(recordings[1]);
  const BatchCounts counts = Run(Immediate());
  EXPECT_EQ(counts.converted, 3);
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(observer.outcomes[1].failure,
            "The recording could not be read.\n" + recordings[1] + " does not exist.");
  // Refused before converting: the row never started.
  EXPECT_EQ(observer.events[1], std::vector<std::string>{"finished"});
}

TEST_F(BatchTest, AWrongFolderRefusesTheWholeList) {
  // This folder is never created. Run still adds blanks around it, so the message must quote the
  // trimmed path.
  outFolder = scratch / "gone";
  const BatchCounts counts = Run(Immediate());
  EXPECT_EQ(counts.refusal, "Conversion failed: -2\nThe folder " + outFolder + " does not exist.");
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(observer.events.empty());
}

// ---------------------------------------------------------------------------
// A part of each row, and one MP4 from the whole list.

TEST_F(BatchTest, EachRowAsksForItsOwnPart) {
  // Times are in microseconds: this part runs from 90 s to 100 s, and the next from 5 s to the end
  // of the recording.
  const core::TimeRange clip{90'000'000, 100'000'000};
  const core::TimeRange tail{5'000'000, std::nullopt};
  // Blanks around a listed path must be gone from the request, which is looked up below by the
  // bare path.
  recordings[3] = "  " + recordings[3] + " ";
  JobOptions options;
  options.convert = Immediate();
  RunBatchJob({.recordings = recordings,
               .outputFolder = outFolder,
               .cancel = &cancel,
               .ranges = {clip, {}, tail}},
              observer, options);
  ASSERT_EQ(requests.size(), 4u);
  // Keyed by recording because the workers may deliver the requests in any order.
  std::map<std::string, core::TimeRange> asked;
  for (const auto& request : requests) asked[request.recording] = request.range;
  const auto same = [](const core::TimeRange& a, const core::TimeRange& b) {
    return a.fromUs == b.fromUs && a.toUs == b.toUs;
  };
  EXPECT_TRUE(same(asked[recordings[0]], clip));
  EXPECT_TRUE(asked[recordings[1]].whole());
  EXPECT_TRUE(same(asked[recordings[2]], tail));
  // A row beyond the ranges given is whole.
  EXPECT_TRUE(asked[scratch / "rec/d.h264"].whole());
}

// Replaces the base fixture's list with files of known size, in an order that is not alphabetical,
// so that sorting the rows would be noticed.
class JoinTest : public BatchTest {
 protected:
  JoinTest() {
    // Sizes 10, 20, 30, 40: the join's progress is shared out by them.
    recordings.clear();
    // The sizes add up to 100 bytes, so in the joined progress the rows cover 0-10, 10-30, 30-60
    // and 60-100.
    for (const auto& [name, size] : {std::pair{"b.h264", 10}, std::pair{"a.h264", 20},
                                     std::pair{"d.h265", 30}, std::pair{"c.h264", 40}})
      recordings.push_back(scratch.Write(std::string("rec/") + name, std::string(size, 'r')));
  }

  BatchCounts RunJoin(OutputNaming naming = OutputNaming::kTimeStamp) {
    JobOptions options;
    // Set so that a job that wrongly converted rows singly would fail the test with a clear
    // message.
    options.convert = [](const core::ConvertRequest&, core::ConvertObserver*) {
      ADD_FAILURE() << "a join converts no row on its own";
      return core::ConvertResult(core::ConvertSummary{});
    };
    options.join = [this](const core::JoinRequest& request, core::ConvertObserver* o) {
      joins.push_back(request);
      o->OnProgress(0, 1000);
      // 350 of 1000 is 35 of the 100 bytes: rows 0 and 1 are complete with 30, and row 2 has 5 of
      // its 30.
      o->OnProgress(350, 1000);  // half of the third recording
      o->OnProgress(1000, 1000);
      return joinResult;
    };
    options.now = [] { return std::time_t{1551675967}; };
    return RunBatchJob({.recordings = recordings,
                        .outputFolder = outFolder + " ",
                        .naming = naming,
                        .workers = 2,
                        .cancel = &cancel,
                        .ranges = {core::TimeRange{1, 2}},
                        .join = true},
                       observer, options);
  }

  std::vector<core::JoinRequest> joins;
  // A success by default; tests for failure or stopping replace it before RunJoin. The paths in it
  // are made up and must reach the rows unchanged.
  core::ConvertResult joinResult = core::ConvertSummary{
      .mp4Path = "/out/j.mp4",
      .damagedSpots = 3,
      .damage = {{.recording = "/rec/a.h264", .offset = 7, .timeUs = 1'000},
                 {.recording = "/rec/c.h265", .offset = 9, .timeUs = 83'400'000},
                 {.recording = "/rec/c.h265", .offset = 11, .timeUs = 90'000'000}},
      .silenceAddedMs = 1500};
};

TEST_F(JoinTest, OneMp4FromTheRowsInTheirOrderEveryRowSharingIt) {
  const BatchCounts counts = RunJoin();
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].recordings, recordings);
  EXPECT_EQ(joins[0].naming, core::Naming::kTimeStampInFolder);
  EXPECT_EQ(joins[0].output, outFolder);
  EXPECT_EQ(joins[0].nameTime, 1551675967);
  // The very same flag has to be handed on, not a copy of its value, so that a stop during the
  // join reaches it.
  EXPECT_EQ(joins[0].cancel, &cancel);
  // The rows' parts do not apply to a join.
  EXPECT_TRUE(joins[0].range.whole());

  EXPECT_TRUE(counts.joined);
  EXPECT_EQ(counts.converted, 4);
  EXPECT_EQ(BatchSummary(counts), "4 recordings joined into one MP4");
  // The three reports become per-row progress. The report of 0 logs no progress line, 350
  // completes rows 0 and 1 and puts row 2 at 5/30, and 1000 completes rows 2 and 3.
  const std::vector<std::vector<std::string>> expected = {
      {"started", "progress 10/10", "finished"},
      {"started", "progress 20/20", "finished"},
      {"started", "progress 5/30", "progress 30/30", "finished"},
      {"started", "progress 40/40", "finished"},
  };
  for (std::size_t row = 0; row < 4; ++row) {
    EXPECT_EQ(observer.events[row], expected[row]) << row;
    const RowOutcome& outcome = observer.outcomes[row];
    EXPECT_EQ(outcome.state, RowState::kDone);
    EXPECT_TRUE(outcome.joined);
    EXPECT_EQ(outcome.mp4Path, "/out/j.mp4");
    EXPECT_EQ(outcome.damagedSpots, 3u);
    // Each row tells the whole MP4's spots, each with its own recording.
    ASSERT_EQ(outcome.damage.size(), 3u) << row;
    EXPECT_EQ(outcome.damage[1].recording, "/rec/c.h265");
    EXPECT_EQ(outcome.damage[1].timeUs, 83'400'000);
    EXPECT_EQ(outcome.silenceAddedMs, 1500);
  }
}

TEST_F(JoinTest, NamedAfterTheFirstAndTheLastRowsRecordings) {
  // The first row is b.h264 and the last c.h264, joined by an en dash. With that name taken, the
  // number goes before the extension.
  scratch.Write("out/b\u2013c.mp4", "taken");
  RunJoin(OutputNaming::kAfterRecording);
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].naming, core::Naming::kExactPath);
  EXPECT_EQ(joins[0].output, outFolder + "/b\u2013c-1.mp4");
}

TEST_F(JoinTest, AFailureNamingOneRecordingEndsEveryRow) {
  core::ConvertError error;
  error.stage = core::ErrorStage::kRecording;
  error.cause = core::ErrorCause::kJoinCodecDiffers;
  // The error names row 2 alone, yet all four rows must fail with this same text, since they share
  // one MP4.
  error.path = recordings[2];
  joinResult = std::unexpected(error);
  const BatchCounts counts = RunJoin();
  EXPECT_EQ(counts.failed, 4);
  EXPECT_EQ(BatchSummary(counts), "The recordings were not joined.");
  for (std::size_t row = 0; row < 4; ++row) {
    EXPECT_EQ(observer.outcomes[row].state, RowState::kFailed);
    EXPECT_EQ(observer.outcomes[row].failure,
              "The recordings were not joined.\n" + recordings[2] +
                  " cannot be joined: its codec differs from the first recording's.");
  }
}

TEST_F(JoinTest, AMissingRecordingStopsTheJoinBeforeItStarts) {
  // Recordings are checked before the join starts, so one missing file fails all rows, and each
  // logs "finished" with no "started" before it.
  std::filesystem::remove(recordings[1]);
  const BatchCounts counts = RunJoin();
  EXPECT_TRUE(joins.empty());
  EXPECT_EQ(counts.failed, 4);
  for (std::size_t row = 0; row < 4; ++row) {
    EXPECT_EQ(observer.events[row], std::vector<std::string>{"finished"});
    EXPECT_EQ(observer.outcomes[row].failure,
              "The recording could not be read.\n" + recordings[1] + " does not exist.");
  }
}

// The same recording twice in the list (by another path: the list keeps paths as
// given) would show it twice in the MP4: the join is refused, naming it.
TEST_F(JoinTest, ARecordingTwiceIsRefusedByNameAndNothingIsJoined) {
  // Names the same file as row 1 through a different string, so comparing the paths as text would
  // not find the repeat. The message must quote this fifth entry as it was given.
  recordings.push_back(scratch / "rec/./a.h264");
  const BatchCounts counts = RunJoin();
  EXPECT_TRUE(joins.empty());
  EXPECT_EQ(counts.failed, 5);
  for (std::size_t row = 0; row < 5; ++row) {
    EXPECT_EQ(observer.events[row], std::vector<std::string>{"finished"});
    EXPECT_EQ(observer.outcomes[row].failure,
              "The recordings were not joined.\n" + recordings[4] +
                  " is in the list twice; a recording can be joined only once.");
  }
}

TEST_F(JoinTest, StoppedBeforeOrDuringEveryRowIsStopped) {
  for (const bool before : {true, false}) {
    // In the first pass the flag is up before the run and the join is never called. In the second
    // it stays down, so the stopped state comes from the kCancelled error the join returns.
    cancel = before;
    // Both passes use one fixture, so the first pass's results must go before the second is
    // judged.
    joins.clear();
    observer.outcomes.clear();
    core::ConvertError stopped;
    stopped.stage = core::ErrorStage::kRecording;
    stopped.cause = core::ErrorCause::kCancelled;
    joinResult = std::unexpected(stopped);
    const BatchCounts counts = RunJoin();
    EXPECT_EQ(joins.size(), before ? 0u : 1u);
    EXPECT_EQ(counts.stopped, 4);
    EXPECT_EQ(BatchSummary(counts), "The conversion was stopped.");
    for (const auto& [row, outcome] : observer.outcomes)
      EXPECT_EQ(outcome.state, RowState::kStopped);
  }
}

struct SummaryCase {
  const char* language;
  int converted, failed, stopped;
  const char* text;
  // Stands last with a default so that cases about separate conversions can leave it out.
  bool joined = false;
};

class Summary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, InWords) {
  CMultiLanguage::SetLanguageFile(ShippedLanguage(GetParam().language));
  BatchCounts counts;
  counts.converted = GetParam().converted;
  counts.failed = GetParam().failed;
  counts.stopped = GetParam().stopped;
  counts.joined = GetParam().joined;
  EXPECT_EQ(BatchSummary(counts), GetParam().text);
  CMultiLanguage::SetLanguageFile("");
}

// Counts of zero are left out of the sentence. A join has wording of its own: its count when rows
// were converted, and a plain sentence without numbers when it failed.
INSTANTIATE_TEST_SUITE_P(
    Languages, Summary,
    ::testing::Values(
        SummaryCase{"English.lang", 4, 0, 0, "4 converted"},
        SummaryCase{"English.lang", 3, 1, 0, "3 converted, 1 failed"},
        SummaryCase{"English.lang", 1, 2, 3, "1 converted, 2 failed, 3 stopped"},
        SummaryCase{"Russian.lang", 3, 1, 0, "Преобразовано: 3, с ошибкой: 1"},
        SummaryCase{"SimpChinese.lang", 2, 0, 5, "已转换 2 个，已停止 5 个"},
        SummaryCase{"English.lang", 3, 0, 0, "3 recordings joined into one MP4", true},
        SummaryCase{"Russian.lang", 3, 0, 0, "Записи объединены в один MP4: 3", true},
        SummaryCase{"SimpChinese.lang", 3, 0, 0, "已将 3 个录像合并为一个 MP4", true},
        SummaryCase{"English.lang", 0, 2, 0, "The recordings were not joined.", true}));

// ---------------------------------------------------------------------------
// The prober: quick facts of every recording first, then the lengths.

TEST(FactProber, QuickFactsOfAllBeforeAnyLength) {
  std::mutex mutex;
  std::vector<std::string> seen;
  std::atomic<bool> hold{true};
  // Declared after the mutex, the log and the flag, so it is destroyed before them; its callbacks
  // hold references to all three.
  CFactProber prober(
      [&](const std::string& path, const CFactProber::Facts& facts) {
        std::lock_guard lock(mutex);
        // Turns each result into a word: an error is "refused", otherwise the count flag tells
        // "whole" from "head".
        seen.push_back(path + (facts ? (facts->wholeCount ? " whole" : " head") : " refused"));
      },
      [&](const std::string& path, const core::ProbeOptions& options) -> CFactProber::Facts {
        // The first probe waits until all three are queued, so the order is fixed.
        while (hold.load()) std::this_thread::yield();
        if (path == "b")
          return std::unexpected(core::ConvertError{
              core::ErrorStage::kRecording, core::ErrorCause::kNotRecording, {}, path});
        core::RecordingFacts facts;
        // Echoes the depth asked for, so the log shows which of the two passes a call belonged to.
        facts.wholeCount = options.depth == core::ProbeDepth::kWhole;
        return facts;
      });
  for (const char* path : {"a", "b", "c"}) prober.Add(path);
  // Lowered only after the third Add. Earlier, the prober could finish with "a" and go on to its
  // length before "b" was queued.
  hold = false;
  prober.WaitIdle();
  // What is no recording gets no second, longer look.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"a head", "b refused", "c head", "a whole", "c whole"}));
}

TEST(FactProber, GoingAwayStopsTheProbeThatRuns) {
  std::atomic<bool> running{false};
  // A plain bool is enough because it is read after the prober's destructor, which has to wait for
  // the running probe. `running` is atomic because the test polls it while the probe is active.
  bool sawCancel = false;
  {
    // The inner block ends the prober's life before the check. The test first waits until the
    // probe is running, so the destructor meets one in progress, and that probe returns only once
    // its cancel flag is raised.
    CFactProber prober(
        [](const std::string&, const CFactProber::Facts&) {},
        [&](const std::string&, const core::ProbeOptions& options) -> CFactProber::Facts {
          running = true;
          while (!options.cancel->load()) std::this_thread::yield();
          sawCancel = true;
          return std::unexpected(core::ConvertError{
              core::ErrorStage::kRecording, core::ErrorCause::kCancelled, {}, ""});
        });
    prober.Add("a");
    while (!running) std::this_thread::yield();
  }
  EXPECT_TRUE(sawCancel);
}

}  // namespace
