/*
 * Supplies the line edit for a time cell and gives feedback while the user types. It marks a wrong
 * entry but does not block it.
 */
#include "shell/clip_time_delegate.h"

#include <QLineEdit>
#include <QPalette>

#include "core/clip_time.h"

CClipTimeDelegate::CClipTimeDelegate(QObject* parent) : QStyledItemDelegate(parent) {
  connect(this, &QAbstractItemDelegate::closeEditor, this, [this](QWidget* editor) {
    // A late close of an earlier editor must not clear the pointer to a newer one.
    if (editor == m_editor) m_editor = nullptr;
  });
}

bool CClipTimeDelegate::Acceptable(const QString& text) {
  return text.trimmed().isEmpty() || mirovex::core::ParseClipTime(text.toStdString());
}

QWidget* CClipTimeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("clipTimeEditor"));
  edit->setFrame(false);
  edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const QPalette normal = edit->palette();
  // The palette saved at creation brings the normal colour back once the text is acceptable again.
  // The "acceptable" property stays unset until the text first changes.
  connect(edit, &QLineEdit::textChanged, edit, [edit, normal](const QString& text) {
    QPalette palette = normal;
    if (!Acceptable(text)) palette.setColor(QPalette::Text, Qt::red);
    edit->setPalette(palette);
    edit->setProperty("acceptable", Acceptable(text));
  });
  m_editor = edit;
  return edit;
}
