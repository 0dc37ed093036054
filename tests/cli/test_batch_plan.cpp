#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli_test_util.h"

namespace mirovex::cli {
namespace {

using clitest::ScratchDir;
using clitest::WriteText;

TEST(Mp4NameForTest, ReplacesTheLastExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cam01.h264", "cam01.mp4"},   {"cam01.H265", "cam01.mp4"}, {"a.b.h264", "a.b.mp4"},
      {"noext", "noext.mp4"},        {".h264", ".h264.mp4"},      {"x.", "x.mp4"},
      {"my rec.h264", "my rec.mp4"},
  };
  for (const auto& [recording, mp4] : cases) EXPECT_EQ(Mp4NameFor(recording), mp4) << recording;
}

TEST(ListRecordingsInTest, TakesBothExtensionsInAnyCaseInNameOrderWithoutSubfolders) {
  ScratchDir dir;
  for (const char* name :
       {"b.h264", "A.H265", "c.H264", "notes.txt", "d.h264.bak", "e.mp4", "h264"})
    WriteText(dir / name, "x");
  dir.MakeFolder("sub.h264");  // a folder with a recording's name is not a recording
  dir.MakeFolder("sub");
  WriteText(dir / "sub/inner.h264", "x");
  EXPECT_EQ(ListRecordingsIn(dir.path()), (std::vector<std::string>{"A.H265", "b.h264", "c.H264"}));
}

ConvertOptions Options(std::vector<std::string> inputs) {
  ConvertOptions options;
  options.inputs = std::move(inputs);
  return options;
}

std::vector<std::string> Recordings(const BatchPlan& plan) {
  std::vector<std::string> names;
  for (const auto& r : plan.recordings) names.push_back(r.recording);
  return names;
}

TEST(PlanBatchTest, Mp4GoesBesideTheRecordingOrIntoTheOutputFolder) {
  ScratchDir dir;
  const std::string in = dir.MakeFolder("in");
  const std::string out = dir.MakeFolder("out");
  WriteText(in + "/cam01.h264", "x");

  BatchPlan beside = PlanBatch(Options({in + "/cam01.h264"}));
  ASSERT_EQ(beside.usageError, "");
  ASSERT_EQ(beside.recordings.size(), 1u);
  EXPECT_FALSE(beside.recordings[0].settled);
  EXPECT_EQ(beside.recordings[0].outputs, std::vector<std::string>{in + "/cam01.mp4"});

  ConvertOptions options = Options({in});
  options.output = out + "/";
  BatchPlan folder = PlanBatch(options);
  ASSERT_EQ(folder.recordings.size(), 1u);
  EXPECT_EQ(folder.recordings[0].recording, in + "/cam01.h264");
  EXPECT_EQ(folder.recordings[0].outputs, std::vector<std::string>{out + "/cam01.mp4"});

  options = Options({in + "/cam01.h264"});
  options.output = out + "/Named.MP4";
  BatchPlan named = PlanBatch(options);
  ASSERT_EQ(named.usageError, "");
  EXPECT_EQ(named.recordings[0].outputs, std::vector<std::string>{out + "/Named.MP4"});

  options = Options({in + "/cam01.h264"});
  options.extractFolder = out;
  BatchPlan extract = PlanBatch(options);
  EXPECT_EQ(
      extract.recordings[0].outputs,
      (std::vector<std::string>{out + "/cam01.h264", out + "/cam01.alaw", out + "/cam01.aac"}));
}

TEST(PlanBatchTest, AFolderNamedLikeAnMp4IsAFolder) {
  ScratchDir dir;
  const std::string out = dir.MakeFolder("clips.mp4");
  WriteText(dir / "a.h264", "x");
  WriteText(dir / "b.h264", "x");
  ConvertOptions options = Options({dir / "a.h264", dir / "b.h264"});
  options.output = out;
  BatchPlan plan = PlanBatch(options);
  ASSERT_EQ(plan.usageError, "");
  EXPECT_EQ(plan.recordings[1].outputs, std::vector<std::string>{out + "/b.mp4"});
}

struct UsageCase {
  const char* label;
  std::string output;
  std::string extract;
  std::vector<std::string> inputs;  // relative to the test folder, which holds a.h264, b.h264, in/
  std::string error;
};

class PlanUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(PlanUsageTest, RefusesUnusableTargets) {
  const UsageCase& c = GetParam();
  ScratchDir dir;
  WriteText(dir / "a.h264", "x");
  WriteText(dir / "b.h264", "x");
  WriteText(dir / "file", "x");
  dir.MakeFolder("in");
  ConvertOptions options;
  for (const auto& input : c.inputs) options.inputs.push_back(dir / input);
  if (!c.output.empty()) options.output = dir / c.output;
  if (!c.extract.empty()) options.extractFolder = dir / c.extract;
  const BatchPlan plan = PlanBatch(options);
  EXPECT_NE(plan.usageError.find(c.error), std::string::npos) << plan.usageError;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanUsageTest,
    ::testing::Values(UsageCase{"missing_output_folder", "missing", "", {"a.h264"}, "No such file"},
                      UsageCase{"output_is_a_file", "file", "", {"a.h264"}, "not a folder"},
                      UsageCase{"mp4_for_two", "x.mp4", "", {"a.h264", "b.h264"}, "exactly one"},
                      UsageCase{"mp4_for_a_folder", "x.mp4", "", {"in"}, "exactly one"},
                      UsageCase{"mp4_in_missing_folder", "nope/x.mp4", "", {"a.h264"}, "No such"},
                      UsageCase{
                          "missing_extract_folder", "", "missing", {"a.h264"}, "No such file"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PlanBatchTest, SettlesMissingInputsAndEmptyFoldersAsFailures) {
  ScratchDir dir;
  dir.MakeFolder("empty");
  WriteText(dir / "a.h264", "x");
  const BatchPlan plan = PlanBatch(Options({dir / "missing.h264", dir / "empty", dir / "a.h264"}));
  ASSERT_EQ(plan.recordings.size(), 3u);
  EXPECT_EQ(plan.recordings[0].settled, Outcome::kFailed);
  EXPECT_EQ(plan.recordings[0].message, dir / "missing.h264" + ": no such file");
  EXPECT_EQ(plan.recordings[1].settled, Outcome::kFailed);
  EXPECT_NE(plan.recordings[1].message.find("no *.h264 or *.h265"), std::string::npos);
  EXPECT_FALSE(plan.recordings[2].settled);
}

TEST(PlanBatchTest, ExistingOutputIsRefusedUnlessOverwriting) {
  ScratchDir dir;
  WriteText(dir / "a.h264", "x");
  WriteText(dir / "a.mp4", "old");
  WriteText(dir / "b.h264", "x");
  ConvertOptions options = Options({dir.path()});
  BatchPlan plan = PlanBatch(options);
  ASSERT_EQ(Recordings(plan), (std::vector<std::string>{dir / "a.h264", dir / "b.h264"}));
  EXPECT_EQ(plan.recordings[0].settled, Outcome::kSkipped);
  EXPECT_NE(plan.recordings[0].message.find("-y"), std::string::npos);
  EXPECT_FALSE(plan.recordings[1].settled);

  options.overwrite = true;
  plan = PlanBatch(options);
  EXPECT_FALSE(plan.recordings[0].settled);
}

TEST(PlanBatchTest, ABrokenSymlinkAtTheOutputCountsAsExisting) {
  ScratchDir dir;
  WriteText(dir / "a.h264", "x");
  ASSERT_EQ(symlink("nowhere", (dir / "a.mp4").c_str()), 0);
  EXPECT_EQ(PlanBatch(Options({dir / "a.h264"})).recordings[0].settled, Outcome::kSkipped);
}

TEST(PlanBatchTest, TwoRecordingsForOneOutputFailTheSecondEvenWithOverwrite) {
  ScratchDir dir;
  const std::string out = dir.MakeFolder("out");
  const std::string a = dir.MakeFolder("a");
  const std::string b = dir.MakeFolder("b");
  WriteText(a + "/cam.h264", "x");
  WriteText(a + "/cam.H265", "x");
  WriteText(b + "/cam.h264", "x");
  ConvertOptions options = Options({a, b, a + "/cam.h264"});  // the last is planned already
  options.output = out;
  options.overwrite = true;
  const BatchPlan plan = PlanBatch(options);
  ASSERT_EQ(plan.recordings.size(), 3u);
  EXPECT_FALSE(plan.recordings[0].settled);  // a/cam.H265 sorts first
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(plan.recordings[i].settled, Outcome::kFailed) << plan.recordings[i].recording;
    EXPECT_NE(plan.recordings[i].message.find("already the output of " + a + "/cam.H265"),
              std::string::npos)
        << plan.recordings[i].message;
  }
}

TEST(PlanBatchTest, NeverPlansToReplaceTheRecordingItself) {
  ScratchDir dir;
  WriteText(dir / "clip.mp4", "recording");
  ConvertOptions options = Options({dir / "clip.mp4"});
  options.overwrite = true;
  BatchPlan plan = PlanBatch(options);
  EXPECT_EQ(plan.recordings[0].settled, Outcome::kFailed);
  EXPECT_NE(plan.recordings[0].message.find("the recording itself"), std::string::npos);

  // --extract into the recording's own folder would write <name>.<ext> over it.
  WriteText(dir / "cam.h264", "recording");
  options = Options({dir / "cam.h264"});
  options.overwrite = true;
  options.extractFolder = dir.path();
  plan = PlanBatch(options);
  EXPECT_EQ(plan.recordings[0].settled, Outcome::kFailed);
}

}  // namespace
}  // namespace mirovex::cli
