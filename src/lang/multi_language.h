#pragma once

#include <string>

class QFont;
class QWidget;

// Localization: the current language file and the lookup of language keys.
// Never instantiated; all of it is class-level.
class CMultiLanguage {
 public:
  virtual ~CMultiLanguage() = default;

  // Selects the language file by the "Language" entry of the option file in use, else
  // by the desktop's locale (lang/data_paths.h says where both are looked for).
  static void SelectLanguage();
  static void SetLanguageFile(std::string path);
  // The display text of a key ("Translate.Start"): the language file's value, else
  // the text after the key's first full stop.
  static std::string GetString(std::string key);

  // Translates a window's caption and its direct children, switching to the
  // translation font when the language file asks for it. Lives in the Qt library.
  static void TranslateWindow(QWidget* window);

  static std::string m_strLanguageFile;
  static QFont* m_pFont;
};
