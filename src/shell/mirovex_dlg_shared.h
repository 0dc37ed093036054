#pragma once

// What the main window's source files share: the lookup of its words, paths as UTF-8,
// and the settings of the controls that both the window and its run touch.

#include <QAbstractItemView>
#include <QString>
#include <QStringList>
#include <string>

// The progress bar's range.
inline constexpr int kProgressSteps = 1000;
// Only From and To are editable: by a double-click, F2 or a click on the selected row.
inline constexpr QAbstractItemView::EditTriggers kListEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
    QAbstractItemView::SelectedClicked;

class QWidget;

// Gives a control its template id (the "id" property Control() finds it by) and, when
// named, its object name.
void SetControlId(QWidget* control, int id, const char* name);

QString Text(const char* key);

// The text of `key` with its "%s" replaced by `path`.
QString TextWithPath(const char* key, const QString& path);

// The text of `key` with %1, %2, ... replaced in order.
QString TextWith(const char* key, const QStringList& values);

// The files left out, named: one in full, several by name, the first few only.
QString NotRecordingsText(const QStringList& others);

std::string Utf8(const QString& text);
