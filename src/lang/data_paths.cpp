/*
 * Works out which language to use and where the option and language files lie.
 * DataSources::FromProcess() reads the environment and the executable's place once; the searches
 * then depend only on that struct and the file system, so a caller can also fill it by hand.
 * ChosenLanguage() lets the option file override the locale, and its number then selects a
 * language file or translation name.
 */
#include "lang/data_paths.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "lang/profile.h"

#ifndef MIROVEX_RELATIVE_DATA_DIR
// Relative to the executable's folder: with this default, "/usr/bin" leads to
// "/usr/share/mirovex".
#define MIROVEX_RELATIVE_DATA_DIR "../share/mirovex"
#endif

namespace mirovex::lang {
namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The language part of a locale name: "ru" of "ru_RU.UTF-8@euro", in lower case.
std::string LanguageCode(std::string_view locale) {
  // Without a separator `end` is npos and the whole name is taken.
  const auto end = locale.find_first_of("_.@");
  std::string code(locale.substr(0, end));
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code;
}

// Only the language part counts, so "zh_TW" gives Simplified Chinese as well.
std::optional<Language> KnownLanguage(std::string_view locale) {
  const std::string code = LanguageCode(locale);
  if (code == "ru") return Language::kRussian;
  if (code == "zh") return Language::kSimpChinese;
  if (code == "en") return Language::kEnglish;
  return std::nullopt;
}

bool IsCLocale(std::string_view locale) {
  return locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

// The error_code overload keeps a missing or unreachable path from throwing; it simply counts as
// no file.
bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

std::string Join(const std::string& folder, const char* name) {
  // An empty folder gives the bare name, which is relative to the working folder.
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

LocaleEnvironment LocaleEnvironment::FromProcess() {
  return {Env("LANGUAGE"), Env("LC_ALL"), Env("LC_MESSAGES"), Env("LANG")};
}

Language LanguageFromLocale(const LocaleEnvironment& environment) {
  std::string_view locale = environment.lcAll;
  if (locale.empty()) locale = environment.lcMessages;
  if (locale.empty()) locale = environment.lang;
  // As gettext does: LANGUAGE is a list of preferences, ignored under the C locale.
  if (!IsCLocale(locale) && !environment.language.empty()) {
    std::string_view list = environment.language;
    while (!list.empty()) {
      const auto colon = list.find(':');
      // "de:ru:en" under LANG=de_DE passes over "de" and gives Russian. An empty entry matches
      // nothing and is passed over too.
      if (const auto known = KnownLanguage(list.substr(0, colon))) return *known;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
    // A LANGUAGE list without a known entry does not fall back to the locale: "de" under ru_RU
    // gives English.
    return Language::kEnglish;
  }
  return KnownLanguage(locale).value_or(Language::kEnglish);
}

std::string ExecutableFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // An empty result makes DataFoldersBeside() return no folders, so installed data is not
  // searched.
  if (error || exe.empty()) return {};
  return exe.parent_path().string();
}

std::string UserConfigFolder() {
  // XDG's base directory rules ignore a relative XDG_CONFIG_HOME.
  if (const std::string xdg = Env("XDG_CONFIG_HOME"); xdg.starts_with('/'))
    return Join(xdg, "mirovex");
  if (const std::string home = Env("HOME"); !home.empty()) return Join(home, ".config/mirovex");
  return {};
}

std::vector<std::string> DataFoldersBeside(const std::string& executableFolder) {
  if (executableFolder.empty()) return {};
  // lexically_normal() resolves ".." in the text alone, without looking at the disk.
  return {(fs::path(executableFolder) / MIROVEX_RELATIVE_DATA_DIR).lexically_normal().string(),
          executableFolder};
}

DataSources DataSources::FromProcess() {
  DataSources sources;
  sources.userConfigFolder = UserConfigFolder();
  sources.dataFolders = DataFoldersBeside(ExecutableFolder());
  sources.locale = LocaleEnvironment::FromProcess();
  return sources;
}

std::optional<std::string> FindOptionFile(const DataSources& sources) {
  std::vector<std::string> candidates{Join(sources.workingFolder, "option.ini")};
  // An empty folder must be left out: Join() would turn it into a plain "option.ini" in the
  // working folder.
  if (!sources.userConfigFolder.empty())
    candidates.push_back(Join(sources.userConfigFolder, "option.ini"));
  for (const std::string& folder : sources.dataFolders)
    candidates.push_back(Join(folder, "option.ini"));
  for (const std::string& path : candidates)
    if (IsFile(path)) return path;
  return std::nullopt;
}

std::string FindLanguageFolder(const DataSources& sources) {
  const std::string working = Join(sources.workingFolder, "Language");
  if (IsFolder(working)) return working;
  for (const std::string& folder : sources.dataFolders) {
    const std::string candidate = Join(folder, "Language");
    if (IsFolder(candidate)) return candidate;
  }
  // Nothing was found, so this path names a folder that was not there when checked; callers must
  // expect its files to be missing.
  return working;
}

int ChosenLanguage(const DataSources& sources) {
  const int fromLocale = static_cast<int>(LanguageFromLocale(sources.locale));
  const std::optional<std::string> optionFile = FindOptionFile(sources);
  if (!optionFile) return fromLocale;
  // Only the first option file found is read. The locale's language is passed as the default, and
  // the number is returned without a range check.
  return GetPrivateProfileInt("Option", "Language", fromLocale, *optionFile);
}

std::string LanguageFilePath(const std::string& languageFolder, int language) {
  // Switches on the plain int because an option file can hold a number outside the enum, such as
  // 3, which gives an empty path.
  switch (language) {
    case static_cast<int>(Language::kRussian):
      return Join(languageFolder, "Russian.lang");
    case static_cast<int>(Language::kSimpChinese):
      return Join(languageFolder, "SimpChinese.lang");
    case static_cast<int>(Language::kEnglish):
      return Join(languageFolder, "English.lang");
    default:
      return {};
  }
}

std::string LocaleNameOf(int language) {
  switch (language) {
    case static_cast<int>(Language::kRussian):
      return "ru";
    case static_cast<int>(Language::kSimpChinese):
      return "zh_CN";
    case static_cast<int>(Language::kEnglish):
      return "en";
    default:
      return {};
  }
}

}  // namespace mirovex::lang
