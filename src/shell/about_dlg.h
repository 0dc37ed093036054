#pragma once

#include <QDialog>

inline constexpr int IDD_ABOUTBOX = 100;

// The About box: the application icon, the name and version, the copyright line and
// OK. Shown as designed, without translation.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
