/*
 * Converts between the byte strings of the language table and the core and the QStrings of the
 * widgets, and fills values into translated texts. Text is the base of the lookups, and the other
 * text helpers build on it.
 */
#include "shell/mirovex_dlg_shared.h"

#include <QFileInfo>
#include <QWidget>
#include <algorithm>

#include "lang/display_text.h"
#include "lang/multi_language.h"
#include "shell/mirovex_dlg.h"
#include "shell/recording_list_model.h"

void SetControlId(QWidget* control, int id, const char* name) {
  control->setProperty("id", id);
  if (name) control->setObjectName(QString::fromLatin1(name));
}

QString Text(const char* key) {
  return DisplayText(CMultiLanguage::GetString(key));
}

QString TextWithPath(const char* key, const QString& path) {
  QString text = Text(key);
  // Only the first "%s" is replaced. A translation lacking it gets ": " and the path appended, so
  // the path is shown either way.
  if (text.contains(QStringLiteral("%s")))
    text.replace(text.indexOf(QStringLiteral("%s")), 2, path);
  else
    text += QStringLiteral(": ") + path;
  return text;
}

QString TextWith(const char* key, const QStringList& values) {
  QString text = Text(key);
  // Placeholders count from 1 and the list from 0: "%1 of %2" with {"3", "7"} becomes "3 of 7".
  for (int i = 0; i < values.size(); ++i)
    text.replace(QStringLiteral("%") + QString::number(i + 1), values[i]);
  return text;
}

QString NotRecordingsText(const QStringList& others) {
  if (others.isEmpty()) return {};
  if (others.size() == 1) return TextWithPath("Translate.DropNotRecording", others.front());
  QStringList names;
  // Five files give three names, an ellipsis and the count 5.
  for (const QString& other : others.mid(0, 3)) names << QFileInfo(other).fileName();
  if (others.size() > 3) names << QStringLiteral("…");
  return TextWith("Translate.NotRecordings",
                  {QString::number(others.size()), names.join(QStringLiteral(", "))});
}

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString DisplayText(const std::string& bytes) {
  return QString::fromStdString(ToDisplayUtf8(bytes));
}

QString DurationText(qint64 milliseconds) {
  // Negative times count as zero, and LengthText takes seconds: 1500 ms is passed as 1.5.
  return CRecordingListModel::LengthText(static_cast<double>(std::max<qint64>(milliseconds, 0)) /
                                         1000.0);
}
