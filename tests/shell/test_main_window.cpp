/*
 * Drives the main window, the About box and the file dialogs as a user would, with synthetic
 * drops, keys and clicks, and compares what the widgets show afterwards. init() and cleanup() give
 * every test, and every data row, a scratch folder of its own. A modal dialog blocks its caller in
 * an event loop of its own, so WhenShown() or a message box answerer has to be in place before the
 * call that opens it; their timers fire inside that loop. Tests of the choose buttons replace the
 * file dialogs with a scripted chooser, and one test runs the real dialogs.
 */
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "shell/about_dlg.h"
#include "shell/mirovex_app.h"
#include "shell/mirovex_dlg.h"
#include "shell/recording_list_model.h"
#include "shell_test_support.h"

namespace {

// Gives null for a control of another class, and the callers use the result unchecked, so id has
// to name a line edit.
QLineEdit* Edit(const CMirovexDlg& dlg, int id) {
  return qobject_cast<QLineEdit*>(dlg.Control(id));
}

QPushButton* Button(const CMirovexDlg& dlg, int id) {
  return qobject_cast<QPushButton*>(dlg.Control(id));
}

// Plays a whole drag: the enter event has to be accepted before the drop is sent. QVERIFY returns
// from this helper only, so after a refused enter the drop is skipped and the test is marked as
// failed, but the caller runs on.
void Drop(CMirovexDlg& dlg, const QList<QUrl>& urls, Qt::DropAction action) {
  QMimeData data;
  data.setUrls(urls);
  const QPointF at(10, 10);
  QDragEnterEvent enter(at.toPoint(), action, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent() delivers before it returns, so the events can point to data on this stack frame,
  // and the window has handled the drop when Drop() returns.
  QCoreApplication::sendEvent(&dlg, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, action, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&dlg, &drop);
}

// Runs `action` once the first visible top-level widget of type T shows up, for as
// long as the returned watcher lives.
template <typename T>
std::unique_ptr<QTimer> WhenShown(std::function<void(T*)> action) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(10);
  // The lambda takes the bare pointer: the timer owns the connection, so the lambda cannot outlive
  // it, and destroying the returned watcher ends the polling.
  QTimer* watcher = timer.get();
  QObject::connect(watcher, &QTimer::timeout, [watcher, action] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) {
        // Stopped before the action runs, because the action may process events itself and a
        // second tick would then call it again for the same widget.
        watcher->stop();
        action(found);
        return;
      }
    }
  });
  // The timer only ticks while events are processed, which is in the loop of the dialog it waits
  // for or in a QTest wait.
  timer->start();
  return timer;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init() before and cleanup() after every row of a data-driven test too, so files
  // made for one row are gone in the next.
  void init() { m_scratch = std::make_unique<shelltest::ScratchDir>(); }
  void cleanup() { m_scratch.reset(); }

  void windowWithTemplateControls() {
    CMirovexDlg dlg;
    // Widened and heightened for the list, never below the template's size; it opens
    // larger than that, with room for a few rows.
    QVERIFY(dlg.maximumWidth() > dlg.minimumWidth());
    // A maximum above the minimum means that the user can resize the window in this direction.
    QVERIFY(dlg.maximumHeight() > dlg.minimumHeight());
    QVERIFY(dlg.width() > dlg.minimumWidth());
    QVERIFY(dlg.height() > dlg.minimumHeight());
    QVERIFY(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(dlg.acceptDrops());
    // The About item text is empty: the window offers no extra menu entry.
    QVERIFY(dlg.actions().isEmpty());

    struct Expected {
      int id;
      const char* name;
      bool hidden;
    };
    for (const Expected& e :
         {Expected{IDC_VIDEO_PATH, "IDC_VIDEO_PATH", false},
          Expected{IDC_START, "IDC_START", false},
          Expected{IDC_CHOOSE_VIDEO, "IDC_CHOOSE_VIDEO", false},
          Expected{IDC_OUT_PATH, "IDC_OUT_PATH", false},
          Expected{IDC_CHOOSE_PATH, "IDC_CHOOSE_PATH", false},
          Expected{IDC_AUDIO_PATH, "IDC_AUDIO_PATH", true},
          Expected{IDC_CHOOSE_AUDIO, "IDC_CHOOSE_AUDIO", true},
          Expected{IDC_STATUS, "IDC_STATUS", false},
          Expected{IDC_NAME_AFTER_RECORDING, "IDC_NAME_AFTER_RECORDING", false},
          Expected{IDC_LIST, "IDC_LIST", false}, Expected{IDC_REMOVE, "IDC_REMOVE", false},
          Expected{IDC_MOVE_UP, "IDC_MOVE_UP", false},
          Expected{IDC_MOVE_DOWN, "IDC_MOVE_DOWN", false}, Expected{IDC_OPEN, "IDC_OPEN", false},
          Expected{IDC_OPEN_FOLDER, "IDC_OPEN_FOLDER", false},
          Expected{IDC_JOIN, "IDC_JOIN", false}}) {
      QWidget* control = dlg.Control(e.id);
      QVERIFY2(control, e.name);
      QCOMPARE(control->objectName(), QString::fromLatin1(e.name));
      // The window is not shown in this test, so isVisible() would be false for every control;
      // isHidden() tells only what was hidden explicitly.
      QCOMPARE(control->isHidden(), e.hidden);
      // A visible control has to lie inside the window and a hidden one must not: for
      // IDC_AUDIO_PATH hidden is true, so contains() has to be false.
      QVERIFY(dlg.rect().contains(control->geometry()) != e.hidden);
    }
    for (int id : {IDC_START, IDC_CHOOSE_VIDEO, IDC_CHOOSE_PATH, IDC_CHOOSE_AUDIO, IDC_REMOVE,
                   IDC_MOVE_UP, IDC_MOVE_DOWN, IDC_OPEN, IDC_OPEN_FOLDER}) {
      // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a field
      // would then press one of them instead of reaching the dialog.
      QVERIFY(!Button(dlg, id)->autoDefault());
      QVERIFY(!Button(dlg, id)->isDefault());
    }

    auto* status = qobject_cast<QLabel*>(dlg.Control(IDC_STATUS));
    QVERIFY(status->wordWrap());
    QVERIFY(status->alignment() & Qt::AlignLeft);
    // Room for two lines, since status texts such as the one after a mixed drop contain a line
    // break.
    QVERIFY(status->height() >= 2 * status->fontMetrics().lineSpacing());
    auto* progress = dlg.findChild<QProgressBar*>();
    QVERIFY(progress);
    QVERIFY(progress->geometry().top() >= status->geometry().bottom());
    QVERIFY(dlg.rect().contains(progress->geometry()));

    // As tall as a line of text, so it is seen at a glance.
    QVERIFY(progress->height() >= status->fontMetrics().height());

    // Each size has to be in the icon itself; a size it lacks would be scaled from another one.
    const QList<QSize> sizes = dlg.OnQueryDragIcon().availableSizes();
    for (int size : {16, 24, 32, 48, 64, 72, 96, 128, 256})
      QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
  }

  void tabOrder() {
    CMirovexDlg dlg;
    dlg.show();
    // Until the window is active there may be no focus widget, and the next line would dereference
    // null.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // The list starts with the control that has the focus on opening. Eight Tabs add eight names,
    // and the ninth entry is the first control again, which shows that the circle closes.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 8; ++i) {
      // The key goes to the widget that has the focus now, so each round moves on from where the
      // last one ended.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    // The template's controls first; the list's buttons that have nothing to act on yet
    // are passed over, and so is the preview, hidden until the list has rows.
    QCOMPARE(visited, (QStringList{"IDC_VIDEO_PATH", "IDC_START", "IDC_CHOOSE_VIDEO",
                                   "IDC_OUT_PATH", "IDC_CHOOSE_PATH", "IDC_NAME_AFTER_RECORDING",
                                   "IDC_LIST", "IDC_OPEN_FOLDER", "IDC_VIDEO_PATH"}));
  }

  // Widening the window gives the room to the fields, the list, the status line and
  // the bar, the buttons keeping their size at the right edge; heightening it gives
  // the room to the list, and what is below the list moves down.
  void widenedWindowStretchesTheFields() {
    CMirovexDlg dlg;
    dlg.show();
    // The starting geometry is read after the window is exposed, when the layout has placed the
    // controls.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto geometry = [&dlg](int id) { return dlg.Control(id)->geometry(); };
    const QRect video = geometry(IDC_VIDEO_PATH), out = geometry(IDC_OUT_PATH),
                status = geometry(IDC_STATUS), start = geometry(IDC_START),
                chooser = geometry(IDC_CHOOSE_VIDEO);
    const QRect bar = dlg.findChild<QProgressBar*>()->geometry();
    const QRect list = geometry(IDC_LIST), openFolder = geometry(IDC_OPEN_FOLDER);
    // The list shares its room with the preview beside it.
    auto* shared = dlg.findChild<QWidget*>("listAndPreview");
    const QRect room = shared->geometry();
    const int width = dlg.width(), height = dlg.height();
    dlg.resize(width + 300, height);
    // The new size may only arrive with later events, so it is waited for before the controls are
    // measured.
    QTRY_COMPARE(dlg.width(), width + 300);
    QCOMPARE(geometry(IDC_VIDEO_PATH).width(), video.width() + 300);
    QCOMPARE(geometry(IDC_OUT_PATH).width(), out.width() + 300);
    QCOMPARE(geometry(IDC_STATUS).width(), status.width() + 300);
    QCOMPARE(dlg.findChild<QProgressBar*>()->geometry().width(), bar.width() + 300);
    // Moved by the full 300 pixels with the same size: translated() keeps width and height, so a
    // stretched button would fail here.
    QCOMPARE(geometry(IDC_START), start.translated(300, 0));
    QCOMPARE(geometry(IDC_CHOOSE_VIDEO), chooser.translated(300, 0));
    QCOMPARE(geometry(IDC_VIDEO_PATH).left(), video.left());
    QCOMPARE(shared->geometry().width(), room.width() + 300);
    // Only "wider" can be asked of the list, because it shares the 300 pixels with the preview.
    // Its height is not shared, so the full 200 is expected below.
    QVERIFY(geometry(IDC_LIST).width() > list.width());

    dlg.resize(width + 300, height + 200);
    QTRY_COMPARE(dlg.height(), height + 200);
    QCOMPARE(shared->geometry().height(), room.height() + 200);
    QCOMPARE(geometry(IDC_LIST).height(), list.height() + 200);
    // The comparison is with the geometry before both resizes, hence 300 to the right from the
    // first and 200 down from the second.
    QCOMPARE(geometry(IDC_OPEN_FOLDER), openFolder.translated(300, 200));
    QCOMPARE(geometry(IDC_START), start.translated(300, 200));
    // The recording field is above the list and stays where it was.
    QCOMPARE(geometry(IDC_VIDEO_PATH).top(), video.top());
    QVERIFY(dlg.rect().contains(dlg.findChild<QProgressBar*>()->geometry()));
  }

  void drops_data() {
    QTest::addColumn<QStringList>("files");   // made in the scratch folder first; *.h26x
                                              // and *.dat hold a recording
    QTest::addColumn<QList<QUrl>>("urls");    // relative paths are in the scratch folder
    QTest::addColumn<QString>("field");       // relative: in the scratch folder
    QTest::addColumn<QStringList>("listed");  // the list's rows, relative
    QTest::addColumn<QString>("status");      // "%s" stands for the first path dropped

    const QString notRecording = "%s is not a recording: no video head found.";
    // A single recording goes into the field and leaves the list and the status line empty.
    // Several files, or a folder, go into the list and leave the field alone.
    QTest::newRow("one recording") << QStringList{"a.h264"} << QList<QUrl>{QUrl("a.h264")}
                                   << "a.h264" << QStringList{} << QString();
    QTest::newRow("H.265, upper case") << QStringList{"b.H265"} << QList<QUrl>{QUrl("b.H265")}
                                       << "b.H265" << QStringList{} << QString();
    // The suffix is not one of the video ones, so only the content can tell that this is a
    // recording.
    QTest::newRow("a recording known by content")
        << QStringList{"export.dat"} << QList<QUrl>{QUrl("export.dat")} << "export.dat"
        << QStringList{} << QString();
    // The picture is dropped first, so it is the path put in for %s: the status counts the two
    // recordings added and then names a.png as refused.
    QTest::newRow("several: the recordings into the list")
        << QStringList{"a.png", "b.h264", "c.h265"}
        << QList<QUrl>{QUrl("a.png"), QUrl("b.h264"), QUrl("c.h265")} << "typed"
        << QStringList{"b.h264", "c.h265"} << "Added to the list: 2.\n" + notRecording;
    // Files left out of a folder are told by name only, without the folder, and counted in the
    // brackets.
    QTest::newRow("a folder, with its subfolders")
        << QStringList{"rec/x.h264", "rec/ch2/y.dat", "rec/notes.txt", "rec/shot.png"}
        << QList<QUrl>{QUrl("rec")} << "typed" << QStringList{"rec/ch2/y.dat", "rec/x.h264"}
        << "Added to the list: 2.\nNot recordings, left out (2): notes.txt, shot.png";
    QTest::newRow("a folder without recordings")
        << QStringList{"rec/notes.txt"} << QList<QUrl>{QUrl("rec")} << "typed" << QStringList{}
        << "No recordings found in %s.";
    QTest::newRow("a picture is refused")
        << QStringList{"shot.png"} << QList<QUrl>{QUrl("shot.png")} << "typed" << QStringList{}
        << notRecording;
    QTest::newRow("a file named like a recording is refused")
        << QStringList{"fake.txt"} << QList<QUrl>{QUrl("fake.txt")} << "typed" << QStringList{}
        << notRecording;
    // No file is made for this row: the right suffix alone is not enough.
    QTest::newRow("a missing recording is refused")
        << QStringList{} << QList<QUrl>{QUrl("gone.h264")} << "typed" << QStringList{}
        << notRecording;
    QTest::newRow("blanks and non-ASCII kept")
        << QStringList{QString::fromUtf8("my \xD0\xB7\xD0\xB0.h264")}
        << QList<QUrl>{QUrl(QString::fromUtf8("my \xD0\xB7\xD0\xB0.h264"))}
        << QString::fromUtf8("my \xD0\xB7\xD0\xB0.h264") << QStringList{} << QString();
    // The drag is accepted, as Drop() demands for every row, but a URL that is no local file
    // changes neither field, list nor status line.
    QTest::newRow("web address only")
        << QStringList{} << QList<QUrl>{QUrl("https://example.org/b.h264")} << "typed"
        << QStringList{} << QString();
  }
  void drops() {
    QFETCH(QStringList, files);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, field);
    QFETCH(QStringList, listed);
    QFETCH(QString, status);
    // The expected status texts are the English ones, so the language files have to be in place
    // before the window is made.
    m_scratch->UseShippedLanguages("2");
    for (const QString& file : files) {
      // Lower case here lets b.H265 get recording content as well; any other suffix gets a single
      // letter, which holds no video head.
      const QString suffix = QFileInfo(file).suffix().toLower();
      if (suffix == "h264" || suffix == "h265" || suffix == "dat")
        m_scratch->WriteRecording(file);
      else
        m_scratch->Write(file, "x");
    }
    QList<QUrl> local;
    QString firstPath;
    for (const QUrl& url : urls) {
      // A URL without a scheme is a relative path from the table and is moved into the scratch
      // folder; a web address is passed on as it is.
      if (url.scheme().isEmpty()) {
        local << QUrl::fromLocalFile(m_scratch->Path(url.path()));
        // The refusal message names the first path dropped, so only the first local one is kept.
        if (firstPath.isEmpty()) firstPath = m_scratch->Path(url.path());
      } else {
        local << url;
      }
    }
    CMirovexDlg dlg;
    // "typed" marks a field that the drop has to leave alone; a row that expects this word expects
    // no change.
    Edit(dlg, IDC_VIDEO_PATH)->setText("typed");
    Drop(dlg, local, Qt::CopyAction);
    const QString expectedField = field == "typed" ? field : m_scratch->Path(field);
    QCOMPARE(Edit(dlg, IDC_VIDEO_PATH)->text(), expectedField);
    QStringList rows;
    for (int row = 0; row < dlg.ListModel().RowCount(); ++row)
      rows << QDir(m_scratch->Path()).relativeFilePath(dlg.ListModel().RowAt(row).path);
    QCOMPARE(rows, listed);
    QString expectedStatus = status;
    // Rows whose text has no %s pass through unchanged.
    expectedStatus.replace("%s", firstPath);
    QCOMPARE(qobject_cast<QLabel*>(dlg.Control(IDC_STATUS))->text(), expectedStatus);
    // No drop fills in the output folder.
    QCOMPARE(Edit(dlg, IDC_OUT_PATH)->text(), QString());
  }

  // A drop the source offers as a move (Shift-drag) is taken as a copy, so the source
  // never deletes the recording.
  void dropProposingAMoveIsTakenAsACopy() {
    m_scratch->WriteRecording("a.h264");
    CMirovexDlg dlg;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(m_scratch->Path("a.h264"))});
    // Both actions are offered, so the window is free to choose the copy although the source
    // proposes the move.
    const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    // The event's own default is replaced to make it arrive as a proposed move; without this the
    // test could pass with a window that never changes the action.
    enter.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(&dlg, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    // Every drag event carries its own action, so the window has to turn the move into a copy in
    // the enter, the move and the drop event alike.
    QDragMoveEvent move(QPoint(12, 12), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    move.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(&dlg, &move);
    QCOMPARE(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(12, 12), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(&dlg, &drop);
    QVERIFY(drop.isAccepted());
    // The source reads this final action to decide whether to delete its file.
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QCOMPARE(Edit(dlg, IDC_VIDEO_PATH)->text(), m_scratch->Path("a.h264"));
  }

  // Both fields come back in the next window, from the settings file in the config
  // folder, and a path with blanks and non-ASCII letters survives the round trip.
  void fieldsAreRememberedBetweenRuns() {
    const QString recording = QString::fromUtf8("/rec/my \xD0\xB7\xD0\xB0.h264");
    {
      // The inner scope destroys the first window before the second is made, so the two can share
      // the paths only through the settings.
      CMirovexDlg dlg;
      // The field starts empty, so what the second window shows later cannot come from an earlier
      // test.
      QCOMPARE(Edit(dlg, IDC_VIDEO_PATH)->text(), QString());
      Edit(dlg, IDC_VIDEO_PATH)->setText(recording);
      Edit(dlg, IDC_OUT_PATH)->setText("/out folder");
      dlg.show();
      // close() returns false when the window refuses to close.
      QVERIFY(dlg.close());
    }
    QVERIFY(QFileInfo::exists(QString::fromStdString(shelltest::kConfigHome.Path()) +
                              "/mirovex/mirovex.conf"));
    CMirovexDlg again;
    QCOMPARE(Edit(again, IDC_VIDEO_PATH)->text(), recording);
    QCOMPARE(Edit(again, IDC_OUT_PATH)->text(), QStringLiteral("/out folder"));
  }

  void choosers_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("filters");

    // One filter for every name a recorder gives, and every file for the rest (named by
    // their keys: no language file here).
    QTest::newRow("recording") << IDC_CHOOSE_VIDEO << IDC_VIDEO_PATH << false << "h264"
                               << QStringList{"RecordingsFilter (*.h264 *.h265 *.264 *.265 *.dat)",
                                              "AllFiles (*)"};
    QTest::newRow("output folder")
        << IDC_CHOOSE_PATH << IDC_OUT_PATH << true << QString() << QStringList{};
    QTest::newRow("hidden audio") << IDC_CHOOSE_AUDIO << IDC_AUDIO_PATH << false << "mp3"
                                  << QStringList{"mp3(*.mp3)", "aac(*.aac)", "pcm(*.pcm)"};
  }
  void choosers() {
    QFETCH(int, button);
    QFETCH(int, field);
    QFETCH(bool, folder);
    QFETCH(QString, suffix);
    QFETCH(QStringList, filters);
    CMirovexDlg dlg;
    std::vector<shelltest::ScriptedChooser::Call> calls;
    auto chooser = std::make_unique<shelltest::ScriptedChooser>();
    // The window takes over the chooser, so a bare pointer is kept to change the answer between
    // clicks.
    shelltest::ScriptedChooser* script = chooser.get();
    script->calls = &calls;
    dlg.SetPathChooser(std::move(chooser));
    Edit(dlg, field)->setText("/typed/before");

    // No value means that the dialog was cancelled, unlike the empty string further down, which is
    // a choice and is written to the field.
    script->answer = std::nullopt;  // cancelled: nothing changes
    Button(dlg, button)->click();
    QCOMPARE(Edit(dlg, field)->text(), QStringLiteral("/typed/before"));

    script->answer = QStringLiteral("/chosen/it");
    Button(dlg, button)->click();
    QCOMPARE(Edit(dlg, field)->text(), QStringLiteral("/chosen/it"));

    script->answer = QString();  // a choice without a file-system path empties the field
    Button(dlg, button)->click();
    QCOMPARE(Edit(dlg, field)->text(), QString());

    // Three clicks, three questions: the cancelled one is recorded too and has to be set up like
    // the others.
    QCOMPARE(calls.size(), 3u);
    for (const auto& call : calls) {
      QCOMPARE(call.owner, &dlg);
      QCOMPARE(call.folder, folder);
      QCOMPARE(call.defaultSuffix, suffix);
      QCOMPARE(call.nameFilters, filters);
    }
    // The other fields stay empty, so a button wired to the wrong field is noticed.
    for (int other : {IDC_VIDEO_PATH, IDC_OUT_PATH, IDC_AUDIO_PATH})
      if (other != field) QCOMPARE(Edit(dlg, other)->text(), QString());
  }

  // The real seam: QFileDialog set up as the choosers need it, answered and cancelled.
  void fileDialogChooser() {
    // The file has to exist, or the dialog would not accept it as a choice.
    m_scratch->Write("rec/cam.h264", "x");
    const QString file = m_scratch->Path("rec/cam.h264");
    CFileDialogChooser chooser;
    QWidget owner;

    QString selectedFilter;
    QStringList nameFilters;
    QString defaultSuffix;
    // Set up before ChooseFileToOpen(), which returns only when the dialog is closed. The lambda
    // therefore reads the dialog's settings while it is open, and they are compared afterwards.
    auto watcher1 = WhenShown<QFileDialog>([&](QFileDialog* dialog) {
      nameFilters = dialog->nameFilters();
      selectedFilter = dialog->selectedNameFilter();
      defaultSuffix = dialog->defaultSuffix();
      dialog->selectFile(file);
      // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
      // cast gets past the access check and still runs the file dialog's own version.
      static_cast<QDialog*>(dialog)->accept();
    });
    const auto chosen = chooser.ChooseFileToOpen(&owner, "h264", {"h264(*.h264)", "h265(*.h265)"});
    // A cancelled dialog gives no value, and the word "cancelled" then shows up in the failure
    // message in place of a path.
    QCOMPARE(chosen.value_or("cancelled"), file);
    QCOMPARE(nameFilters, (QStringList{"h264(*.h264)", "h265(*.h265)"}));
    // The first filter of the list is the one selected on opening.
    QCOMPARE(selectedFilter, QStringLiteral("h264(*.h264)"));
    QCOMPARE(defaultSuffix, QStringLiteral("h264"));

    // A watcher acts once and then stops, so each dialog needs a new one.
    auto watcher2 = WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QVERIFY(!chooser.ChooseFileToOpen(&owner, "h264", {"h264(*.h264)"}).has_value());

    bool foldersOnly = false;
    auto watcher3 = WhenShown<QFileDialog>([&](QFileDialog* dialog) {
      foldersOnly = dialog->fileMode() == QFileDialog::Directory &&
                    dialog->testOption(QFileDialog::ShowDirsOnly);
      // Not selectFile(): the dialog's file-system model lists folders on its own
      // thread, and a folder it has not listed yet cannot be selected, so the dialog
      // answered with the folder it was showing. With nothing selected a folder dialog
      // answers with its current folder, which setDirectory() sets at once.
      dialog->setDirectory(m_scratch->Path("rec"));
      static_cast<QDialog*>(dialog)->accept();
    });
    QCOMPARE(chooser.ChooseFolder(&owner).value_or("cancelled"), m_scratch->Path("rec"));
    QVERIFY(foldersOnly);

    auto watcher4 = WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QVERIFY(!chooser.ChooseFolder(&owner).has_value());
  }

  // Return and keypad Enter in a field close the window as accepted, and Esc closes it as
  // rejected.
  void enterAndEscClose_data() {
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");

    QTest::newRow("Enter in the recording field")
        << IDC_VIDEO_PATH << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter in the folder field")
        << IDC_OUT_PATH << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Esc") << IDC_VIDEO_PATH << int(Qt::Key_Escape) << int(QDialog::Rejected);
  }
  void enterAndEscClose() {
    QFETCH(int, focus);
    QFETCH(int, key);
    QFETCH(int, result);
    CMirovexDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // The focus is set explicitly, because Enter on a button would press the button instead of
    // closing the window.
    dlg.Control(focus)->setFocus();
    Edit(dlg, IDC_VIDEO_PATH)->setText("/rec/a.h264");
    // A real keypad Enter arrives with the keypad modifier, so the test sends it the same way.
    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(dlg.Control(focus), Qt::Key(key), modifiers);
    QVERIFY(!dlg.isVisible());
    // A hidden window alone would not tell Enter from Esc; the result code does.
    QCOMPARE(dlg.result(), result);
  }

  // Enter on a focused button presses that button and keeps the window open.
  void enterOnFocusedButtonPressesIt() {
    CMirovexDlg dlg;
    std::vector<shelltest::ScriptedChooser::Call> calls;
    auto chooser = std::make_unique<shelltest::ScriptedChooser>();
    chooser->calls = &calls;
    dlg.SetPathChooser(std::move(chooser));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // The button is not auto-default, so plain QDialog handling of Return would close the window
    // here and press nothing.
    Button(dlg, IDC_CHOOSE_PATH)->setFocus();
    QTest::keyClick(Button(dlg, IDC_CHOOSE_PATH), Qt::Key_Return);
    QVERIFY(dlg.isVisible());
    // Exactly one call: the key pressed the button once.
    QCOMPARE(calls.size(), 1u);
  }

  // The rows pin down that the lowest four bits do not count, as with system commands on Windows:
  // 0x0010, 0x0015 and 0x001F all open the About box, while 0x0020 and 0x0000 on either side do
  // not.
  void sysCommand_data() {
    QTest::addColumn<unsigned>("command");
    QTest::addColumn<bool>("about");
    QTest::newRow("0x0010") << 0x0010u << true;
    QTest::newRow("0x0015") << 0x0015u << true;
    QTest::newRow("0x001F") << 0x001Fu << true;
    QTest::newRow("0x0020") << 0x0020u << false;
    QTest::newRow("0x0000") << 0x0000u << false;
  }
  void sysCommand() {
    QFETCH(unsigned, command);
    QFETCH(bool, about);
    CMirovexDlg dlg;
    dlg.show();
    bool shown = false;
    // Closing the box here also lets OnSysCommand() return if it runs the box modally.
    auto watcher5 = WhenShown<CAboutDlg>([&](CAboutDlg* box) {
      shown = true;
      box->accept();
    });
    dlg.OnSysCommand(command);
    // Gives the 10 ms watcher several rounds, so a box that opens late, or in a row that expects
    // none, is still seen.
    QTest::qWait(50);
    QCOMPARE(shown, about);
    QVERIFY(dlg.isVisible());
  }

  void aboutBox() {
    shelltest::ScratchDir scratch;
    // Has to come before the box is made, since its version text is compared in English.
    scratch.UseShippedLanguages("2");
    CAboutDlg box;
    auto* version = box.findChild<QLabel*>("version");
    auto* copyright = box.findChild<QLabel*>("copyright");
    auto* icon = box.findChild<QLabel*>("icon");
    auto* ok = box.findChild<QPushButton*>("IDOK");
    QCOMPARE(version->text(), QStringLiteral("Mirovex, Version 1.0"));
    QVERIFY(copyright->text().startsWith(QStringLiteral("Copyright")));
    QVERIFY(!icon->pixmap().isNull());
    QVERIFY(ok->isDefault());
    // Equal minimum and maximum sizes mean that the box cannot be resized.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The key goes to the box and not to a button, so it closes as accepted only because OK is the
    // default button.
    QTest::keyClick(&box, Qt::Key_Return);
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QDialog::Accepted));
  }

  void applicationName_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("name");
    QTest::newRow("no extension") << "/opt/mirovex/bin/mirovex"
                                  << "mirovex";
    QTest::newRow("one extension") << "/opt/Mirovex.exe"
                                   << "Mirovex";
    // Only the last extension is cut: my.tool.bin becomes my.tool, not my.
    QTest::newRow("dots in the name") << "/opt/my.tool.bin"
                                      << "my.tool";
  }
  void applicationName() {
    QFETCH(QString, executable);
    QFETCH(QString, name);
    QCOMPARE(ApplicationNameFromExecutable(executable), name);
  }

  void messageBox() {
    CMirovexDlg dlg;
    dlg.show();
    // Has to exist before ShowMessage(), which would otherwise wait for a click that never comes.
    shelltest::MessageBoxAnswerer answerer;
    dlg.ShowMessage("Conversion finished.");
    // These bytes are not valid UTF-8, so reading them as UTF-8 could not give the two characters
    // expected below.
    dlg.ShowMessage("\xC4\xE3\xBA\xC3");  // a GB2312 language file's bytes
    QCOMPARE(answerer.Texts(), (QStringList{"Conversion finished.", QString::fromUtf8("你好")}));
    // The program's name as the caption, whatever the executable is called.
    for (const auto& seen : answerer.Seen()) {
      QCOMPARE(seen.caption, QStringLiteral("Mirovex"));
      // ShowMessage() uses the error icon for any text, even for this success message.
      QCOMPARE(seen.icon, QMessageBox::Critical);
      QCOMPARE(seen.buttonCount, 1);
      QVERIFY(seen.okButton);
      QVERIFY(seen.modalToParent);
    }
  }

 private:
  // Set only while a test runs: init() makes it and cleanup() deletes the folder object again.
  std::unique_ptr<shelltest::ScratchDir> m_scratch;
};

// Creates the QApplication that widgets need before any test makes a window.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
