#pragma once

#include <optional>
#include <string>
#include <vector>

// Where the program finds its option file and language files, from any working folder
// and under any install prefix. No Qt: the window and the tests share it.
namespace mirovex::lang {

// The values of the "Language" entry of an option file.
enum class Language : int { kRussian = 0, kSimpChinese = 1, kEnglish = 2 };

// The locale variables, in the order gettext weighs them. Unset and empty are alike.
struct LocaleEnvironment {
  std::string language;    // LANGUAGE: a colon-separated list of preferences
  std::string lcAll;       // LC_ALL
  std::string lcMessages;  // LC_MESSAGES
  std::string lang;        // LANG

  static LocaleEnvironment FromProcess();
};

// The language the desktop's locale asks for: the first of LC_ALL, LC_MESSAGES and LANG
// that is set names the locale; unless it is "C" or "POSIX", LANGUAGE's first entry
// with a language we have wins over it. "ru" gives Russian, "zh" Simplified Chinese,
// anything else English.
Language LanguageFromLocale(const LocaleEnvironment& environment);

// Where to look, in order of precedence.
struct DataSources {
  // The working folder's option file and language folder ("./option.ini", "./Language").
  std::string workingFolder = ".";
  // The user's own folder: $XDG_CONFIG_HOME/mirovex, else ~/.config/mirovex; empty
  // when neither can be named.
  std::string userConfigFolder;
  // Installed data: <prefix>/share/mirovex found from the executable, then the
  // executable's own folder (a build tree).
  std::vector<std::string> dataFolders;
  LocaleEnvironment locale;

  static DataSources FromProcess();
};

// The folder of the running executable, from /proc/self/exe; empty when unknown.
std::string ExecutableFolder();

// $XDG_CONFIG_HOME/mirovex when XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/mirovex; empty without a home.
std::string UserConfigFolder();

// <executable folder>/<relative data folder> and the executable folder itself.
std::vector<std::string> DataFoldersBeside(const std::string& executableFolder);

// The option file in use: the working folder's, else the user's, else the installed
// default; nothing when none exists.
std::optional<std::string> FindOptionFile(const DataSources& sources);

// The folder holding the language files: "<working folder>/Language" when present, else
// the first data folder holding "Language"; the working folder's name when none does.
std::string FindLanguageFolder(const DataSources& sources);

// The language chosen: the "Language" entry of the option file in use, else the locale's.
// A value that names no language (3, -1) stays as it is.
int ChosenLanguage(const DataSources& sources);

// The language file for `language`, inside `languageFolder`; empty for a value that
// names no language.
std::string LanguageFilePath(const std::string& languageFolder, int language);

// The BCP 47-like name Qt's translation files are named after ("ru", "zh_CN", "en");
// empty for a value that names no language.
std::string LocaleNameOf(int language);

}  // namespace mirovex::lang
