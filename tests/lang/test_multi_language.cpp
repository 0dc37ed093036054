/*
 * Tests CMultiLanguage from the outside: which language file SelectLanguage settles on and what
 * GetString answers from it. The base fixture gives each test an empty working directory and a
 * fixed locale, because the class works with paths such as "./Language/Russian.lang". Lookup tests
 * write their own small files and name them with SetLanguageFile; selection tests write
 * option.ini, call SelectLanguage and read m_strLanguageFile. The last group runs the shipped
 * files through both steps, selection first and lookup after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "lang/lang_environment.h"
#include "lang/multi_language.h"
#include "support/scratch_dir.h"

using mirovex::testing::ScratchDir;
using mirovex::testing::WorkingDirectoryGuard;

namespace {

const std::string kRussian = "./Language/Russian.lang";
const std::string kChinese = "./Language/SimpChinese.lang";
const std::string kEnglish = "./Language/English.lang";

// Runs in a scratch working directory under a Russian locale, with no option file of the
// user's, and leaves no language file selected.
class LanguageTest : public testing::Test {
 protected:
  // inDir_ takes its path from dir_, and members are built in the order of their declaration, so
  // dir_ has to come first.
  LanguageTest() : inDir_(dir_.path()) {
    // No test here creates "no-config", so an option file in the home of whoever runs the tests
    // cannot sway the result.
    env_.UseLocale("ru_RU.UTF-8", dir_ / "no-config");
    // The selected file is static and outlives the fixture, so a path left by one test would
    // otherwise reach the next.
    CMultiLanguage::SetLanguageFile("");
  }
  ~LanguageTest() override { CMultiLanguage::SetLanguageFile(""); }

  ScratchDir dir_;
  WorkingDirectoryGuard inDir_;
  langtest::ScopedEnvironment env_;
};

struct LookupCase {
  const char* key;
  const char* expected;
};

// Keys the test language file does not answer, with their fallbacks.
constexpr LookupCase kFallbacks[] = {
    {"Translate.Title", "Title"},
    {"Translate.Missing", "Missing"},
    {"Translate.Start", "Start"},
    {"NoStop", "NoStop"},
    {"Ends.", ""},
    {"a.b.c", "b.c"},
    {".Leading", "Leading"},
    {"", ""},
};

// The fallback is what follows the first dot of the key: "a.b.c" gives "b.c", "Ends." gives an
// empty text, and "NoStop" without a dot comes back whole.
TEST_F(LanguageTest, WithoutAnswerFromTheFileTheKeyFallsBack) {
  dir_.Write("NoSection.lang", "[Other]\nTranslate.Title=Wrong\n");
  // An empty value counts as no answer, so Translate.Start still falls back to "Start". The line
  // with no name before its equals sign must not answer the empty key.
  dir_.Write("Answers.lang", "[String]\nTranslate.Start=\nOther=x\n=empty key\n");
  for (const char* file : {"", "./Missing.lang", "./NoSection.lang", "./Answers.lang"}) {
    CMultiLanguage::SetLanguageFile(file);
    for (const LookupCase& c : kFallbacks) {
      EXPECT_EQ(CMultiLanguage::GetString(c.key), c.expected)
          << "file \"" << file << "\", key \"" << c.key << "\"";
    }
  }
}

TEST_F(LanguageTest, TheFileAnswersAnyCaseOfTheEntryName) {
  // "a.b.c" must be looked up under its full name; if only the part after the dot were used, the
  // answer would be "b.c" and not "dotted".
  dir_.Write("Test.lang",
             "[string]\ntranslate.choice=Pick\nTRANSLATE.TITLE =  Spaced title  \n"
             "a.b.c=dotted\nNoStop=plain\n");
  CMultiLanguage::SetLanguageFile("./Test.lang");
  EXPECT_EQ(CMultiLanguage::GetString("Translate.Choice"), "Pick");
  EXPECT_EQ(CMultiLanguage::GetString("Translate.Title"), "Spaced title");
  EXPECT_EQ(CMultiLanguage::GetString("a.b.c"), "dotted");
  EXPECT_EQ(CMultiLanguage::GetString("NoStop"), "plain");
}

TEST_F(LanguageTest, ValuesAreCutTo299Bytes) {
  const std::string long299(299, 'x');
  // The 300th byte is a z, so a cut one byte too late would show up in the result.
  const std::string long300 = std::string(299, 'y') + "z";
  dir_.Write("Test.lang", "[String]\nA.Fits=" + long299 + "\nA.Cut=" + long300 +
                              "\nA.Long=" + std::string(5000, 'w') + "\n");
  CMultiLanguage::SetLanguageFile("./Test.lang");
  EXPECT_EQ(CMultiLanguage::GetString("A.Fits"), long299);
  EXPECT_EQ(CMultiLanguage::GetString("A.Cut"), std::string(299, 'y'));
  EXPECT_EQ(CMultiLanguage::GetString("A.Long"), std::string(299, 'w'));
}

// The lookups span a file that is absent, written, rewritten and removed. The path is set only
// once, so a cached value would fail at the next step.
TEST_F(LanguageTest, EveryLookupReadsTheFileAgain) {
  CMultiLanguage::SetLanguageFile("./Test.lang");
  EXPECT_EQ(CMultiLanguage::GetString("Translate.TranslateOver"), "TranslateOver");
  dir_.Write("Test.lang", "[String]\nTranslate.TranslateOver=Done\n");
  EXPECT_EQ(CMultiLanguage::GetString("Translate.TranslateOver"), "Done");
  dir_.Write("Test.lang", "[String]\nTranslate.TranslateOver=Finished\n");
  EXPECT_EQ(CMultiLanguage::GetString("Translate.TranslateOver"), "Finished");
  std::filesystem::remove(dir_ / "Test.lang");
  EXPECT_EQ(CMultiLanguage::GetString("Translate.TranslateOver"), "TranslateOver");
}

TEST_F(LanguageTest, SetLanguageFileNeitherChecksNorOpens) {
  CMultiLanguage::SetLanguageFile("./not/there.lang");
  EXPECT_EQ(CMultiLanguage::m_strLanguageFile, "./not/there.lang");
}

struct SelectionCase {
  const char* name;
  std::optional<std::string> optionFile;  // nothing: no "./option.ini"
  std::string expected;
};

// Gives GoogleTest the case name to print for a parameter.
void PrintTo(const SelectionCase& c, std::ostream* os) {
  *os << c.name;
}

// LanguageTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LanguageSelection : public LanguageTest, public testing::WithParamInterface<SelectionCase> {};

TEST_P(LanguageSelection, MapsTheOptionToALanguageFile) {
  const SelectionCase& c = GetParam();
  if (c.optionFile) dir_.Write("option.ini", *c.optionFile);
  // A leftover path shows that SelectLanguage overwrites the old choice even when the outcome is
  // no file, as with 3 and -1.
  CMultiLanguage::SetLanguageFile("./stale.lang");
  CMultiLanguage::SelectLanguage();
  EXPECT_EQ(CMultiLanguage::m_strLanguageFile, c.expected);
}

// An out-of-range number selects nothing, while a missing or empty entry hands the choice to the
// locale. Value 0 and the Russian locale lead to the same path.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageSelection,
    testing::Values(SelectionCase{"russian", "[Option]\nLanguage=0\n", kRussian},
                    SelectionCase{"chinese", "[Option]\nLanguage=1\n", kChinese},
                    SelectionCase{"english", "[Option]\nLanguage=2\n", kEnglish},
                    SelectionCase{"three_selects_none", "[Option]\nLanguage=3\n", ""},
                    SelectionCase{"negative_selects_none", "[Option]\nLanguage=-1\n", ""},
                    // These three follow the (Russian) locale.
                    SelectionCase{"no_option_file", std::nullopt, kRussian},
                    SelectionCase{"no_entry", "[Option]\nLang=2\n", kRussian},
                    SelectionCase{"empty_entry", "[Option]\nLanguage=\n", kRussian},
                    SelectionCase{"letters", "[Option]\nLanguage=English\n", kRussian},
                    SelectionCase{"any_case_crlf", "[OPTION]\r\nlanguage = 1\r\n", kChinese}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

// The shipped option file and language files, selected as the window does.
class ShippedLanguages : public LanguageTest {
 protected:
  void SetUp() override {
    const std::filesystem::path source(MIROVEX_SOURCE_DIR);
    // Without the recursive option, copy takes the files directly inside the folder but not its
    // subfolders. SetUp runs after the constructor, so the scratch directory is already the
    // working directory.
    std::filesystem::copy(source / "Language", dir_ / "Language");
    std::filesystem::copy(source / "option.ini", dir_ / "option.ini");
  }
  // Replaces the copied option file, then selects before looking up, since GetString reads
  // whichever file was selected last.
  std::string OutPathWith(const std::string& option) {
    dir_.Write("option.ini", "[Option]\nLanguage=" + option + "\n");
    CMultiLanguage::SelectLanguage();
    return CMultiLanguage::GetString("Translate.OutPath");
  }
};

TEST_F(ShippedLanguages, OptionFileSelectsEnglish) {
  // The locale is Russian, so an English result can only come from the copied option.ini.
  CMultiLanguage::SelectLanguage();
  EXPECT_EQ(CMultiLanguage::m_strLanguageFile, kEnglish);
  EXPECT_EQ(CMultiLanguage::GetString("Translate.Choice"), "Choose...");
}

TEST_F(ShippedLanguages, SelectedFileAnswers) {
  EXPECT_EQ(OutPathWith("0"), "Папка для сохранения:");
  EXPECT_EQ(OutPathWith("1"), "输出文件夹：");
  EXPECT_EQ(OutPathWith("2"), "Output folder:");
  // With 3 no file is selected, and the text is the key's part after the dot.
  EXPECT_EQ(OutPathWith("3"), "OutPath");
}

}  // namespace
