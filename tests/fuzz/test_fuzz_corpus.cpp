// Every kept fuzz input, and the fixtures, through the fuzz targets' checks, so that
// a case once found stays fixed in the ordinary build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "checks.h"
#include "support/recording_builder.h"

namespace mirovex::fuzz {
namespace {

namespace fs = std::filesystem;

struct CorpusFile {
  std::string name;  // for the test's name
  std::string path;
  // Zero means that nothing is put in front: Input tests for it, so a prefix byte of zero cannot
  // be asked for here.
  std::uint8_t pick = 0;  // for fixtures: the byte to put before them (not for the split)
};

void PrintTo(const CorpusFile& file, std::ostream* os) {
  *os << file.path;
}

// Gathers the inputs of one target. It runs while the suites are being instantiated, before a test
// body starts, so whatever it leaves out never becomes a test.
std::vector<CorpusFile> Corpus(const std::string& target) {
  std::vector<CorpusFile> files;
  const fs::path folder = fs::path(MIROVEX_SOURCE_DIR) / "fuzz" / "corpus" / target;
  // A target without a corpus folder is left with the fixtures alone. Scripts lying beside the
  // inputs are passed over by their extension.
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file() && entry.path().extension() != ".py")
        files.push_back({entry.path().filename().string(), entry.path().string()});
  const fs::path fixtures(MIROVEX_FIXTURE_DIR);
  // A fixture that is not on disk is skipped here, so it gives no test instead of a failing one.
  auto add = [&](const std::string& name, const fs::path& path, std::uint8_t pick) {
    if (fs::exists(path)) files.push_back({name, path.string(), pick});
  };
  if (target == "syntax") {
    // Elementary streams, their reorder depth left for the clock to find.
    add("fixture_cam25", fixtures / "cam25/video.h264", 0x22);
    add("fixture_cam15", fixtures / "cam15/video.h265", 0x23);
    for (const char* name : {"h264_bpyramid_25.h264", "h264_nob_30.h264"})
      add(std::string("fixture_") + name, fixtures / "streams" / name, 0x22);
    add("fixture_h265_b4_12.h265", fixtures / "streams/h265_b4_12.h265", 0x23);
  } else {
    // Targets other than "syntax" get whole recordings, not elementary streams. The split suite
    // takes this list too, but drops the pick when it calls Input.
    add("fixture_cam25", fixtures / "cam25/recording.h264", kPickH264);
    add("fixture_cam15", fixtures / "cam15/recording.h265", kPickH265);
  }
  // A directory iterator promises no order; sorting by name keeps the order of the tests the same
  // from run to run.
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
  return files;
}

// GoogleTest refuses punctuation in parameter names, so "fixture_h265_b4_12.h265" becomes
// "fixture_h265_b4_12_h265". Names must also stay unique: two files that differ only in
// punctuation would clash.
std::string TestName(const ::testing::TestParamInfo<CorpusFile>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The pick goes in as one byte at the front and moves the file's bytes up by one. Corpus files
// carry a pick of zero and pass through unchanged.
testing::Bytes Input(const CorpusFile& file, bool withPick) {
  testing::Bytes bytes = testing::ReadFileBytes(file.path);
  if (withPick && file.pick != 0) bytes.insert(bytes.begin(), file.pick);
  return bytes;
}

class SplitCorpusTest : public ::testing::TestWithParam<CorpusFile> {};
class ConvertCorpusTest : public ::testing::TestWithParam<CorpusFile> {};
class SyntaxCorpusTest : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(SplitCorpusTest, KeepsTheScanInvariants) {
  EXPECT_EQ(CheckSplit(Input(GetParam(), false)), "");
}

TEST_P(ConvertCorpusTest, KeepsTheConversionInvariants) {
  EXPECT_EQ(CheckConvert(Input(GetParam(), true)), "");
}

TEST_P(SyntaxCorpusTest, KeepsTheParserAndClockInvariants) {
  EXPECT_EQ(CheckSyntax(Input(GetParam(), true)), "");
}

INSTANTIATE_TEST_SUITE_P(Corpus, SplitCorpusTest, ::testing::ValuesIn(Corpus("split")), TestName);
INSTANTIATE_TEST_SUITE_P(Corpus, ConvertCorpusTest, ::testing::ValuesIn(Corpus("convert")),
                         TestName);
INSTANTIATE_TEST_SUITE_P(Corpus, SyntaxCorpusTest, ::testing::ValuesIn(Corpus("syntax")), TestName);

}  // namespace
}  // namespace mirovex::fuzz
