#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "shell/mirovex_dlg.h"
#include "shell/recording_list_model.h"
#include "shell_test_support.h"

namespace core = mirovex::core;

namespace {

QString Cell(const CRecordingListModel& model, int row, int column) {
  return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

QString Status(const CMirovexDlg& dlg) {
  return qobject_cast<QLabel*>(dlg.Control(IDC_STATUS))->text();
}

QPushButton* Button(const CMirovexDlg& dlg, int id) {
  return qobject_cast<QPushButton*>(dlg.Control(id));
}

// A conversion that names its MP4 after the recording, fails the recordings whose
// name starts with "bad", and notes how many ran at once. With `hold` set, each waits
// until it is stopped or released.
struct ListConverter {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0;
  std::atomic<int> runs{0};
  std::atomic<bool> hold{false};
  std::int64_t silenceAddedMs = 0;  // what each conversion tells
  // The first two conversions wait (a while at most) until both run.
  bool pairUp = false;

  Converter Make() {
    return [this](const core::ConvertRequest& request, core::ConvertObserver* observer) {
      {
        std::unique_lock lock(mutex);
        ++runs;
        most = std::max(most, ++running);
        changed.notify_all();
        if (pairUp && runs <= 2)
          changed.wait_for(lock, std::chrono::seconds(5), [this] { return most >= 2; });
      }
      observer->OnProgress(0, 100);
      while (hold && !request.cancel->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      observer->OnProgress(100, 100);
      {
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
      }
      const QString name = QFileInfo(QString::fromStdString(request.recording)).completeBaseName();
      if (request.cancel->load())
        return core::ConvertResult(std::unexpected(core::ConvertError{
            core::ErrorStage::kRecording, core::ErrorCause::kCancelled, {}, request.recording}));
      if (name.startsWith("bad"))
        return core::ConvertResult(
            std::unexpected(core::ConvertError{core::ErrorStage::kRecording,
                                               core::ErrorCause::kNoUsableVideo,
                                               {},
                                               request.recording}));
      // Named after the recording, the output is the MP4's own path.
      const bool exact = request.naming == core::Naming::kExactPath;
      return core::ConvertResult(core::ConvertSummary{
          .mp4Path = exact ? request.output : request.output + "/" + name.toStdString() + ".mp4",
          .silenceAddedMs = silenceAddedMs});
    };
  }
};

}  // namespace

class RecordingListTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_scratch = std::make_unique<shelltest::ScratchDir>();
    m_scratch->UseShippedLanguages("2");
    CMultiLanguage::SelectLanguage();
  }
  void cleanup() { m_scratch.reset(); }

  // ---- the model, without a window

  void modelAddsEachFileOnceRemovesAndReorders() {
    CRecordingListModel model;
    QAbstractItemModelTester tester(&model);
    for (const char* name : {"a.h264", "b.h264", "c.h265"}) m_scratch->Write(name, "x");
    QFile::link(m_scratch->Path("a.h264"), m_scratch->Path("link.h264"));
    const QString a = m_scratch->Path("a.h264"), b = m_scratch->Path("b.h264"),
                  c = m_scratch->Path("c.h265");
    QCOMPARE(model.AddRecordings({a, b}), (QStringList{a, b}));
    // The same file by another path, a link to it, or twice in one go: once.
    QCOMPARE(
        model.AddRecordings({m_scratch->Path("sub/../a.h264"), m_scratch->Path("link.h264"), c, c}),
        QStringList{c});
    QCOMPARE(model.RowCount(), 3);

    QVERIFY(model.MoveRowBy(2, -1));
    QVERIFY(!model.MoveRowBy(0, -1));
    QVERIFY(!model.MoveRowBy(2, +1));
    QVERIFY(model.MoveRowBy(0, +1));
    QCOMPARE(model.RowAt(0).path, c);
    QCOMPARE(model.RowAt(1).path, a);
    QCOMPARE(model.RowAt(2).path, b);

    // A row converting stays; the others go.
    model.PrepareRun();
    model.SetStarted(1);
    model.RemoveRowsAt({0, 1, 2});
    QCOMPARE(model.RowCount(), 1);
    QCOMPARE(model.RowAt(0).path, a);
  }

  void lengthText_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0:00";
    QTest::newRow("four seconds") << 4.0 << "0:04";
    QTest::newRow("rounded") << 59.6 << "1:00";
    QTest::newRow("just under an hour") << 3599.0 << "59:59";
    QTest::newRow("an hour") << 3600.0 << "1:00:00";
    QTest::newRow("a day's recording") << 86399.0 << "23:59:59";
  }
  void lengthText() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(CRecordingListModel::LengthText(seconds), text);
  }

  // The facts as a row shows them, the quick ones before the length.
  void modelShowsTheFacts() {
    CRecordingListModel model;
    model.Retranslate();
    m_scratch->Write("a.h265", "x");
    model.AddRecordings({m_scratch->Path("a.h265")});
    core::RecordingFacts facts;
    facts.size = 307492066;
    facts.codec = core::VideoCodec::kH265;
    facts.width = 1920;
    facts.height = 1080;
    facts.frameRate = 15;
    facts.sound = false;
    facts.pictures = 9000;
    model.SetFacts(m_scratch->Path("a.h265"), facts);
    using M = CRecordingListModel;
    QCOMPARE(Cell(model, 0, M::kName), QStringLiteral("a.h265"));
    QCOMPARE(Cell(model, 0, M::kLength), QStringLiteral("…"));  // not counted yet
    QCOMPARE(Cell(model, 0, M::kResolution), QStringLiteral("1920×1080"));
    QCOMPARE(Cell(model, 0, M::kCodec), QStringLiteral("H.265"));
    QCOMPARE(Cell(model, 0, M::kFrameRate), QStringLiteral("15"));
    QCOMPARE(Cell(model, 0, M::kSound), QStringLiteral("no"));
    QCOMPARE(Cell(model, 0, M::kSize), QStringLiteral("307.5 MB"));
    QCOMPARE(Cell(model, 0, M::kState), QStringLiteral("Waiting"));
    facts.wholeCount = true;
    facts.durationUs = 600'000'000;
    model.SetFacts(m_scratch->Path("a.h265"), facts);
    QCOMPARE(Cell(model, 0, M::kLength), QStringLiteral("10:00"));
    // The thumbnail's room is kept before there is a picture.
    const QImage room = model.data(model.index(0, M::kName), Qt::DecorationRole).value<QImage>();
    QCOMPARE(room.size(), QSize(64, 36));
    QCOMPARE(model.headerData(M::kLength, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Length"));
  }

  void modelStatesAndTheRunsProgress() {
    CRecordingListModel model;
    model.Retranslate();
    for (const char* name : {"a.h264", "b.h264", "c.h264"})
      m_scratch->Write(name, QByteArray(100, 'x'));
    model.AddRecordings(
        {m_scratch->Path("a.h264"), m_scratch->Path("b.h264"), m_scratch->Path("c.h264")});
    using M = CRecordingListModel;
    std::vector<int> run = model.PrepareRun();
    QCOMPARE(run, (std::vector<int>{0, 1, 2}));
    model.SetStarted(0);
    model.SetProgress(0, 50, 100);
    QCOMPARE(Cell(model, 0, M::kState), QStringLiteral("Converting, 50%"));
    QCOMPARE(model.RunProgress(run), 50.0 / 300.0);
    RowOutcome done;
    done.mp4Path = "/out/a.mp4";
    done.damagedSpots = 3;
    model.SetOutcome(0, done);
    QCOMPARE(Cell(model, 0, M::kState), QStringLiteral("Done: a.mp4 (damaged spots skipped: 3)"));
    done.silenceAddedMs = 2040;
    done.picturesLeftOut = 12;
    model.SetOutcome(0, done);
    QCOMPARE(Cell(model, 0, M::kState),
             QStringLiteral("Done: a.mp4 (damaged spots skipped: 3, silence added: 2.0 s, "
                            "pictures left out: 12)"));
    RowOutcome failed;
    failed.state = RowState::kFailed;
    failed.failure = "The recording could not be read.\n/r/b.h264 holds no usable video.";
    model.SetOutcome(1, failed);
    QCOMPARE(Cell(model, 1, M::kState), QStringLiteral("Failed: /r/b.h264 holds no usable video."));
    QCOMPARE(model.data(model.index(1, M::kState), Qt::ToolTipRole).toString(),
             QString::fromStdString(failed.failure));
    RowOutcome stopped;
    stopped.state = RowState::kStopped;
    model.SetOutcome(2, stopped);
    QCOMPARE(Cell(model, 2, M::kState), QStringLiteral("Stopped"));
    // A stopped row counts what it read (nothing here), not the whole of it.
    QCOMPARE(model.RunProgress(run), 200.0 / 300.0);
    // The next run takes what is not converted yet.
    QCOMPARE(model.PrepareRun(), (std::vector<int>{1, 2}));
    QCOMPARE(Cell(model, 1, M::kState), QStringLiteral("Waiting"));
  }

  // Rows a person can tell apart and trace: a repeated name shows its folder, the full
  // path and the whole state (with its notes) are in the tooltips, and a waiting row
  // shows the MP4 name it will get.
  void modelNamesAndStatesToRead() {
    CRecordingListModel model;
    model.Retranslate();
    for (const char* name : {"ch1/rec.h264", "ch2/rec.h264", "other.h264"})
      m_scratch->Write(name, "x");
    model.AddRecordings({m_scratch->Path("ch1/rec.h264"), m_scratch->Path("ch2/rec.h264"),
                         m_scratch->Path("other.h264")});
    using M = CRecordingListModel;
    QCOMPARE(Cell(model, 0, M::kName), QStringLiteral("ch1/rec.h264"));
    QCOMPARE(Cell(model, 1, M::kName), QStringLiteral("ch2/rec.h264"));
    QCOMPARE(Cell(model, 2, M::kName), QStringLiteral("other.h264"));
    QCOMPARE(model.data(model.index(0, M::kName), Qt::ToolTipRole).toString(),
             m_scratch->Path("ch1/rec.h264"));
    model.RemoveRowsAt({1});
    QCOMPARE(Cell(model, 0, M::kName), QStringLiteral("rec.h264"));

    model.SetPlannedNames({QStringLiteral("rec.mp4")});
    QCOMPARE(Cell(model, 0, M::kState), QStringLiteral("Waiting → rec.mp4"));
    QCOMPARE(Cell(model, 1, M::kState), QStringLiteral("Waiting"));
    const std::vector<int> run = model.PrepareRun();
    RowOutcome done;
    done.mp4Path = "/out/rec.mp4";
    done.silenceAddedMs = 2000;
    model.SetOutcome(run[0], done);
    QCOMPARE(model.data(model.index(0, M::kState), Qt::ToolTipRole).toString(),
             QStringLiteral("Done: rec.mp4 (silence added: 2.0 s)\n/out/rec.mp4"));
  }

  // A converted row's tooltip names each damaged spot it keeps: its recording, when the
  // MP4 shows it (as the preview writes times) and what it was; then how many more.
  void modelDamageInTheStateTip_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("recording");
    QTest::addColumn<qint64>("timeUs");
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<quint64>("spots");
    QTest::addColumn<QString>("tip");
    const int nal = int(core::DamageKind::kBadNalUnit);
    QTest::newRow("minutes") << "English.lang"
                             << "/rec/ch2/cam02.h264" << qint64(83'400'000) << nal << quint64(0)
                             << quint64(1)
                             << "Done: a.mp4 (damaged spots skipped: 1)\n/out/a.mp4\n"
                                "cam02.h264 at 1:23.400: a stream unit with a damaged header, "
                                "left out";
    // The preview's times: a picture's start, up to the millisecond inside it, hours once
    // there are any.
    QTest::newRow("past an hour")
        << "English.lang"
        << "/rec/cam02.h264" << qint64(3'723'004'100) << int(core::DamageKind::kBadAudioHead)
        << quint64(70000) << quint64(1)
        << "Done: a.mp4 (damaged spots skipped: 1)\n/out/a.mp4\n"
           "cam02.h264 at 1:02:03.005: an audio head declaring 70000 bytes, read as video";
    QTest::newRow("more than kept")
        << "English.lang"
        << "/rec/cam02.h264" << qint64(0) << int(core::DamageKind::kZeroRun) << quint64(0)
        << quint64(15)
        << "Done: a.mp4 (damaged spots skipped: 15)\n/out/a.mp4\n"
           "cam02.h264 at 0:00.000: a long run of zero bytes, cut short\nand 14 more";
    // A file name is no sentence: what looks like a place to fill stays as it is.
    QTest::newRow("name with a mark")
        << "English.lang"
        << "/rec/cam%3.h264" << qint64(1'000) << nal << quint64(0) << quint64(1)
        << "Done: a.mp4 (damaged spots skipped: 1)\n/out/a.mp4\n"
           "cam%3.h264 at 0:00.001: a stream unit with a damaged header, left out";
    QTest::newRow("Russian") << "Russian.lang"
                             << "/rec/cam02.h264" << qint64(83'400'000) << nal << quint64(0)
                             << quint64(3)
                             << "Готово: a.mp4 (пропущено повреждённых мест: 3)\n/out/a.mp4\n"
                                "cam02.h264 в 1:23.400: блок потока с повреждённым заголовком, "
                                "пропущен\nи ещё 2";
    QTest::newRow("Chinese") << "SimpChinese.lang"
                             << "/rec/cam02.h264" << qint64(83'400'000) << nal << quint64(0)
                             << quint64(1)
                             << "完成：a.mp4（跳过 1 处损坏）\n/out/a.mp4\n"
                                "cam02.h264 的 1:23.400 处：头部损坏的码流单元，已略去";
  }
  void modelDamageInTheStateTip() {
    QFETCH(QString, language);
    QFETCH(QString, recording);
    QFETCH(qint64, timeUs);
    QFETCH(int, kind);
    QFETCH(quint64, count);
    QFETCH(quint64, spots);
    QFETCH(QString, tip);
    CMultiLanguage::SetLanguageFile(m_scratch->Path("Language/" + language).toStdString());
    CRecordingListModel model;
    model.Retranslate();
    m_scratch->Write("a.h264", "x");
    model.AddRecordings({m_scratch->Path("a.h264")});
    model.PrepareRun();
    RowOutcome done;
    done.mp4Path = "/out/a.mp4";
    done.damagedSpots = spots;
    done.damage = {{.recording = recording.toStdString(),
                    .offset = 4096,
                    .timeUs = timeUs,
                    .kind = static_cast<core::DamageKind>(kind),
                    .count = count}};
    model.SetOutcome(0, done);
    QCOMPARE(model.data(model.index(0, CRecordingListModel::kState), Qt::ToolTipRole).toString(),
             tip);
  }

  // A converted row edited to another part waits again; edited back to the part it
  // was converted with, it is done again with its MP4, not converted twice.
  void modelConvertedRowEditedBack() {
    CRecordingListModel model;
    model.Retranslate();
    m_scratch->Write("a.h264", "x");
    model.AddRecordings({m_scratch->Path("a.h264")});
    using M = CRecordingListModel;
    QVERIFY(model.setData(model.index(0, M::kFrom), QStringLiteral("5")));
    model.PrepareRun();
    RowOutcome done;
    done.mp4Path = "/out/a.mp4";
    model.SetOutcome(0, done);
    QVERIFY(model.setData(model.index(0, M::kFrom), QStringLiteral("6")));
    QCOMPARE(model.RowAt(0).state, RowState::kWaiting);
    QCOMPARE(model.RunRows(false), std::vector<int>{0});
    QVERIFY(model.setData(model.index(0, M::kTo), QStringLiteral("9")));
    QVERIFY(model.setData(model.index(0, M::kTo), QString()));
    QVERIFY(model.setData(model.index(0, M::kFrom), QStringLiteral("0:05")));
    QCOMPARE(model.RowAt(0).state, RowState::kDone);
    QCOMPARE(model.RowAt(0).outcome.mp4Path, std::string("/out/a.mp4"));
    QVERIFY(model.RunRows(false).empty());
  }

  // With the join ticked, a row of another codec or picture size than the first says
  // so at once; unticked, it only waits.
  void modelJoinMismatches_data() {
    QTest::addColumn<int>("codec");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("state");
    QTest::newRow("same") << int(core::VideoCodec::kH264) << 160 << "Waiting";
    QTest::newRow("codec") << int(core::VideoCodec::kH265) << 160
                           << "Cannot be joined: H.265, the first recording is H.264";
    QTest::newRow("size") << int(core::VideoCodec::kH264) << 320
                          << "Cannot be joined: picture 320×120, the first recording's is "
                             "160×120";
  }
  void modelJoinMismatches() {
    QFETCH(int, codec);
    QFETCH(int, width);
    QFETCH(QString, state);
    CRecordingListModel model;
    model.Retranslate();
    for (const char* name : {"a.h264", "b.h264"}) m_scratch->Write(name, "x");
    const QString a = m_scratch->Path("a.h264"), b = m_scratch->Path("b.h264");
    model.AddRecordings({a, b});
    core::RecordingFacts facts{.codec = core::VideoCodec::kH264, .width = 160, .height = 120};
    model.SetFacts(a, facts);
    facts.codec = static_cast<core::VideoCodec>(codec);
    facts.width = width;
    model.SetFacts(b, facts);
    using M = CRecordingListModel;
    QCOMPARE(Cell(model, 1, M::kState), QStringLiteral("Waiting"));
    model.SetRangesApply(false);
    QCOMPARE(Cell(model, 1, M::kState), state);
    QCOMPARE(Cell(model, 0, M::kState), QStringLiteral("Waiting"));
    model.SetRangesApply(true);
    QCOMPARE(Cell(model, 1, M::kState), QStringLiteral("Waiting"));
  }

  // From and To as typed, as shown, and the part they give or what is wrong with them.
  void modelRanges_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("shownFrom");
    QTest::addColumn<QString>("shownTo");
    QTest::addColumn<qint64>("fromUs");  // -1: open
    QTest::addColumn<qint64>("toUs");
    QTest::addColumn<QString>("problem");  // empty: a usable part
    QTest::addColumn<int>("bad");          // the column at fault
    using M = CRecordingListModel;

    const QString notTime =
        "“%1” is not a time: type seconds (95.5) or minutes and seconds "
        "(1:35.5).";
    const QString order = "To must be later than From.";
    QTest::newRow("whole") << ""
                           << ""
                           << ""
                           << "" << -1LL << -1LL << "" << int(M::kName);
    QTest::newRow("seconds") << "95.5"
                             << ""
                             << "1:35.500"
                             << "" << 95'500'000LL << -1LL << "" << int(M::kName);
    QTest::newRow("both") << "1:30"
                          << "0:01:40"
                          << "1:30.000"
                          << "1:40.000" << 90'000'000LL << 100'000'000LL << "" << int(M::kName);
    QTest::newRow("to only") << ""
                             << "10"
                             << ""
                             << "0:10.000" << -1LL << 10'000'000LL << "" << int(M::kName);
    QTest::newRow("from zero") << "0"
                               << ""
                               << "0:00.000"
                               << "" << 0LL << -1LL << "" << int(M::kName);
    QTest::newRow("blanks around") << " 5 "
                                   << ""
                                   << "0:05.000"
                                   << "" << 5'000'000LL << -1LL << "" << int(M::kName);
    QTest::newRow("no time") << "1:75"
                             << "2:00"
                             << "1:75"
                             << "2:00.000" << -1LL << -1LL << notTime.arg("1:75") << int(M::kFrom);
    QTest::newRow("to no time") << ""
                                << "soon"
                                << ""
                                << "soon" << -1LL << -1LL << notTime.arg("soon") << int(M::kTo);
    QTest::newRow("to before from") << "100"
                                    << "90"
                                    << "1:40.000"
                                    << "1:30.000" << -1LL << -1LL << order << int(M::kTo);
    QTest::newRow("to equal to from") << "90"
                                      << "1:30"
                                      << "1:30.000"
                                      << "1:30.000" << -1LL << -1LL << order << int(M::kTo);
    QTest::newRow("to at the start") << ""
                                     << "0"
                                     << ""
                                     << "0:00.000" << -1LL << -1LL << order << int(M::kTo);
  }
  void modelRanges() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, shownFrom);
    QFETCH(QString, shownTo);
    QFETCH(qint64, fromUs);
    QFETCH(qint64, toUs);
    QFETCH(QString, problem);
    QFETCH(int, bad);
    CRecordingListModel model;
    QAbstractItemModelTester tester(&model);
    model.Retranslate();
    m_scratch->Write("a.h264", "x");
    model.AddRecordings({m_scratch->Path("a.h264")});
    using M = CRecordingListModel;
    QVERIFY(model.setData(model.index(0, M::kFrom), from));
    QVERIFY(model.setData(model.index(0, M::kTo), to));
    QCOMPARE(Cell(model, 0, M::kFrom), shownFrom);
    QCOMPARE(Cell(model, 0, M::kTo), shownTo);
    QCOMPARE(model.data(model.index(0, M::kFrom), Qt::EditRole).toString(), shownFrom);

    const auto range = model.RangeOf(0);
    QCOMPARE(range.has_value(), problem.isEmpty());
    if (range) {
      QCOMPARE(range->fromUs.value_or(-1), fromUs);
      QCOMPARE(range->toUs.value_or(-1), toUs);
      return;
    }
    QCOMPARE(range.error(), problem);
    // The cell at fault is red and says why; the other keeps its hint.
    const int good = bad == M::kFrom ? M::kTo : M::kFrom;
    QCOMPARE(model.data(model.index(0, bad), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QCOMPARE(model.data(model.index(0, bad), Qt::ToolTipRole).toString(), problem);
    QVERIFY(!model.data(model.index(0, good), Qt::ForegroundRole).isValid());
    QVERIFY(model.data(model.index(0, good), Qt::ToolTipRole)
                .toString()
                .startsWith(good == M::kFrom ? "Where the MP4 starts" : "Where the MP4 ends"));
  }

  // From and To are edited only where they apply: not in a converting row, not while
  // the list is joined; a finished row given another part converts again.
  void modelRangesOnlyWhereTheyApply() {
    CRecordingListModel model;
    QAbstractItemModelTester tester(&model);
    model.Retranslate();
    for (const char* name : {"a.h264", "b.h264", "c.h264"}) m_scratch->Write(name, "x");
    model.AddRecordings(
        {m_scratch->Path("a.h264"), m_scratch->Path("b.h264"), m_scratch->Path("c.h264")});
    using M = CRecordingListModel;
    const auto editable = [&](int row, int column) {
      return bool(model.flags(model.index(row, column)) & Qt::ItemIsEditable);
    };
    QVERIFY(editable(0, M::kFrom) && editable(0, M::kTo));
    QVERIFY(!editable(0, M::kName) && !editable(0, M::kState));
    QVERIFY(!model.setData(model.index(0, M::kName), QStringLiteral("x.h264")));

    model.PrepareRun();
    model.SetStarted(0);
    QVERIFY(!editable(0, M::kFrom));
    QVERIFY(!model.setData(model.index(0, M::kFrom), QStringLiteral("5")));
    RowOutcome done;
    done.mp4Path = "/out/a.mp4";
    model.SetOutcome(0, done);
    QCOMPARE(model.RunRows(false), (std::vector<int>{1, 2}));
    QVERIFY(model.setData(model.index(0, M::kFrom), QStringLiteral("5")));
    QCOMPARE(model.RowAt(0).state, RowState::kWaiting);
    QCOMPARE(model.RunRows(false), (std::vector<int>{0, 1, 2}));

    // Joined: greyed, kept, not editable; every row is in the run, joined ones again.
    model.SetRangesApply(false);
    QVERIFY(!editable(1, M::kFrom));
    QVERIFY(!model.setData(model.index(0, M::kFrom), QStringLiteral("7")));
    QCOMPARE(Cell(model, 0, M::kFrom), QStringLiteral("0:05.000"));
    QCOMPARE(model.data(model.index(0, M::kFrom), Qt::ToolTipRole).toString(),
             QStringLiteral("Not used when the list is joined into one MP4."));
    QVERIFY(model.data(model.index(0, M::kFrom), Qt::ForegroundRole).value<QColor>() !=
            QColor(Qt::red));
    std::vector<int> run = model.PrepareRun(true);
    QCOMPARE(run, (std::vector<int>{0, 1, 2}));
    model.SetStarted(1, true);
    model.SetProgress(1, 1, 2);
    QCOMPARE(Cell(model, 1, M::kState), QStringLiteral("Joining, 50%"));
    RowOutcome joined;
    joined.mp4Path = "/out/2019-03-04-05-06-07.mp4";
    joined.joined = true;
    joined.damagedSpots = 2;
    for (int row : run) model.SetOutcome(row, joined);
    QCOMPARE(Cell(model, 1, M::kState), QStringLiteral("Joined into 2019-03-04-05-06-07.mp4"));
    // Joined rows have no MP4 of their own: a run without the join takes them.
    QCOMPARE(model.RunRows(false), (std::vector<int>{0, 1, 2}));
    model.SetRangesApply(true);
    QVERIFY(editable(1, M::kFrom));
    QCOMPARE(model.headerData(M::kFrom, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("From"));
    QCOMPARE(model.headerData(M::kTo, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("To"));
  }

  // ---- whole runs through the window

  // A folder's recordings fill in their facts, convert two at a time, and end in a
  // summary, each row keeping its result; the finished MP4s open from the list.
  void listRunTwoAtATime() {
    for (const char* name : {"usb/ch1/a.h264", "usb/ch1/bad.h264", "usb/ch2/c.h264", "usb/d.h264"})
      m_scratch->WriteRecording(name);
    QDir().mkpath(m_scratch->Path("out"));
    CMirovexDlg dlg;
    ListConverter converter;
    dlg.SetConverter(converter.Make());
    QList<QUrl> opened;
    dlg.SetFolderOpener([&opened](const QUrl& url) { opened << url; });
    qobject_cast<QLineEdit*>(dlg.Control(IDC_OUT_PATH))->setText(m_scratch->Path("out"));
    dlg.show();
    shelltest::MessageBoxAnswerer answerer;
    dlg.AddToList({m_scratch->Path("usb")});
    CRecordingListModel& model = dlg.ListModel();
    QCOMPARE(model.RowCount(), 4);
    QCOMPARE(Status(dlg), QStringLiteral("Added to the list: 4."));
    // The facts come from the prober as the rows wait.
    for (int row = 0; row < 4; ++row)
      QTRY_COMPARE(Cell(model, row, CRecordingListModel::kLength), QStringLiteral("0:04"));
    QCOMPARE(Cell(model, 0, CRecordingListModel::kResolution), QStringLiteral("160×120"));

    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    converter.pairUp = true;
    Button(dlg, IDC_START)->click();
    QVERIFY(finished.wait(10000));
    converter.pairUp = false;
    QCOMPARE(converter.runs.load(), 4);
    QCOMPARE(converter.most, 2);
    QCOMPARE(Status(dlg), QStringLiteral("3 converted, 1 failed"));
    QVERIFY(answerer.Seen().empty());  // a list ends on the status line, not in a box
    auto* bar = dlg.findChild<QProgressBar*>();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(Cell(model, 0, CRecordingListModel::kState), QStringLiteral("Done: a.mp4"));
    QVERIFY(Cell(model, 1, CRecordingListModel::kState).startsWith("Failed: "));

    // Open: the selected finished row's MP4, by the button or a double-click.
    dlg.ListView()->setCurrentIndex(model.index(0, 0));
    QVERIFY(Button(dlg, IDC_OPEN)->isEnabled());
    Button(dlg, IDC_OPEN)->click();
    emit dlg.ListView()->doubleClicked(model.index(0, 0));
    Button(dlg, IDC_OPEN_FOLDER)->click();
    const QUrl mp4 = QUrl::fromLocalFile(m_scratch->Path("out/a.mp4"));
    QCOMPARE(opened, (QList<QUrl>{mp4, mp4, QUrl::fromLocalFile(m_scratch->Path("out"))}));
    dlg.ListView()->setCurrentIndex(model.index(1, 0));
    QVERIFY(!Button(dlg, IDC_OPEN)->isEnabled());

    // Start again converts only the row that failed: a run of one, told in a box, and
    // the status line keeps the failure.
    Button(dlg, IDC_START)->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(converter.runs.load(), 5);
    const QString failure = "The recording could not be read.\n" +
                            m_scratch->Path("usb/ch1/bad.h264") + " holds no usable video.";
    QCOMPARE(answerer.Texts(), QStringList{failure});
    QCOMPARE(Status(dlg), failure);
  }

  // Stop asks once and stops the whole list; the rows say so, and Start takes them up
  // again.
  void stopTheList() {
    for (const char* name : {"a.h264", "b.h264", "c.h264"}) m_scratch->WriteRecording(name);
    QDir().mkpath(m_scratch->Path("out"));
    CMirovexDlg dlg;
    ListConverter converter;
    converter.hold = true;
    dlg.SetConverter(converter.Make());
    qobject_cast<QLineEdit*>(dlg.Control(IDC_OUT_PATH))->setText(m_scratch->Path("out"));
    dlg.show();
    shelltest::MessageBoxAnswerer answerer;  // answers the question Stop
    dlg.AddStartPaths(
        {m_scratch->Path("a.h264"), m_scratch->Path("b.h264"), m_scratch->Path("c.h264")});
    QCOMPARE(dlg.ListModel().RowCount(), 3);
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    Button(dlg, IDC_START)->click();
    QTRY_COMPARE(converter.runs.load(), 2);
    QTRY_VERIFY(Status(dlg).startsWith("Converting: 0 of 3 finished. Elapsed 0:0"));
    Button(dlg, IDC_START)->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(answerer.Texts(), QStringList{"Stop the conversion?"});
    QCOMPARE(converter.runs.load(), 2);
    QCOMPARE(Status(dlg), QStringLiteral("0 converted, 3 stopped"));
    for (int row = 0; row < 3; ++row)
      QCOMPARE(Cell(dlg.ListModel(), row, CRecordingListModel::kState), QStringLiteral("Stopped"));

    converter.hold = false;
    Button(dlg, IDC_START)->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(Status(dlg), QStringLiteral("3 converted"));
  }

  // From and To typed into the list: a wrong one shows red while typed and keeps the
  // list from starting, naming the row; the parts reach each row's conversion.
  void listRunWithParts() {
    for (const char* name : {"a.h264", "b.h264", "c.h264"}) m_scratch->WriteRecording(name);
    QDir().mkpath(m_scratch->Path("out"));
    CMirovexDlg dlg;
    std::mutex mutex;
    std::map<QString, core::TimeRange> asked;
    ListConverter converter;
    dlg.SetConverter([&, convert = converter.Make()](const core::ConvertRequest& request,
                                                     core::ConvertObserver* observer) {
      {
        std::lock_guard lock(mutex);
        asked[QFileInfo(QString::fromStdString(request.recording)).fileName()] = request.range;
      }
      return convert(request, observer);
    });
    qobject_cast<QLineEdit*>(dlg.Control(IDC_OUT_PATH))->setText(m_scratch->Path("out"));
    dlg.show();
    // An editor that loses the focus is closed: first the window takes it.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    shelltest::MessageBoxAnswerer answerer;
    dlg.AddToList(
        {m_scratch->Path("a.h264"), m_scratch->Path("b.h264"), m_scratch->Path("c.h264")});
    CRecordingListModel& model = dlg.ListModel();
    using M = CRecordingListModel;

    // Typed into the cell's editor: red while it is no time, taken on Return.
    QTreeView* list = dlg.ListView();
    list->setCurrentIndex(model.index(0, M::kFrom));
    list->edit(model.index(0, M::kFrom));
    auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(model.index(0, M::kFrom)));
    QVERIFY(editor);
    QTest::keyClicks(editor, "1:1");
    QCOMPARE(editor->palette().color(QPalette::Text), QColor(Qt::red));
    // Facts, a picture and a state coming in meanwhile leave the typing alone.
    core::RecordingFacts facts;
    facts.wholeCount = true;
    model.SetFacts(m_scratch->Path("a.h264"), facts);
    model.SetThumbnail(m_scratch->Path("a.h264"), QImage(64, 36, QImage::Format_RGB32));
    model.SetProbeFailure(m_scratch->Path("a.h264"), QStringLiteral("x"));
    QCOMPARE(editor->text(), QStringLiteral("1:1"));
    QTest::keyClicks(editor, "0");
    QVERIFY(editor->palette().color(QPalette::Text) != QColor(Qt::red));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(Cell(model, 0, M::kFrom), QStringLiteral("1:10.000"));

    QVERIFY(model.setData(model.index(1, M::kTo), QStringLiteral("abc")));
    QVERIFY(model.setData(model.index(2, M::kTo), QStringLiteral("20")));
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    Button(dlg, IDC_START)->click();
    QVERIFY(!dlg.IsConverting());
    QCOMPARE(converter.runs.load(), 0);
    QCOMPARE(Status(dlg), QStringLiteral("Fix From or To of b.h264 first: “abc” is not a time: "
                                         "type seconds (95.5) or minutes and seconds (1:35.5)."));
    QCOMPARE(list->currentIndex().row(), 1);

    // An editor still open when Start is pressed gives its text first.
    list->edit(model.index(1, M::kTo));
    editor = qobject_cast<QLineEdit*>(list->indexWidget(model.index(1, M::kTo)));
    QVERIFY(editor);
    editor->setText(QStringLiteral("0:00:05.25"));
    Button(dlg, IDC_START)->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(converter.runs.load(), 3);
    QCOMPARE(Status(dlg), QStringLiteral("3 converted"));
    QCOMPARE(asked["a.h264"].fromUs, std::optional<std::int64_t>(70'000'000));
    QCOMPARE(asked["a.h264"].toUs, std::optional<std::int64_t>());
    QCOMPARE(asked["b.h264"].fromUs, std::optional<std::int64_t>());
    QCOMPARE(asked["b.h264"].toUs, std::optional<std::int64_t>(5'250'000));
    QCOMPARE(asked["c.h264"].toUs, std::optional<std::int64_t>(20'000'000));
  }

  // "Join" needs two rows; ticked, Start makes one MP4 of the list in its order, the
  // rows' parts left aside, and tells it as a single conversion; a refusal names the
  // recording that does not fit.
  void joinTheList() {
    for (const char* name : {"a.h264", "b.h264", "c.h264"}) m_scratch->WriteRecording(name);
    QDir().mkpath(m_scratch->Path("out"));
    CMirovexDlg dlg;
    std::vector<core::JoinRequest> joins;
    ListConverter converter;
    dlg.SetConverter(converter.Make());
    core::ConvertResult joinResult = core::ConvertSummary{
        .mp4Path = m_scratch->Path("out/2019-03-04-05-06-07.mp4").toStdString(),
        .damagedSpots = 1,
        .damage = {{.recording = m_scratch->Path("a.h264").toStdString(),
                    .offset = 4096,
                    .timeUs = 83'400'000,
                    .kind = core::DamageKind::kZeroRun}}};
    dlg.SetJoiner([&](const core::JoinRequest& request, core::ConvertObserver* observer) {
      joins.push_back(request);
      observer->OnProgress(50, 100);
      return joinResult;
    });
    qobject_cast<QLineEdit*>(dlg.Control(IDC_OUT_PATH))->setText(m_scratch->Path("out"));
    dlg.show();
    auto* join = qobject_cast<QCheckBox*>(dlg.Control(IDC_JOIN));
    QVERIFY(join);
    QCOMPARE(join->text(), QStringLiteral("Join the list into one MP4"));
    QVERIFY(!join->isEnabled());
    dlg.AddToList({m_scratch->Path("a.h264")});
    QVERIFY(!join->isEnabled());
    dlg.AddToList({m_scratch->Path("b.h264"), m_scratch->Path("c.h264")});
    QVERIFY(join->isEnabled());

    CRecordingListModel& model = dlg.ListModel();
    using M = CRecordingListModel;
    QVERIFY(model.setData(model.index(0, M::kFrom), QStringLiteral("bad")));
    dlg.ListView()->setCurrentIndex(model.index(0, 0));
    Button(dlg, IDC_MOVE_DOWN)->click();  // b, a, c
    join->setChecked(true);
    QVERIFY(!(model.flags(model.index(0, M::kFrom)) & Qt::ItemIsEditable));

    shelltest::MessageBoxAnswerer answerer;
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    Button(dlg, IDC_START)->click();
    QVERIFY(!join->isEnabled());
    QVERIFY(finished.wait(10000));
    QCOMPARE(converter.runs.load(), 0);
    QCOMPARE(joins.size(), 1u);
    std::vector<std::string> expected;
    for (const char* name : {"b.h264", "a.h264", "c.h264"})
      expected.push_back(m_scratch->Path(name).toStdString());
    QCOMPARE(joins[0].recordings, expected);
    QVERIFY(joins[0].range.whole());
    // A list of several is named after its recordings unless told otherwise: the join
    // after its first and its last.
    QCOMPARE(joins[0].naming, core::Naming::kExactPath);
    QCOMPARE(joins[0].output, m_scratch->Path("out/b\u2013c.mp4").toStdString());
    for (int row = 0; row < 3; ++row)
      QCOMPARE(Cell(model, row, M::kState), QStringLiteral("Joined into 2019-03-04-05-06-07.mp4"));
    // The join's damage, on its time line, names the recording it lies in.
    QCOMPARE(model.data(model.index(0, M::kState), Qt::ToolTipRole).toString(),
             "Joined into 2019-03-04-05-06-07.mp4\n" +
                 m_scratch->Path("out/2019-03-04-05-06-07.mp4") +
                 "\na.h264 at 1:23.400: a long run of zero bytes, cut short");
    QCOMPARE(Status(dlg), QStringLiteral("3 recordings joined into one MP4"));
    QCOMPARE(answerer.Texts(), QStringList{"Conversion finished.\nDamaged spots left out: 1.\n" +
                                           m_scratch->Path("out/2019-03-04-05-06-07.mp4")});
    QVERIFY(join->isEnabled());

    core::ConvertError error;
    error.stage = core::ErrorStage::kRecording;
    error.cause = core::ErrorCause::kJoinSizeDiffers;
    error.path = m_scratch->Path("a.h264").toStdString();
    joinResult = std::unexpected(error);
    Button(dlg, IDC_START)->click();
    QVERIFY(finished.wait(10000));
    const QString failure = "The recordings were not joined.\n" + m_scratch->Path("a.h264") +
                            " cannot be joined: its picture size differs from the first "
                            "recording's.";
    QCOMPARE(answerer.Texts().size(), 2);
    QCOMPARE(answerer.Texts()[1], failure);
    QCOMPARE(Status(dlg), failure);
    QVERIFY(Cell(model, 1, M::kState).startsWith("Failed: "));

    // Unticked, the rows' own parts count again: the bad From keeps the list waiting.
    join->setChecked(false);
    Button(dlg, IDC_START)->click();
    QVERIFY(!dlg.IsConverting());
    QVERIFY(Status(dlg).startsWith("Fix From or To of a.h264 first"));
  }

  // A window that keeps the user's work: Enter in a field does not close it while the
  // list has rows; Esc asks, naming what is not converted; closed, the list comes back
  // with its parts on the next start, the converted rows left out.
  void windowKeepsTheList() {
    for (const char* name : {"a.h264", "b.h264", "c.h264"}) m_scratch->WriteRecording(name);
    {
      CMirovexDlg dlg;
      dlg.show();
      QVERIFY(QTest::qWaitForWindowActive(&dlg));
      dlg.AddToList(
          {m_scratch->Path("a.h264"), m_scratch->Path("b.h264"), m_scratch->Path("c.h264")});
      CRecordingListModel& model = dlg.ListModel();
      QVERIFY(model.setData(model.index(1, CRecordingListModel::kFrom), QStringLiteral("1.5")));
      QVERIFY(model.setData(model.index(1, CRecordingListModel::kTo), QStringLiteral("3")));
      model.PrepareRun();
      RowOutcome done;
      done.mp4Path = m_scratch->Path("a.mp4").toStdString();
      model.SetOutcome(0, done);

      QLineEdit* folder = qobject_cast<QLineEdit*>(dlg.Control(IDC_OUT_PATH));
      folder->setFocus();
      QTest::keyClick(folder, Qt::Key_Return);
      QVERIFY(dlg.isVisible());

      QStringList asked;
      QString answer = "keepOpen";
      QTimer poll;
      poll.setInterval(10);
      QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = dlg.findChild<QMessageBox*>("closeQuestion");
        if (!box || !box->isVisible()) return;
        asked << box->text();
        box->findChild<QPushButton*>(answer)->click();
      });
      poll.start();
      QTest::keyClick(&dlg, Qt::Key_Escape);
      QVERIFY(dlg.isVisible());
      answer = "close";
      dlg.close();
      QVERIFY(!dlg.isVisible());
      QCOMPARE(asked, QStringList(2, "Close Mirovex? 2 recordings are not converted."));
    }
    CMirovexDlg again;
    const CRecordingListModel& model = again.ListModel();
    QCOMPARE(model.RowCount(), 2);
    // Opened with a list, the window starts in it, not in the empty field.
    again.show();
    QVERIFY(QTest::qWaitForWindowActive(&again));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(again.ListView()));
    QCOMPARE(model.RowAt(0).path, m_scratch->Path("b.h264"));
    QCOMPARE(model.RowAt(0).from.us, std::optional<std::int64_t>(1'500'000));
    QCOMPARE(model.RowAt(0).to.us, std::optional<std::int64_t>(3'000'000));
    QCOMPARE(model.RowAt(1).path, m_scratch->Path("c.h264"));
  }

  // Until the user chooses, a list of several is named after its recordings, and each
  // waiting row shows its MP4's name (a repeated name numbered, a taken one skipped);
  // a choice made is kept.
  void listNamedAfterItsRecordings() {
    for (const char* name : {"ch1/rec.h264", "ch2/rec.h264", "other.h264"})
      m_scratch->WriteRecording(name);
    m_scratch->Write("out/other.mp4", "taken");
    CMirovexDlg dlg;
    qobject_cast<QLineEdit*>(dlg.Control(IDC_OUT_PATH))->setText(m_scratch->Path("out"));
    auto* naming = qobject_cast<QCheckBox*>(dlg.Control(IDC_NAME_AFTER_RECORDING));
    QVERIFY(!naming->isChecked());
    dlg.AddToList({m_scratch->Path("ch1/rec.h264")});
    QVERIFY(!naming->isChecked());
    dlg.AddToList({m_scratch->Path("ch2/rec.h264"), m_scratch->Path("other.h264")});
    QVERIFY(naming->isChecked());
    const CRecordingListModel& model = dlg.ListModel();
    using M = CRecordingListModel;
    QCOMPARE(Cell(model, 0, M::kState), QStringLiteral("Waiting → rec.mp4"));
    QCOMPARE(Cell(model, 1, M::kState), QStringLiteral("Waiting → rec-1.mp4"));
    QCOMPARE(Cell(model, 2, M::kState), QStringLiteral("Waiting → other-1.mp4"));

    naming->click();  // the spec's time names, chosen
    QCOMPARE(Cell(model, 0, M::kState), QStringLiteral("Waiting"));
    dlg.show();
    QTimer::singleShot(0, [&dlg] {
      QTRY_VERIFY(dlg.findChild<QMessageBox*>("closeQuestion"));
      dlg.findChild<QMessageBox*>("closeQuestion")->findChild<QPushButton*>("close")->click();
    });
    dlg.close();
    QVERIFY(!dlg.isVisible());
    CMirovexDlg again;
    QCOMPARE(again.ListModel().RowCount(), 3);
    QVERIFY(!qobject_cast<QCheckBox*>(again.Control(IDC_NAME_AFTER_RECORDING))->isChecked());
  }

  // Tab in From goes to the same row's To, Shift+Tab back.
  void tabFromFromToTo() {
    for (const char* name : {"a.h264", "b.h264"}) m_scratch->WriteRecording(name);
    CMirovexDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.AddToList({m_scratch->Path("a.h264"), m_scratch->Path("b.h264")});
    QTreeView* view = dlg.ListView();
    const CRecordingListModel& model = dlg.ListModel();
    view->setCurrentIndex(model.index(0, CRecordingListModel::kFrom));
    view->edit(view->currentIndex());
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != view);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(view->currentIndex(), model.index(0, CRecordingListModel::kTo));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(view->currentIndex(), model.index(0, CRecordingListModel::kFrom));
  }

  // A list of one keeps the single conversion's box; the field's recording joins the
  // list when the list begins.
  void oneRowListKeepsTheBox() {
    m_scratch->WriteRecording("a.h264");
    m_scratch->WriteRecording("b.h264");
    QDir().mkpath(m_scratch->Path("out"));
    CMirovexDlg dlg;
    ListConverter converter;
    converter.silenceAddedMs = 2000;
    dlg.SetConverter(converter.Make());
    qobject_cast<QLineEdit*>(dlg.Control(IDC_OUT_PATH))->setText(m_scratch->Path("out"));
    dlg.show();
    dlg.AddStartPaths({m_scratch->Path("a.h264")});
    QCOMPARE(qobject_cast<QLineEdit*>(dlg.Control(IDC_VIDEO_PATH))->text(),
             m_scratch->Path("a.h264"));
    QCOMPARE(dlg.ListModel().RowCount(), 0);
    dlg.AddToList({m_scratch->Path("b.h264")});
    QCOMPARE(dlg.ListModel().RowCount(), 2);
    QCOMPARE(qobject_cast<QLineEdit*>(dlg.Control(IDC_VIDEO_PATH))->text(), QString());
    dlg.ListView()->setCurrentIndex(dlg.ListModel().index(0, 0));
    Button(dlg, IDC_REMOVE)->click();
    QCOMPARE(dlg.ListModel().RowCount(), 1);

    shelltest::MessageBoxAnswerer answerer;
    QSignalSpy finished(&dlg, &CMirovexDlg::conversionFinished);
    Button(dlg, IDC_START)->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(answerer.Seen().size(), 1u);
    // The whole of the single conversion's words, what it added among them.
    QCOMPARE(answerer.Seen()[0].text,
             "Conversion finished.\nSilence added where the recording has no sound: 2.0 s.\n" +
                 m_scratch->Path("out") + "/b.mp4");
    QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Information);
    QCOMPARE(answerer.Seen()[0].caption, QStringLiteral("Mirovex"));
  }

 private:
  std::unique_ptr<shelltest::ScratchDir> m_scratch;
};

QTEST_MAIN(RecordingListTest)
#include "test_recording_list.moc"
