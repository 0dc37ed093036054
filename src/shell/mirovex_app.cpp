#include "shell/mirovex_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "core/index/index_store.h"
#include "lang/data_paths.h"
#include "shell/command_line.h"
#include "shell/mirovex_dlg.h"
#include "shell/recording_list_model.h"

#ifndef MIROVEX_VERSION
#define MIROVEX_VERSION "unknown"
#endif

namespace {
constexpr std::size_t kKeptIndexBytes = std::size_t{64} << 20;
}  // namespace

QString ApplicationNameFromExecutable(const QString& executablePath) {
  // Only the last suffix is dropped: "app.v2.bin" gives "app.v2".
  return QFileInfo(executablePath).completeBaseName();
}

bool LoadQtTranslations(QTranslator& translator, int language) {
  const std::string name = mirovex::lang::LocaleNameOf(language);
  // Qt's texts are English already.
  if (name.empty() || name == "en") return false;
  return translator.load(QLocale(QString::fromStdString(name)), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

int CMirovexApp::InitInstance(int argc, char** argv) {
  if (const auto status = AnswerInfoOptions(argc, argv, stdout)) return *status;

  QApplication app(argc, argv);
  QApplication::setApplicationName(
      ApplicationNameFromExecutable(QApplication::applicationFilePath()));
  QApplication::setApplicationVersion(QStringLiteral(MIROVEX_VERSION));
  // Ties the window to its launcher entry (the Wayland app id, the taskbar icon).
  QGuiApplication::setDesktopFileName(QStringLiteral("io.mirovex.Mirovex"));

  for (const QString& option : UnknownOptions(QApplication::arguments()))
    std::fprintf(stderr, "mirovex: unknown option %s ignored\n", qPrintable(option));

  // File choosers and context menus speak the window's language.
  QTranslator qtTranslator;
  if (LoadQtTranslations(qtTranslator,
                         mirovex::lang::ChosenLanguage(mirovex::lang::DataSources::FromProcess())))
    QCoreApplication::installTranslator(&qtTranslator);

  // The one read of each recording the window lists: its facts, its preview and its
  // conversions all use the index made then. About 0.6 MB of index keep ten minutes of
  // video.
  mirovex::core::IndexStore indexes(kKeptIndexBytes);
  CMirovexDlg dlg(nullptr, &indexes);
  if (const QStringList recordings = RecordingArguments(QApplication::arguments());
      !recordings.isEmpty())
    dlg.AddStartPaths(recordings);

  // A diagnostic for the install checks: the texts the window would show, without it.
  if (std::getenv("MIROVEX_PRINT_TEXTS") != nullptr) {
    std::printf("title: %s\nqt: %s\nrecording: %s\nlist: %d\n", qPrintable(dlg.windowTitle()),
                qPrintable(QCoreApplication::translate("QPlatformTheme", "Cancel")),
                dlg.GetFieldText(IDC_VIDEO_PATH).c_str(), dlg.ListModel().RowCount());
    return 0;
  }
  dlg.exec();
  return 0;
}
