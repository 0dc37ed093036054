#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

// Edits a From or To cell of the list: a line edit whose text turns red while it is no
// time ParseClipTime takes, so a wrong entry shows before it is left.
class CClipTimeDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit CClipTimeDelegate(QObject* parent = nullptr);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;

  // The editor open now, if any.
  QWidget* OpenEditor() const { return m_editor; }

  // Empty (the whole recording) or a time.
  static bool Acceptable(const QString& text);

 private:
  mutable QPointer<QWidget> m_editor;
};
