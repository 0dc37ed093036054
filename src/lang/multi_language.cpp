/*
 * Turns a language key into text through one class-level file path, which SelectLanguage or
 * SetLanguageFile fills and GetString reads from on each call. While the path is empty, a key
 * falls back to its own tail.
 */
#include "lang/multi_language.h"

#include <cstddef>

#include "lang/data_paths.h"
#include "lang/profile.h"

namespace {

// Values longer than this less one byte are cut.
constexpr std::size_t kLookupBufferSize = 300;

}  // namespace

std::string CMultiLanguage::m_strLanguageFile;

void CMultiLanguage::SelectLanguage() {
  using namespace mirovex::lang;
  const DataSources sources = DataSources::FromProcess();
  SetLanguageFile(LanguageFilePath(FindLanguageFolder(sources), ChosenLanguage(sources)));
}

void CMultiLanguage::SetLanguageFile(std::string path) {
  m_strLanguageFile = std::move(path);
}

std::string CMultiLanguage::GetString(std::string key) {
  if (!m_strLanguageFile.empty()) {
    std::string text =
        GetPrivateProfileString("String", key, "", kLookupBufferSize, m_strLanguageFile);
    // An empty value counts as missing here, so the key's tail is shown.
    if (!text.empty()) return text;
  }
  const std::size_t stop = key.find('.');
  if (stop == std::string::npos) return key;
  return key.substr(stop + 1);
}
