#include <QFont>
#include <QWidget>

#include "lang/multi_language.h"

QFont* CMultiLanguage::m_pFont = nullptr;

void CMultiLanguage::TranslateWindow(QWidget*) {}  // not built yet
