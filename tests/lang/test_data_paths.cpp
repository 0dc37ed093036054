/*
 * Checks how the program's language is chosen and where its option and language files are found.
 * The locale table passes four strings straight to LanguageFromLocale, and the DataLookup tests
 * fill a DataSources by hand, so neither has to change the process's environment. The last fixture
 * does change the real environment and working directory, then calls
 * CMultiLanguage::SelectLanguage and reads the path left in a static member. Across these tests 0
 * stands for Russian.lang, 1 for SimpChinese.lang and 2 for English.lang.
 */
#include "lang/data_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "lang/lang_environment.h"
#include "lang/multi_language.h"
#include "support/scratch_dir.h"

using mirovex::lang::ChosenLanguage;
using mirovex::lang::DataFoldersBeside;
using mirovex::lang::DataSources;
using mirovex::lang::FindLanguageFolder;
using mirovex::lang::FindOptionFile;
using mirovex::lang::Language;
using mirovex::lang::LanguageFilePath;
using mirovex::lang::LanguageFromLocale;
using mirovex::lang::LocaleEnvironment;
using mirovex::testing::ScratchDir;
using mirovex::testing::WorkingDirectoryGuard;

namespace {

struct LocaleCase {
  const char* name;
  LocaleEnvironment environment;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
  Language expected;
};

// GoogleTest finds this overload by the argument's type and shows the case name in its messages
// instead of the struct's raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* os) {
  *os << c.name;
}

class LocaleFallback : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleFallback, PicksTheLanguage) {
  EXPECT_EQ(LanguageFromLocale(GetParam().environment), GetParam().expected);
}

constexpr Language kRu = Language::kRussian;
constexpr Language kZh = Language::kSimpChinese;
constexpr Language kEn = Language::kEnglish;

// LC_ALL outranks LC_MESSAGES, which outranks LANG. LANGUAGE is a list read from the left and
// comes before all three, but only when they give a locale other than C or POSIX. So "de:fr:ru:zh"
// passes over de and fr and yields Russian, while "de:fr" ends in English even with a Russian
// LANG. The code must match whole: "rue" is not "ru".
INSTANTIATE_TEST_SUITE_P(
    Table, LocaleFallback,
    testing::Values(
        LocaleCase{"nothing_set", {"", "", "", ""}, kEn},
        LocaleCase{"lang_russian", {"", "", "", "ru_RU.UTF-8"}, kRu},
        LocaleCase{"lang_bare_code", {"", "", "", "ru"}, kRu},
        LocaleCase{"lang_chinese", {"", "", "", "zh_CN.UTF-8"}, kZh},
        LocaleCase{"lang_chinese_other_region", {"", "", "", "zh_TW.UTF-8"}, kZh},
        LocaleCase{"lang_modifier", {"", "", "", "ru_UA.KOI8-U@euro"}, kRu},
        LocaleCase{"lang_upper_case_code", {"", "", "", "RU_RU.UTF-8"}, kRu},
        LocaleCase{"lang_german", {"", "", "", "de_DE.UTF-8"}, kEn},
        LocaleCase{"lang_english", {"", "", "", "en_GB.UTF-8"}, kEn},
        LocaleCase{"lang_c", {"", "", "", "C.UTF-8"}, kEn},
        LocaleCase{"lang_russian_like_prefix", {"", "", "", "rue_UA"}, kEn},
        LocaleCase{"lc_messages_over_lang", {"", "", "zh_CN.UTF-8", "ru_RU.UTF-8"}, kZh},
        LocaleCase{"lc_all_over_lc_messages", {"", "ru_RU.UTF-8", "zh_CN.UTF-8", "en_US"}, kRu},
        LocaleCase{"lc_all_english_over_lang", {"", "en_US.UTF-8", "", "ru_RU.UTF-8"}, kEn},
        LocaleCase{"language_over_lc_all", {"zh_CN", "ru_RU.UTF-8", "", ""}, kZh},
        LocaleCase{"language_list_first_known", {"de:fr:ru:zh", "", "", "de_DE.UTF-8"}, kRu},
        LocaleCase{"language_list_none_known", {"de:fr", "", "", "ru_RU.UTF-8"}, kEn},
        LocaleCase{"language_empty_entries", {"::zh_CN:", "", "", "en_US.UTF-8"}, kZh},
        LocaleCase{"language_english_first", {"en:ru", "", "", "ru_RU.UTF-8"}, kEn},
        LocaleCase{"language_ignored_under_c", {"ru", "", "", "C"}, kEn},
        LocaleCase{"language_ignored_under_posix", {"ru", "POSIX", "", "zh_CN"}, kEn},
        LocaleCase{"language_ignored_without_locale", {"zh_CN", "", "", ""}, kEn}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

// A working folder, a user's folder and an installed tree laid out as
// <root>/usr/bin and <root>/usr/share/mirovex, none holding anything yet.
class DataLookup : public testing::Test {
 protected:
  // Only work and usr/bin are made here. The user's folder is merely named, so each test decides
  // which places hold something.
  DataLookup() {
    sources_.workingFolder = dir_.MakeFolder("work");
    sources_.userConfigFolder = dir_ / "config/mirovex";
    sources_.dataFolders = DataFoldersBeside(dir_.MakeFolder("usr/bin"));
    sources_.locale = {"", "", "", "ru_RU.UTF-8"};
  }
  void WriteOption(const std::string& folder, const std::string& language) {
    dir_.Write(folder + "/option.ini", "[Option]\nLanguage=" + language + "\n");
  }

  ScratchDir dir_;
  DataSources sources_;
};

TEST_F(DataLookup, InstalledDataLiesUnderShareBesideTheProgramFolder) {
  // An assertion rather than an expectation, because the next lines index both elements and would
  // read past the end of a shorter vector.
  ASSERT_EQ(sources_.dataFolders.size(), 2u);
  EXPECT_EQ(sources_.dataFolders[0], dir_ / "usr/share/mirovex");
  EXPECT_EQ(sources_.dataFolders[1], dir_ / "usr/bin");
  EXPECT_TRUE(DataFoldersBeside("").empty());
}

TEST_F(DataLookup, OptionFilesTakePrecedenceInOrder) {
  EXPECT_EQ(FindOptionFile(sources_), std::nullopt);
  // The fixture's ru_RU locale maps to 0.
  EXPECT_EQ(ChosenLanguage(sources_), 0) << "no option file: the locale";

  // Option files are added from the lowest rank to the highest, so each new one must displace the
  // answer before it: program folder, share folder, user's folder, working folder. Neighbouring
  // values differ where the language is checked, which shows that the newly added file was read.
  WriteOption("usr/bin", "2");
  EXPECT_EQ(FindOptionFile(sources_), dir_ / "usr/bin/option.ini");
  WriteOption("usr/share/mirovex", "1");
  EXPECT_EQ(FindOptionFile(sources_), dir_ / "usr/share/mirovex/option.ini");
  EXPECT_EQ(ChosenLanguage(sources_), 1);
  WriteOption("config/mirovex", "2");
  EXPECT_EQ(FindOptionFile(sources_), dir_ / "config/mirovex/option.ini");
  EXPECT_EQ(ChosenLanguage(sources_), 2);
  WriteOption("work", "0");
  EXPECT_EQ(FindOptionFile(sources_), dir_ / "work/option.ini");
  EXPECT_EQ(ChosenLanguage(sources_), 0);
}

TEST_F(DataLookup, AFolderNamedLikeTheOptionFileIsPassedOver) {
  // The folder sits at the place of highest rank, so a lookup that tested only for existence would
  // stop there and never reach the user's file.
  dir_.MakeFolder("work/option.ini");
  WriteOption("config/mirovex", "1");
  EXPECT_EQ(FindOptionFile(sources_), dir_ / "config/mirovex/option.ini");
}

TEST_F(DataLookup, WithoutALanguageEntryTheLocaleChooses) {
  // The semicolon turns the entry into a comment, so the file is found but names no language, and
  // zh_CN gives 1.
  dir_.Write("usr/share/mirovex/option.ini", "[Option]\n;Language=2\n");
  sources_.locale = {"", "", "", "zh_CN.UTF-8"};
  EXPECT_EQ(ChosenLanguage(sources_), 1);
  // This file outranks the one under share, and its empty value counts as no entry; German is not
  // a known language, so the locale gives 2.
  dir_.Write("config/mirovex/option.ini", "[Option]\nLanguage=\n");
  sources_.locale = {"", "", "", "de_DE.UTF-8"};
  EXPECT_EQ(ChosenLanguage(sources_), 2);
  // The option file in use is the first present one, not the first with an entry.
  WriteOption("usr/share/mirovex", "0");
  // The share file now says 0, yet the user's file with the empty entry is still the one in use,
  // so the German locale keeps the answer at 2.
  EXPECT_EQ(ChosenLanguage(sources_), 2);
}

TEST_F(DataLookup, OptionValuesKeepTheirMeaning) {
  // A number without a language file is passed on as it stands, not replaced by the locale's
  // choice; LanguageFilePath then turns 3, like -1, into an empty path.
  dir_.Write("work/option.ini", "[OPTION]\r\nlanguage = 3\r\n");
  EXPECT_EQ(ChosenLanguage(sources_), 3);
  EXPECT_EQ(LanguageFilePath("/x", 3), "");
  EXPECT_EQ(LanguageFilePath("/x", -1), "");
  EXPECT_EQ(LanguageFilePath("/x", 0), "/x/Russian.lang");
  EXPECT_EQ(LanguageFilePath("/x/", 1), "/x/SimpChinese.lang");
  EXPECT_EQ(LanguageFilePath("./Language", 2), "./Language/English.lang");
}

TEST_F(DataLookup, LanguageFoldersTakePrecedenceInOrder) {
  // The same path is expected twice for different reasons: first as the fallback when no Language
  // folder exists, and at the end as a real match that outranks the installed ones.
  const std::string none = sources_.workingFolder + "/Language";
  EXPECT_EQ(FindLanguageFolder(sources_), none) << "none anywhere: the working folder's name";
  dir_.MakeFolder("usr/bin/Language");
  EXPECT_EQ(FindLanguageFolder(sources_), dir_ / "usr/bin/Language");
  dir_.MakeFolder("usr/share/mirovex/Language");
  EXPECT_EQ(FindLanguageFolder(sources_), dir_ / "usr/share/mirovex/Language");
  // The user's folder holds no language files.
  dir_.MakeFolder("config/mirovex/Language");
  EXPECT_EQ(FindLanguageFolder(sources_), dir_ / "usr/share/mirovex/Language");
  dir_.MakeFolder("work/Language");
  EXPECT_EQ(FindLanguageFolder(sources_), none);
}

TEST(UserConfigFolder, FollowsTheXdgBaseDirectoryRules) {
  langtest::ScopedEnvironment env;
  env.Set("HOME", "/home/someone");
  env.Set("XDG_CONFIG_HOME", "/elsewhere/config/");
  EXPECT_EQ(mirovex::lang::UserConfigFolder(), "/elsewhere/config/mirovex");
  // The XDG rules allow only absolute paths here, so a relative one is ignored and the folder
  // comes from HOME, just as for an empty or removed variable.
  env.Set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(mirovex::lang::UserConfigFolder(), "/home/someone/.config/mirovex");
  env.Set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(mirovex::lang::UserConfigFolder(), "/home/someone/.config/mirovex");
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(mirovex::lang::UserConfigFolder(), "/home/someone/.config/mirovex");
  // With neither variable usable there is no user's folder, which is reported as an empty string.
  env.Set("HOME", std::nullopt);
  EXPECT_EQ(mirovex::lang::UserConfigFolder(), "");
}

TEST(ExecutableFolder, IsTheFolderOfThisTestProgram) {
  const std::string folder = mirovex::lang::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::path(folder).is_absolute());
  // Ties the test to the name of its own executable: renaming the build target means changing this
  // string too.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "lang_test_data_paths"));
}

// The selection the window makes, from the process's own environment, started in an
// empty working folder as a launcher starts it in $HOME.
class SelectionFromAnywhere : public testing::Test {
 protected:
  // inDir_ is built from dir_, so dir_ must stay declared first. Destruction runs backwards: the
  // environment is restored, the working directory is left, and only then does dir_ go.
  SelectionFromAnywhere() : inDir_(dir_.MakeFolder("home")) {
    env_.Set("HOME", dir_ / "home");
    env_.UseLocale("ru_RU.UTF-8", dir_ / "xdg");
    // The selected file is static state shared by the tests in this process, so it is cleared
    // before and after each one.
    CMultiLanguage::SetLanguageFile("");
  }
  ~SelectionFromAnywhere() override { CMultiLanguage::SetLanguageFile(""); }

  ScratchDir dir_;
  WorkingDirectoryGuard inDir_;
  langtest::ScopedEnvironment env_;
};

TEST_F(SelectionFromAnywhere, TheUsersOptionFileChoosesTheLanguage) {
  CMultiLanguage::SelectLanguage();
  EXPECT_EQ(CMultiLanguage::m_strLanguageFile, "./Language/Russian.lang") << "the locale";
  dir_.Write("xdg/mirovex/option.ini", "[Option]\nLanguage=1\n");
  CMultiLanguage::SelectLanguage();
  EXPECT_EQ(CMultiLanguage::m_strLanguageFile, "./Language/SimpChinese.lang");
  // Without XDG_CONFIG_HOME the folder is ~/.config.
  env_.Set("XDG_CONFIG_HOME", std::nullopt);
  // Holds another number than the file under xdg, so the English result shows that the lookup
  // moved to ~/.config.
  dir_.Write("home/.config/mirovex/option.ini", "[Option]\nLanguage=2\n");
  CMultiLanguage::SelectLanguage();
  EXPECT_EQ(CMultiLanguage::m_strLanguageFile, "./Language/English.lang");
}

TEST_F(SelectionFromAnywhere, TheLocaleChoosesWithoutAnOptionFile) {
  env_.Set("LC_MESSAGES", "zh_CN.UTF-8");
  CMultiLanguage::SelectLanguage();
  EXPECT_EQ(CMultiLanguage::m_strLanguageFile, "./Language/SimpChinese.lang");
  // LC_MESSAGES still names a Chinese locale, so LANGUAGE counts; de is passed over and en chosen.
  env_.Set("LANGUAGE", "de:en");
  CMultiLanguage::SelectLanguage();
  EXPECT_EQ(CMultiLanguage::m_strLanguageFile, "./Language/English.lang");
}

}  // namespace
