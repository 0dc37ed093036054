// Where -o and --extract put the results, checked before anything is planned; the
// planning itself is the batch layer's (tests/batch).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli_test_util.h"

namespace mirovex::cli {
namespace {

using clitest::ScratchDir;
using clitest::WriteText;

// Takes every path for a recording, so a plan's outcome here does not depend on what the files
// hold.
bool AnyFile(const std::string&) {
  return true;
}

ConvertOptions Options(std::vector<std::string> inputs) {
  ConvertOptions options;
  options.inputs = std::move(inputs);
  return options;
}

// A folder that exists wins over its ending. Were clips.mp4 taken for a file name, two recordings
// would be refused, as in the mp4_for_two case below.
TEST(PlanBatchTest, AFolderNamedLikeAnMp4IsAFolder) {
  ScratchDir dir;
  const std::string out = dir.MakeFolder("clips.mp4");
  WriteText(dir / "a.h264", "x");
  WriteText(dir / "b.h264", "x");
  ConvertOptions options = Options({dir / "a.h264", dir / "b.h264"});
  options.output = out;
  BatchPlan plan = PlanBatch(options, AnyFile);
  // Stops the test here on a refusal, since items[1] may then not exist.
  ASSERT_EQ(plan.usageError, "");
  // The second input, b.h264, is planned under its own stem inside the folder.
  EXPECT_EQ(plan.plan.items[1].outputs, std::vector<std::string>{out + "/b.mp4"});
}

struct UsageCase {
  const char* label;
  // An empty `output` or `extract` means that the option is not given.
  std::string output;
  std::string extract;
  std::vector<std::string> inputs;  // relative to the test folder, which holds a.h264, b.h264, in/
  // Part of the expected message, not the whole of it.
  std::string error;
};

class PlanUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(PlanUsageTest, RefusesUnusableTargets) {
  const UsageCase& c = GetParam();
  ScratchDir dir;
  WriteText(dir / "a.h264", "x");
  WriteText(dir / "b.h264", "x");
  // A plain file for the output_is_a_file case, while the folder `in` below stays empty: naming
  // one MP4 for a folder is refused whatever the folder holds.
  WriteText(dir / "file", "x");
  dir.MakeFolder("in");
  ConvertOptions options;
  for (const auto& input : c.inputs) options.inputs.push_back(dir / input);
  // Left unset when empty; joining an empty name to the test folder would hand over a path after
  // all.
  if (!c.output.empty()) options.output = dir / c.output;
  if (!c.extract.empty()) options.extractFolder = dir / c.extract;
  const BatchPlan plan = PlanBatch(options, AnyFile);
  // The table has no row with an empty `error`, which would match any message, even none.
  EXPECT_NE(plan.usageError.find(c.error), std::string::npos) << plan.usageError;
}

// Each row goes wrong in a single way, so the message it expects can be traced to one rule.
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

}  // namespace
}  // namespace mirovex::cli
