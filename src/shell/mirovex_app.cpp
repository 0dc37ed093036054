#include "shell/mirovex_app.h"

#include <QApplication>
#include <QFileInfo>

#include "shell/mirovex_dlg.h"

QString ApplicationNameFromExecutable(const QString& executablePath) {
  return QFileInfo(executablePath).completeBaseName();
}

int CMirovexApp::InitInstance(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(
      ApplicationNameFromExecutable(QApplication::applicationFilePath()));
  CMirovexDlg dlg(nullptr);
  dlg.exec();
  return 0;
}
