#include "lang/multi_language.h"

std::string CMultiLanguage::m_strLanguageFile;

void CMultiLanguage::SelectLanguage() {}  // not built yet
void CMultiLanguage::SetLanguageFile(std::string path) {
  m_strLanguageFile = std::move(path);
}
std::string CMultiLanguage::GetString(std::string key) {
  return key;
}
