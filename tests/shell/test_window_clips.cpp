// Clips marked in the preview and converted through the window, with the real core: the
// pictures I and O mark are the clip's first and last at rates whose times are no whole
// milliseconds, and the window's MP4 is the command line's, byte for byte.
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "core/clip_time.h"
#include "core/preview/picture_source.h"
#include "core/shown_frames.h"
#include "shell/mirovex_dlg.h"
#include "shell/preview_pane.h"
#include "shell/recording_list_model.h"
#include "shell_test_support.h"
#include "support/recording_builder.h"
#include "support/test_files.h"

namespace core = mirovex::core;
namespace mt = mirovex::testing;

namespace {

QLineEdit* Edit(const CMirovexDlg& dlg, int id) {
  return qobject_cast<QLineEdit*>(dlg.Control(id));
}

// Clicks Start and waits until the run has ended.
bool RunThroughWindow(CMirovexDlg& dlg) {
  QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
  dlg.OnBnClickedStart();
  return finished.wait(120000);
}

// Ctrl+G and the time of the picture as the window writes it: the preview goes there.
void GoToPicture(CPreviewPane* pane, std::int64_t pictureUs) {
  pane->setFocus();
  QTest::keyClick(pane, Qt::Key_G, Qt::ControlModifier);
  pane->TimeField()->clear();
  QTest::keyClicks(pane->TimeField(), QString::fromStdString(core::FormatClipTime(pictureUs)));
  QTest::keyClick(pane->TimeField(), Qt::Key_Return);
  QTRY_VERIFY(pane->Shown() && pane->Shown()->timeUs == pictureUs);
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class WindowClipsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_scratch = std::make_unique<shelltest::ScratchDir>();
    m_scratch->UseShippedLanguages("2");
    CMultiLanguage::SelectLanguage();
    QDir().mkpath(m_scratch->Path("out"));
  }
  void cleanup() { m_scratch.reset(); }

  void marksArePicturesAtEveryRate_data() {
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    // 33 333 us a picture: picture 4 is shown from 133 333 us, picture 7 until 266 667.
    QTest::newRow("30 fps") << "h264_nob_30.h264" << 4 << 7;
    QTest::newRow("30 fps, from picture 1") << "h264_nob_30.h264" << 1 << 2;
    // 33 366.67 us a picture; random-access pictures at 0, 10, 20.
    QTest::newRow("30000/1001") << "h264_ntsc_30.h264" << 4 << 7;
    QTest::newRow("30000/1001, a random-access picture") << "h264_ntsc_30.h264" << 10 << 13;
  }
  void marksArePicturesAtEveryRate() {
    QFETCH(QString, stream);
    QFETCH(int, first);
    QFETCH(int, last);
    const mt::Bytes video = mt::ReadFileBytes(mt::FixturePath("streams/" + stream.toStdString()));
    mt::RecordingBuilder builder;
    builder.AddVideoHead(30).AddVideo(video);
    const QString recording = m_scratch->Path("cam.h264");
    mt::WriteFileBytes(recording.toStdString(), builder.recording().bytes);
    // The pictures' times as the index tells them, the preview's and the plan's.
    const auto source = core::PictureSource::Open(recording.toStdString());
    QVERIFY(source.has_value());
    const std::vector<std::int64_t> times = source->pictureTimesUs();
    QVERIFY(static_cast<int>(times.size()) > last + 1);

    CMirovexDlg dlg;
    Edit(dlg, IDC_OUT_PATH)->setText(m_scratch->Path("out"));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.AddToList({recording});
    CPreviewPane* pane = dlg.Preview();
    QTRY_VERIFY(pane->Shown());

    GoToPicture(pane, times[static_cast<std::size_t>(first)]);
    QTest::keyClick(pane, Qt::Key_I);
    GoToPicture(pane, times[static_cast<std::size_t>(last)]);
    QTest::keyClick(pane, Qt::Key_O);
    const CRecordingListModel& model = dlg.ListModel();
    QCOMPARE(model.RowAt(0).from.us, std::optional(times[static_cast<std::size_t>(first)]));
    QCOMPARE(model.RowAt(0).to.us, std::optional(times[static_cast<std::size_t>(last) + 1]));
    // The cells' texts name the same pictures.
    const auto cellTime = [&](int column) {
      return core::ParseClipTime(
                 model.data(model.index(0, column), Qt::DisplayRole).toString().toStdString())
          .value_or(-1);
    };
    QVERIFY(cellTime(CRecordingListModel::kFrom) >= times[static_cast<std::size_t>(first)]);
    QVERIFY(cellTime(CRecordingListModel::kFrom) < times[static_cast<std::size_t>(first) + 1]);
    QVERIFY(cellTime(CRecordingListModel::kTo) > times[static_cast<std::size_t>(last)]);
    QVERIFY(cellTime(CRecordingListModel::kTo) <= times[static_cast<std::size_t>(last) + 1]);

    shelltest::MessageBoxAnswerer answerer;
    QVERIFY(RunThroughWindow(dlg));
    QCOMPARE(model.RowAt(0).state, RowState::kDone);
    const mt::ShownVideo shown = mt::DecodeShown(model.RowAt(0).outcome.mp4Path);
    const std::vector<std::uint64_t> all = mt::StreamPictureHashes(video, mt::VideoCodec::kH264);
    QCOMPARE(shown.hashes, std::vector<std::uint64_t>(all.begin() + first, all.begin() + last + 1));
    // The outcome is told over the idle window.
    QCOMPARE(answerer.Seen().size(), std::size_t{1});
    QVERIFY(answerer.Seen().front().fieldsEnabled);
    QCOMPARE(answerer.Seen().front().startText, QStringLiteral("Start"));
  }

  // The same recording and range through the window (alone in the field, or a row with
  // From and To) and through mirovex-convert: the same bytes.
  void windowWritesTheCommandLinesMp4_data() {
    QTest::addColumn<qint64>("fromUs");
    QTest::addColumn<qint64>("toUs");
    QTest::newRow("whole") << qint64(-1) << qint64(-1);
    QTest::newRow("from 1 s to 2.52 s") << qint64(1'000'000) << qint64(2'520'000);
    QTest::newRow("from 0.5 s") << qint64(500'000) << qint64(-1);
  }
  void windowWritesTheCommandLinesMp4() {
    QFETCH(qint64, fromUs);
    QFETCH(qint64, toUs);
    const QString recording = m_scratch->Path("cam.h264");
    QFile::copy(QString::fromStdString(mt::FixturePath("cam25/recording.h264")), recording);
    const bool whole = fromUs < 0 && toUs < 0;

    CMirovexDlg dlg;
    Edit(dlg, IDC_OUT_PATH)->setText(m_scratch->Path("out"));
    dlg.show();
    shelltest::MessageBoxAnswerer answerer;
    if (whole) {
      Edit(dlg, IDC_VIDEO_PATH)->setText(recording);
    } else {
      dlg.AddToList({recording});
      CRecordingListModel& model = dlg.ListModel();
      if (fromUs >= 0) model.SetTime(0, CRecordingListModel::kFrom, fromUs);
      if (toUs >= 0) model.SetTime(0, CRecordingListModel::kTo, toUs);
    }
    QVERIFY(RunThroughWindow(dlg));
    const QStringList made = QDir(m_scratch->Path("out")).entryList(QDir::Files);
    QCOMPARE(made.size(), 1);

    QStringList arguments{recording, QStringLiteral("-o"), m_scratch->Path("cli")};
    if (fromUs >= 0)
      arguments << QStringLiteral("--from") << QString::fromStdString(core::FormatClipTime(fromUs));
    if (toUs >= 0)
      arguments << QStringLiteral("--to")
                << QString::fromStdString(core::FormatClipTime(toUs, core::TimeRounding::kDown));
    QDir().mkpath(m_scratch->Path("cli"));
    QProcess cli;
    cli.start(QStringLiteral(MIROVEX_CONVERT_EXE), arguments);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QStringList cliMade = QDir(m_scratch->Path("cli")).entryList(QDir::Files);
    QCOMPARE(cliMade.size(), 1);
    const QByteArray window = FileBytes(m_scratch->Path("out/") + made.front());
    QVERIFY(window.size() > 1000);
    QVERIFY(window == FileBytes(m_scratch->Path("cli/") + cliMade.front()));
  }

 private:
  std::unique_ptr<shelltest::ScratchDir> m_scratch;
};

QTEST_MAIN(WindowClipsTest)
#include "test_window_clips.moc"
