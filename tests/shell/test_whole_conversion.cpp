// Whole conversions through the window with the real conversion core.
#include <unistd.h>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "shell/mirovex_dlg.h"
#include "shell_test_support.h"
#include "support/scratch_dir.h"
#include "support/test_files.h"

namespace core = mirovex::core;

namespace {

// The cast gives null when the control under that id is no line edit, and callers use the result
// unchecked, so pass only ids of text fields.
QLineEdit* Edit(const CMirovexDlg& dlg, int id) {
  return qobject_cast<QLineEdit*>(dlg.Control(id));
}

QString Fixture(const QString& name) {
  return QString::fromStdString(mirovex::testing::FixturePath(name.toStdString()));
}

// Every entry of `folder`, hidden ones too.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

// Clicks Start and waits until the conversion has ended, noting every status.
QStringList RunThroughWindow(CMirovexDlg& dlg) {
  QStringList statuses;
  QObject::connect(&dlg, &CMirovexDlg::statusChanged,
                   [&statuses](const QString& text) { statuses << text; });
  // The spy has to be in place before Start is clicked, or an early end of the run would go
  // unnoticed.
  QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
  dlg.OnBnClickedStart();
  // On a timeout the marker joins the list, so a comparison with the expected statuses fails and
  // shows how far the run came.
  if (!finished.wait(120000)) statuses << QStringLiteral("(did not finish)");
  return statuses;
}

// The text a window in this language should show. The key needs a dot: what follows it is the
// fallback, so "Translate.TranslateOver" gives "TranslateOver" when there is no language file or
// it lacks the key.
QString Text(const QString& languageFile, const char* key) {
  const QString fallback = QString::fromLatin1(std::strchr(key, '.') + 1);
  if (languageFile.isEmpty()) return fallback;
  const QString text = shelltest::ShippedText(languageFile, QString::fromLatin1(key));
  return text.isEmpty() ? fallback : text;
}

}  // namespace

// Each test builds its own scratch folder and window, drives the window's fields and Start button,
// then judges the run by statuses, message boxes and the files left behind.
class WholeConversionTest : public QObject {
  Q_OBJECT

 private slots:
  void wholeConversion_data() {
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QString>("languageFile");
    QTest::addColumn<QString>("recording");
    QTest::newRow("H.264, English") << QByteArray("2") << "English.lang"
                                    << "cam25/recording.h264";
    QTest::newRow("H.265, Russian") << QByteArray("0") << "Russian.lang"
                                    << "cam15/recording.h265";
    // Without a language file the expected texts are the bare key names.
    QTest::newRow("H.264, no language") << QByteArray("3") << QString() << "cam25/recording.h264";
  }
  void wholeConversion() {
    QFETCH(QByteArray, option);
    QFETCH(QString, languageFile);
    QFETCH(QString, recording);
    shelltest::ScratchDir scratch;
    scratch.UseShippedLanguages(option);
    QDir().mkpath(scratch.Path("out folder"));
    CMirovexDlg dlg;
    dlg.show();
    // The blanks before this path and after the next one are deliberate: the run must succeed
    // despite them.
    Edit(dlg, IDC_VIDEO_PATH)->setText("  " + Fixture(recording));
    Edit(dlg, IDC_OUT_PATH)->setText(scratch.Path("out folder") + " ");
    shelltest::MessageBoxAnswerer answerer;
    // Taken once the output folder exists and before Start, so any difference afterwards comes
    // from the run. Only the top level is listed, so the MP4 inside the output folder does not
    // count.
    const QStringList before = Entries(scratch.Path());

    const QStringList statuses = RunThroughWindow(dlg);

    const QString t = languageFile;
    // Compares the whole sequence, so a missing, repeated or reordered status fails too. The first
    // one is empty.
    QCOMPARE(statuses,
             (QStringList{QString(), Text(t, "Translate.StartTranslate"),
                          Text(t, "Translate.TranslateData"), Text(t, "Translate.TranslateAudio"),
                          Text(t, "Translate.CreateVideo"), Text(t, "Translate.TranslateOver")}));
    const QStringList outputs = Entries(scratch.Path("out folder"));
    // Also guards the front() calls below, as a failed comparison leaves the test.
    QCOMPARE(outputs.size(), 1);
    QVERIFY(outputs.front().endsWith(QStringLiteral(".mp4")));
    const QString mp4 = scratch.Path("out folder/") + outputs.front();
    QVERIFY(QFileInfo(mp4).size() > 1000);
    QCOMPARE(answerer.Texts(), QStringList{Text(t, "Translate.TranslateSuccess") + "\n" + mp4});
    // Told over the idle window: its fields open and Start reading Start again.
    QVERIFY(answerer.Seen().front().fieldsEnabled);
    QCOMPARE(answerer.Seen().front().startText, Text(t, "Translate.Start"));
    // Nothing in the working folder.
    QCOMPARE(Entries(scratch.Path()), before);
  }

  // Stopped part way through the pass: the stopped status and no file at all.
  void stopMidRunLeavesNoFile() {
    shelltest::ScratchDir scratch;
    scratch.UseShippedLanguages("2");
    QDir().mkpath(scratch.Path("out"));
    // Declared ahead of the window so that it outlives the converter, which keeps a reference to
    // it.
    std::atomic<bool> scanning{false};
    CMirovexDlg dlg;
    // The real conversion, held at its first progress report until Stop is pressed.
    dlg.SetConverter(
        [&scanning](const core::ConvertRequest& request, core::ConvertObserver* observer) {
          struct Holding : core::ConvertObserver {
            core::ConvertObserver* inner;
            const core::ConvertRequest* request;
            std::atomic<bool>* scanning;
            void OnPhase(core::Phase phase) override { inner->OnPhase(phase); }
            void OnProgress(std::uint64_t done, std::uint64_t total) override {
              inner->OnProgress(done, total);
              *scanning = true;
              // Sleeps a millisecond at a time, up to 5000 times, so a Stop that never arrives
              // fails the test instead of hanging it. Once cancel is set, later reports pass
              // straight through.
              for (int i = 0; i < 5000 && !request->cancel->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
          } holding;
          holding.inner = observer;
          holding.request = &request;
          holding.scanning = &scanning;
          return core::ConvertRecording(request, &holding);
        });
    dlg.show();
    Edit(dlg, IDC_VIDEO_PATH)->setText(Fixture("cam25/recording.h264"));
    Edit(dlg, IDC_OUT_PATH)->setText(scratch.Path("out"));
    shelltest::MessageBoxAnswerer answerer;
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    dlg.OnBnClickedStart();
    // Keeps events running until the conversion is known to be inside its pass; a click before
    // that would not test a stop part way.
    QTRY_VERIFY_WITH_TIMEOUT(scanning.load(), 10000);
    dlg.OnBnClickedStart();  // Stop, and the answerer says Stop
    // The run may already have ended while the click was being handled, and wait() only notices a
    // signal emitted after it is called.
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QCOMPARE(qobject_cast<QLabel*>(dlg.Control(IDC_STATUS))->text(),
             QStringLiteral("The conversion was stopped."));
    QCOMPARE(answerer.Texts(), QStringList{"Stop the conversion?"});
    // Hidden entries are listed as well, so a leftover temporary file would fail this.
    QCOMPARE(Entries(scratch.Path("out")), QStringList());
  }

  // A window started in a folder it cannot write converts all the same: nothing goes
  // through the working folder.
  void unwritableWorkingFolderStillConverts() {
    shelltest::ScratchDir scratch;
    scratch.UseShippedLanguages("2");
    // Has to come before the lock, since no folder can be created in an unwritable one.
    QDir().mkpath(scratch.Path("out"));
    // Declared after the scratch folder, so it is destroyed first even when the test returns
    // early; the optional lets it be ended sooner.
    std::optional<mirovex::testing::UnwritableFolder> locked(std::in_place,
                                                             scratch.Path().toStdString());
    if (!locked->ok()) QSKIP("the working folder cannot be made unwritable here");
    CMirovexDlg dlg;
    dlg.show();
    Edit(dlg, IDC_VIDEO_PATH)->setText(Fixture("cam25/recording.h264"));
    Edit(dlg, IDC_OUT_PATH)->setText(scratch.Path("out"));
    shelltest::MessageBoxAnswerer answerer;
    RunThroughWindow(dlg);
    locked.reset();
    // The returned statuses are ignored here: a run that fails or hangs shows up in the number or
    // text of the messages.
    QCOMPARE(answerer.Texts().size(), 1);
    QVERIFY2(answerer.Texts().front().startsWith("Conversion finished.\n"),
             qPrintable(answerer.Texts().front()));
    QCOMPARE(Entries(scratch.Path("out")).size(), 1);
  }
};

// Supplies main() with the application object that widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WholeConversionTest)
#include "test_whole_conversion.moc"
