// Finding recordings in what the user names, and naming and settling their outputs
// before a batch runs: the rules both front ends share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/finder.h"
#include "batch/naming.h"
#include "batch/paths.h"
#include "batch/plan.h"
#include "core/probe.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace mirovex::batch {
namespace {

using mirovex::testing::ScratchDir;
using mirovex::testing::WriteText;

// A file whose text begins with "not" is no recording.
bool ByText(const std::string& path) {
  // Searching backwards from position 0 can match only at the very start, so this is a "begins
  // with" test. Any other text counts, an empty one included.
  return mirovex::testing::ReadText(path).rfind("not", 0) != 0;
}

TEST(PathsTest, NamesFromARecordingsName) {
  struct Case {
    std::string recording, mp4, folder, sibling;
  };
  // Only the last extension goes: a.b.h264 becomes a.b.mp4. A dot that leads the name starts no
  // extension, so .h264 keeps its whole name, while the bare dot ending "x." is dropped. A
  // recording without a folder has the folder "." but a sibling without "./", and the root must
  // not give a double slash.
  const std::vector<Case> cases = {
      {"cam01.h264", "cam01.mp4", ".", "cam01.mp4"},
      {"a/b/cam01.H265", "cam01.mp4", "a/b", "a/b/cam01.mp4"},
      {"/cam.h264", "cam.mp4", "/", "/cam.mp4"},
      {"a.b.h264", "a.b.mp4", ".", "a.b.mp4"},
      {"usb/noext", "noext.mp4", "usb", "usb/noext.mp4"},
      {".h264", ".h264.mp4", ".", ".h264.mp4"},
      {"x.", "x.mp4", ".", "x.mp4"},
      {"my rec.dat", "my rec.mp4", ".", "my rec.mp4"},
  };
  for (const Case& c : cases) {
    // The name is made from the file name alone, without its folder; SiblingPath then puts the
    // folder back in front.
    const std::string mp4 = Mp4NameFor(FileNameOf(c.recording));
    EXPECT_EQ(mp4, c.mp4) << c.recording;
    EXPECT_EQ(FolderOf(c.recording), c.folder) << c.recording;
    EXPECT_EQ(SiblingPath(c.recording, mp4), c.sibling) << c.recording;
  }
}

TEST(PathsTest, AfterTheRecordingTakesTheFirstFreeName) {
  ScratchDir dir;
  WriteText(dir / "cam.mp4", "old");
  // A check that follows links would find nothing at the target and call cam-1.mp4 free. The next
  // line expects cam-2.mp4, so the link itself must count.
  ASSERT_EQ(symlink("nowhere", (dir / "cam-1.mp4").c_str()), 0);  // dangling: taken too
  EXPECT_EQ(Mp4PathAfterRecording(dir.path(), "/in/cam.dat"), dir / "cam-2.mp4");
  // The last argument holds names that are taken although no file bears them yet. cam.mp4 and
  // cam-1.mp4 are on disk and cam-2.mp4 is in the list, which leaves cam-3.mp4.
  EXPECT_EQ(Mp4PathAfterRecording(dir.path(), "/in/cam.dat", {dir / "cam-2.mp4"}),
            dir / "cam-3.mp4");
  // A free name gets no number, and a folder given with a slash at its end gets no second one.
  EXPECT_EQ(Mp4PathAfterRecording(dir.path() + "/", "other.h264"), dir / "other.mp4");
}

TEST(FindRecordingsTest, FoldersWithTheirSubfoldersByContent) {
  ScratchDir scratch;
  const std::string recording = MIROVEX_FIXTURE_DIR "/cam25/recording.h264";
  const auto copy = [&](const std::string& name) {
    const std::string path = scratch / name;
    // copy_file makes no folders, so those on the way to the copy have to exist first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(recording, path);
    return path;
  };
  const std::string b = copy("usb/ch2/b.dat");  // a recording by content, not by name
  const std::string c = copy("usb/ch2/c");      // and with no extension
  const std::string a = copy("usb/a.h264");
  const std::string loose = copy("loose.h265");
  const std::string notes = scratch.Write("usb/notes.txt", "nothing");
  const std::string fake = scratch.Write("usb/ch2/fake.h264", "not a recording");
  const std::string empty = scratch.MakeFolder("empty/sub");
  // Opening a pipe that nobody writes to waits for a writer, so the finder has to tell it from a
  // regular file before it looks at any content.
  ASSERT_EQ(mkfifo((scratch / "usb/pipe").c_str(), 0644), 0);
  // A link from a subfolder back to its parent: followed, it would lead round in circles and find
  // a, b and c again. It is expected neither among the recordings nor among what is left out.
  std::filesystem::create_directory_symlink(scratch / "usb", scratch / "usb/ch2/loop");

  const FoundRecordings found =
      FindRecordings({loose, scratch / "usb", scratch / "empty"}, core::IsRecording);
  // What was named comes in the order given, so the loose file is first. Inside a folder the order
  // is by path: usb/a.h264, then usb/ch2/b.dat, then usb/ch2/c.
  EXPECT_EQ(found.recordings, (std::vector<std::string>{loose, a, b, c}));
  // The same order holds here: ch2/fake.h264, notes.txt and pipe from the first folder, then the
  // second folder. That one is reported once, under the name it was given, not for its subfolder.
  ASSERT_EQ(found.leftOut.size(), 4u);
  EXPECT_EQ(found.leftOut[0].path, fake);
  EXPECT_EQ(found.leftOut[1].path, notes);
  EXPECT_EQ(found.leftOut[1].reason, LeftOutReason::kNotRecording);
  EXPECT_EQ(found.leftOut[2].path, scratch / "usb/pipe");
  EXPECT_EQ(found.leftOut[2].reason, LeftOutReason::kNotRegularFile);
  EXPECT_EQ(found.leftOut[3].path, scratch / "empty");
  EXPECT_EQ(found.leftOut[3].reason, LeftOutReason::kNoRecordingInFolder);

  // A named file is judged too, unless it is to be taken as named.
  EXPECT_EQ(FindRecordings({notes}, core::IsRecording).leftOut.size(), 1u);
  EXPECT_EQ(FindRecordings({notes}, core::IsRecording, NamedFiles::kAsNamed).recordings,
            std::vector<std::string>{notes});
}

// A request judged by ByText, so that files of a single letter pass for recordings. Overwriting
// and the range stay at their defaults for a test to change before it plans.
PlanRequest Request(std::vector<std::string> inputs, Target target = Target::kBesideRecording,
                    std::string output = {}) {
  PlanRequest request;
  request.inputs = std::move(inputs);
  request.target = target;
  request.output = std::move(output);
  request.isRecording = ByText;
  return request;
}

// The recordings in plan order, so that one comparison checks both which are planned and where
// they stand.
std::vector<std::string> Recordings(const Plan& plan) {
  std::vector<std::string> names;
  for (const Item& item : plan.items) names.push_back(item.recording);
  return names;
}

TEST(PlanBatchTest, OutputsBesideTheRecordingInAFolderAtAFileOrExtracted) {
  ScratchDir dir;
  const std::string in = dir.MakeFolder("in");
  const std::string out = dir.MakeFolder("out");
  WriteText(in + "/cam01.h264", "x");
  struct Case {
    Target target;
    std::string output;
    std::vector<std::string> outputs;
  };
  // One recording, planned for each kind of target. The folder's closing slash must not be
  // doubled, and a named file keeps its spelling, .MP4 included. Extracting plans three files; the
  // recording holds only "x", so their names cannot depend on what sound it has.
  for (const Case& c : std::vector<Case>{
           {Target::kBesideRecording, "", {in + "/cam01.mp4"}},
           {Target::kFolder, out + "/", {out + "/cam01.mp4"}},
           {Target::kFile, out + "/Named.MP4", {out + "/Named.MP4"}},
           {Target::kExtractFolder,
            out,
            {out + "/cam01.h264", out + "/cam01.alaw", out + "/cam01.aac"}},
       }) {
    const Plan plan = PlanBatch(Request({in + "/cam01.h264"}, c.target, c.output));
    ASSERT_EQ(plan.items.size(), 1u);
    // An item that is not settled is still to be converted; `settled` holds the result of one
    // decided while planning.
    EXPECT_FALSE(plan.items[0].settled);
    EXPECT_EQ(plan.items[0].outputs, c.outputs);
  }
}

TEST(PlanBatchTest, AFolderGivesItsRecordingsByContentAndNamesWhatItLeavesOut) {
  ScratchDir dir;
  const std::string in = dir.MakeFolder("in");
  WriteText(in + "/b.dat", "x");
  dir.Write("in/day/a", "x");
  WriteText(in + "/index.txt", "not a recording");
  dir.MakeFolder("empty");
  const Plan plan = PlanBatch(Request({in, dir / "empty", dir / "missing.h264"}));
  // The missing file stays an item, at the place where it was named, while what is no recording
  // goes to `leftOut`. The two from the folder come by content, one of them without an extension.
  EXPECT_EQ(Recordings(plan),
            (std::vector<std::string>{in + "/b.dat", in + "/day/a", dir / "missing.h264"}));
  // Beside the recording means its own subfolder, in/day, and not the folder that was named.
  EXPECT_EQ(plan.items[1].outputs, std::vector<std::string>{in + "/day/a.mp4"});
  // A recording that is named but missing has its failure already in the plan, before anything
  // runs.
  ASSERT_TRUE(plan.items[2].settled);
  EXPECT_EQ(plan.items[2].settled->outcome, Outcome::kFailed);
  EXPECT_EQ(plan.items[2].settled->error->cause, core::ErrorCause::kRecordingMissing);
  ASSERT_EQ(plan.leftOut.size(), 2u);
  EXPECT_EQ(plan.leftOut[0].recordings, std::vector<std::string>{in + "/index.txt"});
  // A file passed over inside a folder is only skipped, but a folder the user named that gives
  // nothing is a failure, as the last checks expect.
  EXPECT_EQ(plan.leftOut[0].outcome, Outcome::kSkipped);
  EXPECT_EQ(plan.leftOut[0].refusal, Refusal::kNotRecording);
  EXPECT_EQ(plan.leftOut[1].recordings, std::vector<std::string>{dir / "empty"});
  EXPECT_EQ(plan.leftOut[1].outcome, Outcome::kFailed);
  EXPECT_EQ(plan.leftOut[1].refusal, Refusal::kNoRecordingInFolder);
}

TEST(PlanBatchTest, ExistingOutputIsRefusedUnlessOverwriting) {
  ScratchDir dir;
  WriteText(dir / "a.h264", "x");
  WriteText(dir / "a.mp4", "old");
  WriteText(dir / "b.h264", "x");
  ASSERT_EQ(symlink("nowhere", (dir / "b.mp4").c_str()), 0);  // dangling: exists too
  WriteText(dir / "c.h264", "x");
  PlanRequest request = Request({dir / "a.h264", dir / "b.h264", dir / "c.h264"});
  Plan plan = PlanBatch(request);
  // Items 0 and 1 are a, stopped by a file, and b, stopped by a link that leads nowhere.
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(plan.items[i].settled) << i;
    EXPECT_EQ(plan.items[i].settled->outcome, Outcome::kSkipped);
    EXPECT_EQ(plan.items[i].settled->refusal, Refusal::kOutputExists);
  }
  EXPECT_EQ(plan.items[0].settled->conflict, dir / "a.mp4");
  // The refusals before it do not hold c up: each item is settled on its own.
  EXPECT_FALSE(plan.items[2].settled);

  // Only this flag differs from the first plan, so the change in a's result comes from it alone.
  request.overwrite = true;
  plan = PlanBatch(request);
  EXPECT_FALSE(plan.items[0].settled);
}

TEST(PlanBatchTest, TwoRecordingsForOneOutputFailTheSecondEvenWithOverwrite) {
  ScratchDir dir;
  const std::string out = dir.MakeFolder("out");
  const std::string a = dir.MakeFolder("a");
  const std::string b = dir.MakeFolder("b");
  WriteText(a + "/cam.h264", "x");
  WriteText(a + "/cam.H265", "x");
  WriteText(b + "/cam.h264", "x");
  // All three recordings would become out/cam.mp4. Overwriting covers files that were there before
  // the batch, not an output that another item of the same batch is to write.
  PlanRequest request = Request({a, b, a + "/cam.h264"}, Target::kFolder, out);
  request.overwrite = true;
  const Plan plan = PlanBatch(request);
  // The last is a/cam.h264 again, by another path: planned once.
  ASSERT_EQ(plan.items.size(), 3u);
  // Capitals sort before small letters, so cam.H265 comes ahead of cam.h264 and gets the name.
  EXPECT_FALSE(plan.items[0].settled);  // a/cam.H265 sorts first
  for (std::size_t i = 1; i < 3; ++i) {
    ASSERT_TRUE(plan.items[i].settled) << plan.items[i].recording;
    EXPECT_EQ(plan.items[i].settled->refusal, Refusal::kOutputTaken);
    // `other` names the item that holds the output, not the one just before: the third points to
    // the first, not to the refused second.
    EXPECT_EQ(plan.items[i].settled->other, a + "/cam.H265");
    EXPECT_EQ(plan.items[i].settled->conflict, out + "/cam.mp4");
  }
}

TEST(PlanBatchTest, NeverPlansToReplaceTheRecordingItself) {
  ScratchDir dir;
  WriteText(dir / "clip.mp4", "recording");
  PlanRequest request = Request({dir / "clip.mp4"});
  // With overwriting on, an existing file is no reason to refuse, so the refusal below has to come
  // from the output being the recording itself: clip.mp4 beside clip.mp4.
  request.overwrite = true;
  Plan plan = PlanBatch(request);
  ASSERT_TRUE(plan.items[0].settled);
  EXPECT_EQ(plan.items[0].settled->refusal, Refusal::kOutputIsRecording);

  // --extract into the recording's own folder would write <name>.<ext> over it.
  WriteText(dir / "cam.h264", "recording");
  request = Request({dir / "cam.h264"}, Target::kExtractFolder, dir.path());
  request.overwrite = true;
  plan = PlanBatch(request);
  ASSERT_TRUE(plan.items[0].settled);
  EXPECT_EQ(plan.items[0].settled->refusal, Refusal::kOutputIsRecording);
}

// A join takes every recording as given, so one named twice (by any path, also
// through its folder) is refused by name and nothing is joined.
TEST(PlanJoinTest, ARecordingTwiceRefusesTheJoin) {
  ScratchDir dir;
  const std::string in = dir.MakeFolder("in");
  WriteText(in + "/a.h264", "A");
  WriteText(in + "/b.h264", "B");
  const std::string out = dir.MakeFolder("out");
  struct Case {
    std::vector<std::string> inputs;
    std::string repeated, first;
  };
  // Three ways to repeat a recording: by the same path with another between, by its folder after
  // its own name, and by a path that goes out of the folder and back. `repeated` is the later path
  // as it was given, `first` the earlier one.
  for (const Case& c : std::vector<Case>{
           {{in + "/a.h264", in + "/b.h264", in + "/a.h264"}, in + "/a.h264", in + "/a.h264"},
           {{in + "/b.h264", in}, in + "/b.h264", in + "/b.h264"},
           {{in + "/a.h264", in + "/../in/a.h264"}, in + "/../in/a.h264", in + "/a.h264"},
       }) {
    const JoinPlan plan = PlanJoin(Request(c.inputs, Target::kFolder, out));
    // The result sits on the join as a whole, not on one recording, so a single repeat settles all
    // of it.
    ASSERT_TRUE(plan.settled) << c.repeated;
    EXPECT_EQ(plan.settled->outcome, Outcome::kFailed);
    EXPECT_EQ(plan.settled->refusal, Refusal::kRepeatedInJoin);
    EXPECT_EQ(plan.settled->conflict, c.repeated);
    EXPECT_EQ(plan.settled->other, c.first);
  }
  const JoinPlan fine = PlanJoin(Request({in + "/b.h264", in + "/a.h264"}, Target::kFolder, out));
  EXPECT_FALSE(fine.settled);
  EXPECT_EQ(fine.output, out + "/b\u2013a.mp4") << "named after its first and last part";
}

// The export's folders are kept below -o: three recordings of one name in per-day,
// per-camera folders give three MP4s, none refused, and their folders are made only
// when they run.
TEST(PlanBatchTest, AFoldersSubfoldersAreKeptBelowTheOutputFolder) {
  ScratchDir dir;
  const std::string usb = dir.MakeFolder("usb");
  const std::string out = dir.MakeFolder("out");
  for (const char* at : {"day1/CH01", "day1/CH02", "day2/CH01"}) {
    dir.MakeFolder(std::string("usb/") + at);
    WriteText(usb + "/" + at + "/001.h264", "x");
  }
  WriteText(usb + "/top.h264", "x");
  // With or without the closing slash, the part of the path below the folder must come out the
  // same.
  for (const std::string& given : {usb, usb + "/"}) {
    // The second input was already found through the folder. Four outputs are expected, not five,
    // and it keeps its place below day2/CH01.
    const Plan plan =
        PlanBatch(Request({given, usb + "/day2/CH01/001.h264"}, Target::kFolder, out));
    std::vector<std::string> outputs;
    for (const Item& item : plan.items) {
      EXPECT_FALSE(item.settled) << item.recording;
      outputs.push_back(item.outputs.front());
    }
    EXPECT_EQ(outputs,
              (std::vector<std::string>{out + "/day1/CH01/001.mp4", out + "/day1/CH02/001.mp4",
                                        out + "/day2/CH01/001.mp4", out + "/top.mp4"}))
        << given;
  }
  EXPECT_FALSE(std::filesystem::exists(out + "/day1")) << "planning writes nothing";
  // Extracted files keep them too.
  const Plan extract = PlanBatch(Request({usb}, Target::kExtractFolder, out));
  EXPECT_EQ(extract.items.front().outputs.front(), out + "/day1/CH01/001.h264");
}

// An MP4 that is there already is this recording's conversion (it bears its mark) or
// some other file: skipped either way, said differently; -y replaces both.
TEST(PlanBatchTest, AnMp4MadeOfTheRecordingIsAlreadyConverted) {
  ScratchDir dir;
  const std::string in = dir.MakeFolder("in");
  const std::string out = dir.MakeFolder("out");
  WriteText(in + "/a.h264", "A");
  WriteText(in + "/b.h264", "B");
  WriteText(out + "/a.mp4", "made of a");
  WriteText(out + "/b.mp4", "something else");
  // Marks a.mp4 as made from the whole of a.h264, with no range; b.mp4 gets no mark and so counts
  // as some other file.
  MarkOutputOf(out + "/a.mp4", {in + "/a.h264"}, {});
  PlanRequest request = Request({in}, Target::kFolder, out);
  Plan plan = PlanBatch(request);
  ASSERT_EQ(plan.items.size(), 2u);
  ASSERT_TRUE(plan.items[0].settled && plan.items[1].settled);
  EXPECT_EQ(plan.items[0].settled->refusal, Refusal::kAlreadyConverted);
  EXPECT_EQ(plan.items[0].settled->outcome, Outcome::kSkipped);
  EXPECT_EQ(plan.items[1].settled->refusal, Refusal::kOutputExists);
  // A part of it is another file: not converted yet.
  request.range.fromUs = 1'000'000;
  plan = PlanBatch(request);
  EXPECT_FALSE(plan.items[0].settled);
  // 1'000'000 microseconds is one second, written 0-01.000, with nothing after the dash because To
  // is open. No file has that name yet, so nothing stands in the way even without overwriting.
  EXPECT_EQ(plan.items[0].outputs.front(), out + "/a 0-01.000\u2013.mp4");
  // Back to the whole recording, so that the names are a.mp4 and b.mp4 again, which exist. With
  // the range kept, overwriting would have nothing to replace.
  request.range = {};
  request.overwrite = true;
  plan = PlanBatch(request);
  EXPECT_FALSE(plan.items[0].settled);
  EXPECT_FALSE(plan.items[1].settled);
}

}  // namespace
}  // namespace mirovex::batch
