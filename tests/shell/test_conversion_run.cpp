#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "shell/mirovex_dlg.h"
#include "shell_test_support.h"

namespace {

QLineEdit* Edit(const CMirovexDlg& dlg, int id) {
  return qobject_cast<QLineEdit*>(dlg.Control(id));
}

QPushButton* Button(const CMirovexDlg& dlg, int id) {
  return qobject_cast<QPushButton*>(dlg.Control(id));
}

// Clicks Start and waits until the conversion has ended, noting every status.
QStringList RunThroughWindow(CMirovexDlg& dlg) {
  QStringList statuses;
  QObject::connect(&dlg, &CMirovexDlg::statusChanged,
                   [&statuses](const QString& text) { statuses << text; });
  QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
  QTest::mouseClick(Button(dlg, IDC_START), Qt::LeftButton);
  if (!finished.wait(120000)) statuses << QStringLiteral("(did not finish)");
  return statuses;
}

// The status and message texts of a language, as the shipped file spells them.
QString Text(const QString& languageFile, const char* key) {
  const QString fallback = QString::fromLatin1(std::strchr(key, '.') + 1);
  if (languageFile.isEmpty()) return fallback;
  const QString text = shelltest::ShippedText(languageFile, QString::fromLatin1(key));
  return text.isEmpty() ? fallback : text;
}

}  // namespace

class ConversionRunTest : public QObject {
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
    QTest::newRow("H.264, Simplified Chinese") << QByteArray("1") << "SimpChinese.lang"
                                               << "cam25/recording.h264";
    QTest::newRow("H.264, no language") << QByteArray("3") << QString() << "cam25/recording.h264";
  }
  void wholeConversion() {
    QFETCH(QByteArray, option);
    QFETCH(QString, languageFile);
    QFETCH(QString, recording);
    shelltest::ScratchDir scratch;
    scratch.UseShippedLanguages(option);
    QDir().mkpath(scratch.Path("out folder"));

    QDir().mkpath(scratch.Path("program"));
    CMirovexDlg dlg;
    JobEnvironment environment;
    environment.programFolder = [&] { return scratch.Path("program").toStdString(); };
    dlg.SetJobEnvironment(environment);
    dlg.show();
    // Blanks around the paths are the job's to trim.
    Edit(dlg, IDC_VIDEO_PATH)->setText("  " + QStringLiteral(MIROVEX_FIXTURE_DIR "/") + recording);
    Edit(dlg, IDC_OUT_PATH)->setText(scratch.Path("out folder") + " ");
    shelltest::MessageBoxAnswerer answerer;

    const QStringList statuses = RunThroughWindow(dlg);

    const QString t = languageFile;
    QCOMPARE(statuses,
             (QStringList{QString(), Text(t, "Translate.StartTranslate"),
                          Text(t, "Translate.TranslateData"), Text(t, "Translate.TranslateAudio"),
                          Text(t, "Translate.CreateVideo"), Text(t, "Translate.TranslateOver")}));
    QCOMPARE(answerer.Texts(), QStringList{Text(t, "Translate.TranslateSuccess")});
    QCOMPARE(answerer.Seen().front().caption, QCoreApplication::applicationName());

    const QFileInfoList outputs = QDir(scratch.Path("out folder")).entryInfoList(QDir::Files);
    QCOMPARE(outputs.size(), 1);
    QVERIFY(outputs.front().fileName().endsWith(QStringLiteral(".mp4")));
    QVERIFY(outputs.front().size() > 1000);
    // The intermediates in the working directory are gone.
    QCOMPARE(QDir(scratch.Path()).entryList({"temp*"}, QDir::Files), QStringList());
    QCOMPARE(QDir(scratch.Path("program")).entryList(QDir::Files), QStringList());
    QVERIFY(Button(dlg, IDC_START)->isEnabled());
    QVERIFY(Edit(dlg, IDC_VIDEO_PATH)->isEnabled());
    QCOMPARE(qobject_cast<QLabel*>(dlg.Control(IDC_STATUS))->text(),
             Text(t, "Translate.TranslateOver"));
  }

  void emptyFieldsAreRefused() {
    shelltest::ScratchDir scratch;
    scratch.UseShippedLanguages("2");
    CMirovexDlg dlg;
    dlg.show();
    Edit(dlg, IDC_VIDEO_PATH)->setText("   ");
    shelltest::MessageBoxAnswerer answerer;
    const QStringList statuses = RunThroughWindow(dlg);
    QCOMPARE(statuses, (QStringList{QString(), Text("English.lang", "Translate.TranslateOver")}));
    QCOMPARE(answerer.Texts(), QStringList{Text("English.lang", "Translate.NoVideoFile")});
  }

  // While a conversion runs nothing can start a second one, feed it new paths or
  // close the window; the status line and the progress bar keep moving.
  void controlsAreDisabledDuringARun() {
    shelltest::ScratchDir scratch;
    scratch.UseShippedLanguages("2");
    std::atomic<bool> release{false};
    std::atomic<bool> splitting{false};
    std::atomic<int> splits{0};
    std::atomic<int> muxes{0};
    JobStages stages;
    stages.split = [&](const std::string&, const std::string&, const std::string&, int* nVideoFps,
                       const ProgressFn& progress) {
      ++splits;
      *nVideoFps = 25;
      if (progress) progress(50, 100);
      splitting = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return 0;
    };
    stages.encode = [](const std::string&, const std::string&, const ProgressFn&) { return 1; };
    stages.mux = [&](const std::string&, const std::string&, const std::string&, int*,
                     const ProgressFn&) {
      ++muxes;
      return 1;
    };

    CMirovexDlg dlg;
    dlg.SetJobStages(stages);
    std::vector<shelltest::ScriptedChooser::Call> chooserCalls;
    auto chooser = std::make_unique<shelltest::ScriptedChooser>();
    chooser->calls = &chooserCalls;
    chooser->answer = QStringLiteral("/chosen");
    dlg.SetPathChooser(std::move(chooser));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    Edit(dlg, IDC_VIDEO_PATH)->setText("/rec/cam.h264");
    Edit(dlg, IDC_OUT_PATH)->setText(scratch.Path());
    shelltest::MessageBoxAnswerer answerer;
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);

    QTest::mouseClick(Button(dlg, IDC_START), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(splitting.load(), 10000);
    QTRY_COMPARE(qobject_cast<QLabel*>(dlg.Control(IDC_STATUS))->text(),
                 Text("English.lang", "Translate.TranslateData"));
    QTRY_COMPARE(dlg.findChild<QProgressBar*>()->value(),
                 dlg.findChild<QProgressBar*>()->maximum() / 2);

    QVERIFY(dlg.IsConverting());
    for (int id : {IDC_VIDEO_PATH, IDC_OUT_PATH, IDC_START, IDC_CHOOSE_VIDEO, IDC_CHOOSE_PATH})
      QVERIFY2(!dlg.Control(id)->isEnabled(), qPrintable(dlg.Control(id)->objectName()));
    dlg.OnBnClickedStart();
    dlg.OnBnClickedChooseVideo();
    dlg.OnBnClickedChoosePath();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/rec/other.h264")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &drop);
    QVERIFY(!dlg.close());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    dlg.accept();
    QVERIFY(dlg.isVisible());
    QCOMPARE(Edit(dlg, IDC_VIDEO_PATH)->text(), QStringLiteral("/rec/cam.h264"));
    QVERIFY(chooserCalls.empty());

    release = true;
    QVERIFY(finished.wait(10000));
    QCOMPARE(splits.load(), 1);
    QCOMPARE(muxes.load(), 1);
    QCOMPARE(answerer.Texts(), QStringList{Text("English.lang", "Translate.TranslateSuccess")});
    QVERIFY(!dlg.IsConverting());
    for (int id : {IDC_VIDEO_PATH, IDC_OUT_PATH, IDC_START, IDC_CHOOSE_VIDEO, IDC_CHOOSE_PATH})
      QVERIFY(dlg.Control(id)->isEnabled());
    // Closing works again once the run is over.
    QVERIFY(dlg.close());
  }

  // A window torn down under a running job (the application quitting) waits for the
  // job, which goes on without touching the window.
  void windowDestroyedUnderARunningJob() {
    shelltest::ScratchDir scratch;
    std::atomic<bool> release{false};
    std::atomic<bool> splitting{false};
    std::atomic<int> muxes{0};
    JobStages stages;
    stages.split = [&](const std::string&, const std::string&, const std::string&, int*,
                       const ProgressFn& progress) {
      splitting = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (progress) progress(1, 2);
      return 0;
    };
    stages.encode = [](const std::string&, const std::string&, const ProgressFn&) { return 1; };
    stages.mux = [&](const std::string&, const std::string&, const std::string&, int*,
                     const ProgressFn&) {
      ++muxes;
      return 1;
    };
    auto dlg = std::make_unique<CMirovexDlg>();
    dlg->SetJobStages(stages);
    dlg->show();
    Edit(*dlg, IDC_VIDEO_PATH)->setText("/rec/cam.h264");
    Edit(*dlg, IDC_OUT_PATH)->setText(scratch.Path());
    shelltest::MessageBoxAnswerer answerer;
    dlg->OnBnClickedStart();
    QTRY_VERIFY_WITH_TIMEOUT(splitting.load(), 10000);

    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      release = true;
    });
    dlg.reset();
    releaser.join();
    QCOMPARE(muxes.load(), 1);
    QVERIFY(answerer.Seen().empty());
  }

  // The audio and muxing members hand over to the pipeline's stages.
  void stageMembersReachThePipeline() {
    shelltest::ScratchDir scratch;
    QCOMPARE(CMirovexDlg::EncodeAacFile(
                 QStringLiteral(MIROVEX_FIXTURE_DIR "/cam25/audio.alaw").toStdString(),
                 scratch.Path("a.acc").toStdString()),
             1);
    QVERIFY(QFileInfo(scratch.Path("a.acc")).size() > 0);
    int fps = 25;
    QCOMPARE(CMirovexDlg::MuxMp4(
                 QStringLiteral(MIROVEX_FIXTURE_DIR "/cam25/video.h264").toStdString(),
                 scratch.Path("a.acc").toStdString(), scratch.Path().toStdString(), &fps),
             1);
    QCOMPARE(QDir(scratch.Path()).entryList({"*.mp4"}, QDir::Files).size(), 1);
  }
};

QTEST_MAIN(ConversionRunTest)
#include "test_conversion_run.moc"
