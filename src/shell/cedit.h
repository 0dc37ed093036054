#pragma once

#include <QLineEdit>

// An edit field bound to a typed member of its dialog. The window translation
// recognises it by its class name and leaves the text the user typed alone.
class CEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
};
