#include "lang/multi_language.h"

#include <cstddef>

#include "lang/profile.h"

namespace {

constexpr const char* kOptionFile = "./option.ini";
// Values longer than this less one byte are cut.
constexpr std::size_t kLookupBufferSize = 300;

}  // namespace

std::string CMultiLanguage::m_strLanguageFile;

void CMultiLanguage::SelectLanguage() {
  std::string path;
  switch (GetPrivateProfileInt("Option", "Language", 0, kOptionFile)) {
    case 0:
      path = "./Language/Russian.lang";
      break;
    case 1:
      path = "./Language/SimpChinese.lang";
      break;
    case 2:
      path = "./Language/English.lang";
      break;
    default:
      break;
  }
  SetLanguageFile(path);
}

void CMultiLanguage::SetLanguageFile(std::string path) {
  m_strLanguageFile = std::move(path);
}

std::string CMultiLanguage::GetString(std::string key) {
  if (!m_strLanguageFile.empty()) {
    std::string text =
        GetPrivateProfileString("String", key, "", kLookupBufferSize, m_strLanguageFile);
    if (!text.empty()) return text;
  }
  const std::size_t stop = key.find('.');
  if (stop == std::string::npos) return key;
  return key.substr(stop + 1);
}
