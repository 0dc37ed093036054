// Every kept input of the assembler's fuzz target, and the fixtures' streams cut in
// several ways, through the target's checks, so a case once found stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "assemble_check.h"
#include "support/recording_builder.h"

namespace mirovex::fuzz {
namespace {

namespace fs = std::filesystem;

struct Input {
  std::string name;
  std::string path;
  std::vector<std::uint8_t> pick;  // put before the file's bytes; empty: none
};

void PrintTo(const Input& input, std::ostream* os) {
  *os << input.path;
}

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  const fs::path folder = fs::path(MIROVEX_SOURCE_DIR) / "fuzz" / "corpus" / "assemble";
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file())
        inputs.push_back({entry.path().filename().string(), entry.path().string(), {}});
  const fs::path fixtures(MIROVEX_FIXTURE_DIR);
  // No hint, and cuts of about 4 and about 100 bytes.
  for (std::uint8_t pick : {std::uint8_t{0}, std::uint8_t{12}, std::uint8_t{150}}) {
    const std::string tail = "_" + std::to_string(pick);
    inputs.push_back({"cam25" + tail, fixtures / "cam25/video.h264", {pick}});
    inputs.push_back({"cam15" + tail, fixtures / "cam15/video.h265", {pick}});
  }
  std::sort(inputs.begin(), inputs.end(),
            [](const Input& a, const Input& b) { return a.name < b.name; });
  return inputs;
}

class AssembleCorpus : public ::testing::TestWithParam<Input> {};

TEST_P(AssembleCorpus, KeepsTheAssemblyInvariants) {
  testing::Bytes bytes = testing::ReadFileBytes(GetParam().path);
  bytes.insert(bytes.begin(), GetParam().pick.begin(), GetParam().pick.end());
  EXPECT_EQ(CheckAssemble(bytes), "");
}

INSTANTIATE_TEST_SUITE_P(Corpus, AssembleCorpus, ::testing::ValuesIn(Inputs()),
                         [](const ::testing::TestParamInfo<Input>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace mirovex::fuzz
