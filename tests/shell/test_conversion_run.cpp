#include <QCheckBox>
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

namespace core = mirovex::core;

namespace {

QLineEdit* Edit(const CMirovexDlg& dlg, int id) {
  return qobject_cast<QLineEdit*>(dlg.Control(id));
}

QPushButton* Button(const CMirovexDlg& dlg, int id) {
  return qobject_cast<QPushButton*>(dlg.Control(id));
}

QString Status(const CMirovexDlg& dlg) {
  return qobject_cast<QLabel*>(dlg.Control(IDC_STATUS))->text();
}

// Answers each message box that shows up by clicking the button named by `choose`
// (an object name; empty: OK), and keeps the texts in order.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::function<QString(QMessageBox*)> choose = {})
      : m_choose(std::move(choose)) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  QStringList texts;
  std::vector<QMessageBox*> seen;

 private:
  void Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible() || box->property("answered").toBool()) continue;
      box->setProperty("answered", true);
      texts << box->text();
      const QString name = m_choose ? m_choose(box) : QString();
      QAbstractButton* button =
          name.isEmpty() ? box->button(QMessageBox::Ok) : box->findChild<QPushButton*>(name);
      if (button)
        button->click();
      else
        box->reject();
    }
  }
  std::function<QString(QMessageBox*)> m_choose;
  QTimer m_timer;
};

// A conversion that reports half of the pass and then waits until it is stopped or
// released; it finishes through the remaining phases unless stopped.
struct HeldConverter {
  std::atomic<bool> scanning{false};
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  std::string mp4;

  Converter Make() {
    return [this](const core::ConvertRequest& request, core::ConvertObserver* observer) {
      ++runs;
      observer->OnPhase(core::Phase::kScanning);
      observer->OnProgress(50, 100);
      scanning = true;
      while (!release && !(request.cancel && request.cancel->load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (request.cancel && request.cancel->load())
        return core::ConvertResult(std::unexpected(core::ConvertError{
            core::ErrorStage::kRecording, core::ErrorCause::kCancelled, {}, request.recording}));
      observer->OnProgress(100, 100);
      observer->OnPhase(core::Phase::kFinishingAudio);
      observer->OnPhase(core::Phase::kWritingIndex);
      return core::ConvertResult(core::ConvertSummary{mp4});
    };
  }
};

// A window with the English texts, a recording and an output folder that pass the
// checks, and `converter` in place of the core.
struct Setup {
  explicit Setup(HeldConverter& converter) {
    scratch.UseShippedLanguages("2");
    scratch.Write("rec/cam.h264", "x");
    QDir().mkpath(scratch.Path("out"));
    converter.mp4 = scratch.Path("out/2019-03-04-05-06-07.mp4").toStdString();
    dlg = std::make_unique<CMirovexDlg>();
    dlg->SetConverter(converter.Make());
    Edit(*dlg, IDC_VIDEO_PATH)->setText(scratch.Path("rec/cam.h264"));
    Edit(*dlg, IDC_OUT_PATH)->setText(scratch.Path("out"));
    dlg->show();
  }
  shelltest::ScratchDir scratch;
  std::unique_ptr<CMirovexDlg> dlg;
};

}  // namespace

class ConversionRunTest : public QObject {
  Q_OBJECT

 private slots:
  // Each phase on the status line, one bar over the pass with its percentage, and
  // the file's full path in the closing message; "Open folder" opens its folder.
  void phasesProgressAndResult() {
    HeldConverter converter;
    Setup setup(converter);
    CMirovexDlg& dlg = *setup.dlg;
    QList<QUrl> opened;
    dlg.SetFolderOpener([&opened](const QUrl& url) { opened << url; });
    QStringList statuses;
    QObject::connect(&dlg, &CMirovexDlg::statusChanged,
                     [&statuses](const QString& text) { statuses << text; });
    BoxAnswerer answerer([](QMessageBox*) { return QStringLiteral("openFolder"); });
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);

    QTest::mouseClick(Button(dlg, IDC_START), Qt::LeftButton);
    QTRY_VERIFY(converter.scanning.load());
    auto* bar = dlg.findChild<QProgressBar*>();
    QTRY_COMPARE(bar->value(), bar->maximum() / 2);
    QCOMPARE(dlg.findChild<QLabel*>("percent")->text(), QStringLiteral("50%"));
    converter.release = true;
    QVERIFY(finished.wait(10000));

    QCOMPARE(statuses,
             (QStringList{"", "Starting the conversion...", "Reading the recording...",
                          "Converting the audio...", "Writing the MP4 file...", "Ready."}));
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(dlg.findChild<QLabel*>("percent")->text(), QStringLiteral("100%"));
    QCOMPARE(answerer.texts,
             QStringList{"Conversion finished.\n" + QString::fromStdString(converter.mp4)});
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(setup.scratch.Path("out"))});
  }

  // While a conversion runs Start reads "Stop"; it asks once, and Stop stops the run.
  // Nothing else can start a second one or change the paths.
  void stopButton() {
    HeldConverter converter;
    Setup setup(converter);
    CMirovexDlg& dlg = *setup.dlg;
    std::vector<shelltest::ScriptedChooser::Call> chooserCalls;
    auto chooser = std::make_unique<shelltest::ScriptedChooser>();
    chooser->calls = &chooserCalls;
    chooser->answer = QStringLiteral("/chosen");
    dlg.SetPathChooser(std::move(chooser));
    BoxAnswerer answerer([](QMessageBox*) { return QStringLiteral("stop"); });
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);

    QTest::mouseClick(Button(dlg, IDC_START), Qt::LeftButton);
    QTRY_VERIFY(converter.scanning.load());
    QCOMPARE(Button(dlg, IDC_START)->text(), QStringLiteral("Stop"));
    QCOMPARE(Button(dlg, IDC_START)->toolTip(),
             QStringLiteral("Convert the recording, or every recording of the list not "
                            "converted yet (Ctrl+Return)"));
    QVERIFY(Button(dlg, IDC_START)->isEnabled());
    for (int id : {IDC_VIDEO_PATH, IDC_OUT_PATH, IDC_CHOOSE_VIDEO, IDC_CHOOSE_PATH})
      QVERIFY2(!dlg.Control(id)->isEnabled(), qPrintable(dlg.Control(id)->objectName()));
    dlg.OnBnClickedChooseVideo();
    dlg.OnBnClickedChoosePath();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(setup.scratch.Path("rec/cam.h264"))});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &drop);
    QVERIFY(chooserCalls.empty());

    QTest::mouseClick(Button(dlg, IDC_START), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(converter.runs.load(), 1);
    QCOMPARE(Status(dlg), QStringLiteral("The conversion was stopped."));
    QCOMPARE(answerer.texts, QStringList{"Stop the conversion?"});
    QCOMPARE(Button(dlg, IDC_START)->text(), QStringLiteral("Start"));
    for (int id : {IDC_VIDEO_PATH, IDC_OUT_PATH, IDC_START, IDC_CHOOSE_VIDEO, IDC_CHOOSE_PATH})
      QVERIFY(dlg.Control(id)->isEnabled());
    QVERIFY(dlg.isVisible());
  }

  // Esc and the close box ask first, with Stop as the default; "Continue" keeps the
  // conversion and the window, "Stop" stops it and then closes the window.
  // Esc and the close box during a run ask one question, whose safe answer keeps the
  // window and the run; closing stops the run first.
  void closeAsksOnce_data() {
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("answer");
    QTest::newRow("Esc, keep open") << true << "keepOpen";
    QTest::newRow("Esc, close") << true << "close";
    QTest::newRow("close box, keep open") << false << "keepOpen";
    QTest::newRow("close box, close") << false << "close";
  }
  void closeAsksOnce() {
    QFETCH(bool, escape);
    QFETCH(QString, answer);
    HeldConverter converter;
    Setup setup(converter);
    CMirovexDlg& dlg = *setup.dlg;
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    bool keepOpenIsDefault = false;
    BoxAnswerer answerer([&](QMessageBox* box) {
      keepOpenIsDefault = box->defaultButton() == box->findChild<QPushButton*>("keepOpen");
      return answer;
    });
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    QTest::mouseClick(Button(dlg, IDC_START), Qt::LeftButton);
    QTRY_VERIFY(converter.scanning.load());

    if (escape)
      QTest::keyClick(&dlg, Qt::Key_Escape);
    else
      dlg.close();
    QCOMPARE(
        answerer.texts,
        QStringList{"Close Mirovex? The conversion will be stopped. Recordings not converted: 1."});
    QVERIFY(keepOpenIsDefault);
    if (answer == "keepOpen") {
      QTest::qWait(50);
      QVERIFY(dlg.isVisible());
      QVERIFY(dlg.IsConverting());
      converter.release = true;
      QVERIFY(finished.wait(10000));
      QCOMPARE(Status(dlg), QStringLiteral("Ready."));
    } else {
      QVERIFY(finished.wait(10000));
      QTRY_VERIFY(!dlg.isVisible());
      QCOMPARE(Status(dlg), QStringLiteral("The conversion was stopped."));
    }
    QCOMPARE(converter.runs.load(), 1);
  }

  // A window torn down under a running conversion (the application quitting) stops
  // it and waits for the job, which ends without touching the window.
  void windowDestroyedUnderARunningJob() {
    HeldConverter converter;
    Setup setup(converter);
    BoxAnswerer answerer;
    setup.dlg->OnBnClickedStart();
    QTRY_VERIFY(converter.scanning.load());
    setup.dlg.reset();
    QCOMPARE(converter.runs.load(), 1);
    QVERIFY(answerer.texts.isEmpty());
  }

  // The Stop question goes away by itself when the run ends first; the window stays,
  // and nothing is stopped by a question no one answered.
  void stopQuestionClosesWhenTheRunEndsFirst() {
    HeldConverter converter;
    Setup setup(converter);
    CMirovexDlg& dlg = *setup.dlg;
    BoxAnswerer answerer;  // answers the closing box only
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    dlg.OnBnClickedStart();
    QTRY_VERIFY(converter.scanning.load());
    QPointer<QMessageBox> question;
    QTimer::singleShot(0, [&] {
      // The question is up: the run ends under it.
      question = dlg.findChild<QMessageBox*>("stopQuestion");
      converter.release = true;
    });
    dlg.OnBnClickedStart();
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QTRY_VERIFY(question.isNull() || !question->isVisible());
    QVERIFY(dlg.isVisible());
    QCOMPARE(converter.runs.load(), 1);
    QCOMPARE(Status(dlg), QStringLiteral("Ready."));
  }

  // The close question is the user's to answer: a run that ends under it leaves it
  // open, and the answer given then still counts.
  void closeQuestionOutlivesTheRun_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("keep open") << "keepOpen";
    QTest::newRow("close") << "close";
  }
  void closeQuestionOutlivesTheRun() {
    QFETCH(QString, answer);
    HeldConverter converter;
    Setup setup(converter);
    CMirovexDlg& dlg = *setup.dlg;
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    dlg.OnBnClickedStart();
    QTRY_VERIFY(converter.scanning.load());
    bool stillAsked = false;
    QTimer::singleShot(0, [&] {
      auto* question = dlg.findChild<QMessageBox*>("closeQuestion");
      QVERIFY(question);
      question->setProperty("answered", true);  // by this test, not the answerer
      converter.release = true;
      // The run ends with its own box (answered OK); the question stays.
      QTRY_COMPARE(finished.count(), 1);
      stillAsked = question->isVisible();
      question->findChild<QPushButton*>(answer)->click();
    });
    BoxAnswerer answerer;  // the success box
    dlg.close();
    QVERIFY(stillAsked);
    QCOMPARE(dlg.isVisible(), answer == "keepOpen");
    QCOMPARE(converter.runs.load(), 1);
  }

  // A one-recording run ends in a box with an icon and the program's name; a failure
  // stays on the status line.
  void closingBoxAndFailureOnTheStatusLine() {
    HeldConverter converter;
    Setup setup(converter);
    CMirovexDlg& dlg = *setup.dlg;
    shelltest::MessageBoxAnswerer answerer;
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    converter.release = true;
    dlg.OnBnClickedStart();
    QVERIFY(finished.wait(10000));
    QCOMPARE(answerer.Seen().size(), 1u);
    QCOMPARE(answerer.Seen()[0].caption, QStringLiteral("Mirovex"));
    QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Information);

    dlg.SetConverter([](const core::ConvertRequest& request, core::ConvertObserver*) {
      return core::ConvertResult(std::unexpected(core::ConvertError{
          core::ErrorStage::kRecording, core::ErrorCause::kNoUsableVideo, {}, request.recording}));
    });
    dlg.OnBnClickedStart();
    QVERIFY(finished.wait(10000));
    const QString failure = "The recording could not be read.\n" +
                            setup.scratch.Path("rec/cam.h264") + " holds no usable video.";
    QCOMPARE(answerer.Seen().size(), 2u);
    QCOMPARE(answerer.Seen()[1].text, failure);
    QCOMPARE(answerer.Seen()[1].icon, QMessageBox::Critical);
    QCOMPARE(Status(dlg), failure);
  }

  // "Name after the recording" is remembered and names the MP4 cam.mp4.
  void nameAfterTheRecording() {
    HeldConverter converter;
    std::string output;
    {
      Setup setup(converter);
      CMirovexDlg& dlg = *setup.dlg;
      converter.release = true;
      dlg.SetConverter([&](const core::ConvertRequest& request, core::ConvertObserver* observer) {
        output = request.output;
        return converter.Make()(request, observer);
      });
      qobject_cast<QCheckBox*>(dlg.Control(IDC_NAME_AFTER_RECORDING))->setChecked(true);
      shelltest::MessageBoxAnswerer answerer;
      QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
      QVERIFY(QTest::qWaitForWindowActive(&dlg));
      // Ctrl+Return starts, from a field too (where Return alone closes the window).
      QTest::keyClick(dlg.Control(IDC_OUT_PATH), Qt::Key_Return, Qt::ControlModifier);
      QVERIFY(finished.wait(10000));
      QCOMPARE(QString::fromStdString(output), setup.scratch.Path("out/cam.mp4"));
      dlg.close();
      CMirovexDlg again;
      QVERIFY(qobject_cast<QCheckBox*>(again.Control(IDC_NAME_AFTER_RECORDING))->isChecked());
    }
  }

  // A missing output folder is offered to be made before any work: made, the run goes
  // on; declined, nothing starts and nothing is made.
  void missingOutputFolderIsOffered_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("create") << "makeFolder";
    QTest::newRow("cancel") << "";
  }
  void missingOutputFolderIsOffered() {
    QFETCH(QString, answer);
    HeldConverter converter;
    converter.release = true;
    Setup setup(converter);
    BoxAnswerer answerer([&](QMessageBox* box) {
      return box->objectName() == "makeFolderQuestion" ? answer : QString();
    });
    QSignalSpy finished(setup.dlg.get(), &CMirovexDlg::conversionFinished);
    const QString gone = setup.scratch.Path("gone/deeper");
    Edit(*setup.dlg, IDC_OUT_PATH)->setText(gone);
    setup.dlg->OnBnClickedStart();
    QCOMPARE(answerer.texts.value(0), "The output folder " + gone + " does not exist. Create it?");
    if (answer.isEmpty()) {
      QVERIFY(!setup.dlg->IsConverting());
      QCOMPARE(converter.runs.load(), 0);
      QVERIFY(!QFileInfo::exists(gone));
    } else {
      QVERIFY(finished.wait(10000));
      QCOMPARE(converter.runs.load(), 1);
      QVERIFY(QFileInfo(gone).isDir());
    }
  }

  // A run that cannot start for an empty field is refused before the folder is offered:
  // no folder is made for it, and the box shows the window as it was, idle.
  void emptyFieldIsRefusedBeforeTheFolderIsOffered_data() {
    QTest::addColumn<bool>("recordingEmpty");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("no recording") << true << "Please choose a recording first.";
    QTest::newRow("no folder") << false << "Please choose an output folder first.";
  }
  void emptyFieldIsRefusedBeforeTheFolderIsOffered() {
    QFETCH(bool, recordingEmpty);
    QFETCH(QString, refusal);
    HeldConverter converter;
    Setup setup(converter);
    const QString gone = setup.scratch.Path("gone");
    if (recordingEmpty) {
      Edit(*setup.dlg, IDC_VIDEO_PATH)->setText("   ");
      Edit(*setup.dlg, IDC_OUT_PATH)->setText(gone);
    } else {
      Edit(*setup.dlg, IDC_OUT_PATH)->setText(" ");
    }
    shelltest::MessageBoxAnswerer answerer;
    setup.dlg->OnBnClickedStart();
    QTRY_COMPARE(answerer.Seen().size(), std::size_t{1});
    QCOMPARE(answerer.Seen()[0].text, refusal);
    QVERIFY(answerer.Seen()[0].fieldsEnabled);
    QCOMPARE(answerer.Seen()[0].startText, QStringLiteral("Start"));
    QVERIFY(!setup.dlg->IsConverting());
    QCOMPARE(converter.runs.load(), 0);
    QVERIFY(!QFileInfo::exists(gone));
    QCOMPARE(qobject_cast<QLabel*>(setup.dlg->Control(IDC_STATUS))->text(), refusal);
  }

  // A folder that cannot be made is told, and nothing starts.
  void outputFolderThatCannotBeMade() {
    HeldConverter converter;
    Setup setup(converter);
    setup.scratch.Write("file", "x");
    BoxAnswerer answerer([](QMessageBox* box) {
      return box->objectName() == "makeFolderQuestion" ? QStringLiteral("makeFolder") : QString();
    });
    const QString impossible = setup.scratch.Path("file/out");
    Edit(*setup.dlg, IDC_OUT_PATH)->setText(impossible);
    setup.dlg->OnBnClickedStart();
    QTRY_COMPARE(answerer.texts.size(), 2);
    QCOMPARE(answerer.texts[1], "The output folder " + impossible + " could not be created.");
    QVERIFY(!setup.dlg->IsConverting());
    QCOMPARE(converter.runs.load(), 0);
  }
};

QTEST_MAIN(ConversionRunTest)
#include "test_conversion_run.moc"
