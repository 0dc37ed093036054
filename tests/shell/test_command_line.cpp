/*
 * Checks the command line without starting the program: what the information options print, which
 * arguments become recordings, and how a path and Qt's own translations reach the interface. Qt
 * Test runs a slot once for each row of the table its _data twin fills, and QFETCH reads the
 * columns by name. Answer() stands in for main(): it builds an argument vector, lets
 * AnswerInfoOptions() write to a temporary file and hands back the status with the text.
 */
#include <QDir>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/mirovex_app.h"
#include "shell/mirovex_dlg.h"

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// A status of nullopt means that the arguments held no question and the window should open; 0 is
// the exit code after an answer.
struct InfoAnswer {
  std::optional<int> status;
  QString printed;
};

InfoAnswer Answer(const QStringList& args) {
  // The program name fills argv[0], so the tested arguments start at index 1.
  std::vector<std::string> storage{"mirovex"};
  for (const QString& arg : args) storage.push_back(arg.toStdString());
  std::vector<const char*> argv;
  // The pointers are taken only once storage is complete: a later push_back could move the strings
  // and leave them dangling.
  for (const std::string& arg : storage) argv.push_back(arg.c_str());
  // argv ends in a null pointer that argc leaves out: for --help, argc is 2 and the vector holds
  // three entries.
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  InfoAnswer answer;
  answer.status = AnswerInfoOptions(static_cast<int>(storage.size()), argv.data(), out);
  // A stream that was written to must be repositioned before it is read, and the text starts at
  // the beginning.
  std::rewind(out);
  char buffer[4096];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer, out);
  std::fclose(out);
  answer.printed = QString::fromUtf8(buffer, static_cast<qsizetype>(n));
  return answer;
}

}  // namespace

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void infoOptions_data() {
    QTest::addColumn<QStringList>("args");
    // What is printed, as a whole; empty: nothing, the window opens.
    QTest::addColumn<QString>("printed");
    // The anchors tie the pattern to the whole output, so text printed before the usage line fails
    // the row.
    const QString help = QStringLiteral("^Usage: mirovex \\[OPTION\\]\\.\\.\\. .*\n$");
    const QString version = QStringLiteral("^mirovex \\d+\\.\\d+\\.\\d+\n$");

    QTest::newRow("help") << QStringList{"--help"} << help;
    QTest::newRow("-h after a path") << QStringList{"a.h264", "-h"} << help;
    QTest::newRow("version") << QStringList{"--version"} << version;
    QTest::newRow("version before help") << QStringList{"--version", "--help"} << version;
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("paths only") << QStringList{"a.h264", "b.h265"} << QString();
    QTest::newRow("qt option") << QStringList{"-platform", "offscreen"} << QString();
    QTest::newRow("after --: a file") << QStringList{"--", "--help"} << QString();
  }
  void infoOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, printed);
    const InfoAnswer answer = Answer(args);
    // An empty pattern would match any text, so silence is compared exactly.
    if (printed.isEmpty()) {
      QCOMPARE(answer.status, std::nullopt);
      QCOMPARE(answer.printed, QString());
    } else {
      QCOMPARE(answer.status, std::optional<int>(0));
      const QRegularExpression pattern(printed, QRegularExpression::DotMatchesEverythingOption);
      QVERIFY2(pattern.match(answer.printed).hasMatch(), qPrintable(answer.printed));
    }
  }

  void recordingArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("unknown");
    const QString cwd = QDir::currentPath();

    QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("absolute paths in order")
        << QStringList{"/rec/b.h265", "/rec/a.h264"} << QStringList{"/rec/b.h265", "/rec/a.h264"}
        << QStringList{};
    QTest::newRow("relative to the working folder")
        << QStringList{"sub/../cam 01.h264"} << QStringList{cwd + "/cam 01.h264"} << QStringList{};
    // In a URL %23 is an escaped hash and is decoded; the next row shows that a plain path keeps
    // its hash and is not cut there.
    QTest::newRow("file URL") << QStringList{"file:///rec/cam%2301.h264"}
                              << QStringList{"/rec/cam#01.h264"} << QStringList{};
    QTest::newRow("hash in a plain path")
        << QStringList{"/rec/cam#01.h264"} << QStringList{"/rec/cam#01.h264"} << QStringList{};
    QTest::newRow("unknown option skipped")
        << QStringList{"--frobnicate", "/rec/a.h264"} << QStringList{"/rec/a.h264"}
        << QStringList{"--frobnicate"};
    QTest::newRow("after --, dashes are names")
        << QStringList{"-x", "--", "-odd.h264"} << QStringList{cwd + "/-odd.h264"}
        << QStringList{"-x"};
    // An empty argument is neither a recording nor an unknown option; resolved like a relative
    // path it would name the working folder.
    QTest::newRow("empty argument") << QStringList{""} << QStringList{} << QStringList{};
  }
  void recordingArguments() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, unknown);
    // The first argument is the program itself. Both functions have to skip it, or this absolute
    // path would count as a recording.
    args.prepend(QStringLiteral("/usr/bin/mirovex"));
    QCOMPARE(RecordingArguments(args), expected);
    QCOMPARE(UnknownOptions(args), unknown);
  }

  void setRecordingPathFillsTheField() {
    CMirovexDlg dlg;
    dlg.SetRecordingPath(QStringLiteral("/rec/Запись 01.h264"));
    QCOMPARE(QString::fromStdString(dlg.GetFieldText(IDC_VIDEO_PATH)),
             QStringLiteral("/rec/Запись 01.h264"));
  }

  // Needs Debian's qt6-translations-l10n, which scripts/bootstrap installs.
  void qtTranslationsFollowTheLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("Russian") << 0 << true << QStringLiteral("Отмена");
    QTest::newRow("Simplified Chinese") << 1 << true << QStringLiteral("取消");
    QTest::newRow("English") << 2 << false << QStringLiteral("Cancel");
    QTest::newRow("no language") << 3 << false << QStringLiteral("Cancel");
  }
  void qtTranslationsFollowTheLanguage() {
    QFETCH(int, language);
    QFETCH(bool, loaded);
    QFETCH(QString, cancel);
    QTranslator translator;
    QCOMPARE(LoadQtTranslations(translator, language), loaded);
    QCoreApplication::installTranslator(&translator);
    // Qt looks up its standard button texts in this context. Without a loaded translation the
    // lookup returns the source text, "Cancel".
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    QCoreApplication::removeTranslator(&translator);
  }
};

QTEST_MAIN(CommandLineTest)
#include "test_command_line.moc"
