#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <cstring>

#include "lang/display_text.h"
#include "lang/multi_language.h"

QFont* CMultiLanguage::m_pFont = nullptr;

namespace {

// "Desktop.Split1" as a language file written in code page 936 holds it.
constexpr char kFontProbe1[] = "\xA7\xA3\xA7\xDA\xA7\xD5\x20\x31";
constexpr char kFontProbe2[] = "ChangeF";

bool LanguageAsksForFont() {
  if (CMultiLanguage::GetString("Desktop.Split1") ==
      std::string(kFontProbe1, sizeof(kFontProbe1) - 1))
    return true;
  return CMultiLanguage::GetString("Error.ChangeFont") == kFontProbe2;
}

QFont TranslationFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(8.8);
  return font;
}

std::string KeyOf(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString DisplayOf(const std::string& bytes) {
  return QString::fromStdString(ToDisplayUtf8(bytes));
}

QString Translated(const QString& text) {
  return DisplayOf(CMultiLanguage::GetString(KeyOf(text)));
}

// Edit fields bound to a typed member hold user input, not keys.
bool KeepsItsText(const QWidget* child) {
  const char* className = child->metaObject()->className();
  return std::strcmp(className, "CEdit") == 0 || std::strcmp(className, "CIPAddressCtrl") == 0;
}

void TranslateChildText(QWidget* child) {
  if (auto* label = qobject_cast<QLabel*>(child)) {
    label->setText(Translated(label->text()));
  } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
    button->setText(Translated(button->text()));
  } else if (auto* edit = qobject_cast<QLineEdit*>(child)) {
    edit->setText(Translated(edit->text()));
  } else if (const QVariant text = child->property("text"); text.canConvert<QString>()) {
    child->setProperty("text", Translated(text.toString()));
  }
}

}  // namespace

void CMultiLanguage::TranslateWindow(QWidget* window) {
  if (!window) return;
  const bool fontSwitch = LanguageAsksForFont();
  if (fontSwitch) {
    // Widgets hold their own copy of a font, so replacing the shared one never
    // takes a font away from a window translated earlier.
    if (!m_pFont)
      m_pFont = new QFont(TranslationFont());
    else
      *m_pFont = TranslationFont();
    window->setFont(*m_pFont);
  } else if (m_pFont) {
    delete m_pFont;
    m_pFont = nullptr;
  }

  const QString caption = window->windowTitle();
  if (!caption.isEmpty()) window->setWindowTitle(Translated(caption));

  for (QObject* object : window->children()) {
    if (!object->isWidgetType()) continue;
    auto* child = static_cast<QWidget*>(object);
    if (child->isWindow()) continue;  // owned windows are not children
    if (m_pFont) child->setFont(*m_pFont);
    if (KeepsItsText(child)) continue;
    TranslateChildText(child);
  }
}
