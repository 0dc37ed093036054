/*
 * Checks the preview pane in three ways: how it writes a time as text and as a still's file name,
 * how keys move it through a recording, and how it works with the list, the output folder and the
 * status line of the main window. A made-up source stands in for decoding, so the time and colour
 * of each picture are known in advance. The tests hand the pane an opener for that source before
 * they show a recording. The picture arrives some time after a request, so the tests wait for it
 * before they compare it.
 */
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>
#include <atomic>

#include "shell/mirovex_dlg.h"
#include "shell/preview_pane.h"
#include "shell/recording_list_model.h"
#include "shell_test_support.h"

namespace {

constexpr std::int64_t kPictureUs = 40'000;  // 25 pictures a second
constexpr std::int64_t kSecond = 1'000'000;

// Five seconds of pictures, a random-access one every second; each picture a small
// image whose colour tells its number.
class FakeSource : public IPreviewSource {
 public:
  FakeSource() {
    // Both loops stop short of five seconds: pictures 0 to 124 start at 0 to 4'960'000, and the
    // random-access times are 0, 1, 2, 3 and 4 s.
    for (std::int64_t t = 0; t < 5 * kSecond; t += kPictureUs) m_pictures.push_back(t);
    for (std::int64_t t = 0; t < 5 * kSecond; t += kSecond) m_randomAccess.push_back(t);
  }
  std::int64_t DurationUs() const override { return 5 * kSecond; }
  const std::vector<std::int64_t>& PictureTimesUs() const override { return m_pictures; }
  const std::vector<std::int64_t>& RandomAccessTimesUs() const override { return m_randomAccess; }
  std::optional<PreviewShot> PictureAt(std::int64_t timeUs, const std::atomic<bool>*) override {
    // Integer division takes the time back to the start of its picture: 3'050'000 / 40'000 is 76,
    // so the picture at 3'040'000 is shown. The clamp turns a time at or past the end into the
    // last picture, 124.
    const std::int64_t shown =
        std::clamp<std::int64_t>(timeUs / kPictureUs * kPictureUs, 0, m_pictures.back());
    QImage image(32, 18, QImage::Format_RGB888);
    // The picture number goes up to 124, so it fits the red channel without wrapping.
    image.fill(QColor::fromRgb(static_cast<int>(shown / kPictureUs), 0, 0));
    return PreviewShot{image, shown, kPictureUs};
  }

 private:
  std::vector<std::int64_t> m_pictures, m_randomAccess;
};

// The path is ignored, so the recording named need not exist. A null counter means the openings
// are not counted.
PreviewOpener FakeOpener(std::atomic<int>* opens = nullptr) {
  return [opens](const std::string&, const std::atomic<bool>*) {
    if (opens) ++*opens;
    return std::make_unique<FakeSource>();
  };
}

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // Comes first because its constructor changes the current folder and the language files are
    // written into it.
    m_scratch = std::make_unique<shelltest::ScratchDir>();
    m_scratch->UseShippedLanguages("2");
    CMultiLanguage::SelectLanguage();
  }
  // The old folder has to go before the next init(). Otherwise the new ScratchDir would be built
  // first, and the old one's destructor would then switch the current folder away from it.
  void cleanup() { m_scratch.reset(); }

  void timeText_data() {
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("still");
    QTest::newRow("zero") << qint64(0) << "0:00.000"
                          << "ch01 0-00.000.png";
    QTest::newRow("five s") << qint64(5 * kSecond) << "0:05.000"
                            << "ch01 0-05.000.png";
    // A picture's start is written up to the next millisecond, inside the picture.
    QTest::newRow("ms") << qint64(65'432'100) << "1:05.433"
                        << "ch01 1-05.433.png";
    // A whole millisecond is not rounded up: 3'723'004'000 is 1 h, 2 min, 3 s and 4 ms. The file
    // name has dashes where the text has colons.
    QTest::newRow("hour") << qint64(3'723'004'000) << "1:02:03.004"
                          << "ch01 1-02-03.004.png";
  }
  void timeText() {
    QFETCH(qint64, us);
    QFETCH(QString, text);
    QFETCH(QString, still);
    QCOMPARE(CPreviewPane::TimeText(us), text);
    QCOMPARE(CPreviewPane::StillName(QStringLiteral("/rec/ch01.h264"), us), still);
    // A name without a suffix gives the same still as one with it.
    QCOMPARE(CPreviewPane::StillName(QStringLiteral("/rec/ch01"), us), still);
  }

  // The keys video editors have, from the picture at 2 s.
  void keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<qint64>("shown");
    QTest::newRow("Right") << int(Qt::Key_Right) << 0 << qint64(2 * kSecond + kPictureUs);
    QTest::newRow("Left") << int(Qt::Key_Left) << 0 << qint64(2 * kSecond - kPictureUs);
    // The start at 2 s is itself a random-access time, so these moves must go to the neighbour,
    // not stay where they are.
    QTest::newRow("Shift+Right") << int(Qt::Key_Right) << int(Qt::ShiftModifier)
                                 << qint64(3 * kSecond);
    QTest::newRow("Shift+Left") << int(Qt::Key_Left) << int(Qt::ShiftModifier)
                                << qint64(1 * kSecond);
    QTest::newRow("Home") << int(Qt::Key_Home) << 0 << qint64(0);
    // The last picture starts one picture length before the duration, at 4'960'000.
    QTest::newRow("End") << int(Qt::Key_End) << 0 << qint64(5 * kSecond - kPictureUs);
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0 << qint64(3 * kSecond);
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 0 << qint64(1 * kSecond);
  }
  void keys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(qint64, shown);
    CPreviewPane pane;
    std::atomic<int> opens{0};
    pane.SetOpener(FakeOpener(&opens));
    pane.show();
    pane.ShowRecording(QStringLiteral("/rec/a.h264"));
    // Shown() is empty until the first picture arrives, and the lines below dereference it.
    QTRY_VERIFY(pane.Shown());
    pane.ShowTime(2 * kSecond);
    QTRY_COMPARE(pane.Shown()->timeUs, 2 * kSecond);
    QTest::keyClick(&pane, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The pane's time must have moved as soon as the key is handled; only the picture may come
    // later.
    QCOMPARE(pane.TimeUs(), shown);
    QTRY_COMPARE(pane.Shown()->timeUs, shown);
    // The first picture, the jump to 2 s and the key are all served by one opening.
    QCOMPARE(opens.load(), 1);
  }

  // In the window: the list's first row is shown as the list fills; I and O set its
  // From and To at the picture shown; Ctrl+G takes a time and gives the focus back;
  // Ctrl+S saves the picture itself, full size, named after the recording and time.
  void previewInTheWindow() {
    // The files hold a real recording so that the window accepts them, while the pane's pictures
    // still come from the fake source.
    for (const char* name : {"ch01_20240312_080000.h264", "b.h264"})
      m_scratch->WriteRecording(name);
    QDir().mkpath(m_scratch->Path("out"));
    CMirovexDlg dlg;
    CPreviewPane* pane = dlg.Preview();
    // Set before the list fills, since adding the rows already makes the pane open the first one.
    pane->SetOpener(FakeOpener());
    qobject_cast<QLineEdit*>(dlg.Control(IDC_OUT_PATH))->setText(m_scratch->Path("out"));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.AddToList({m_scratch->Path("ch01_20240312_080000.h264"), m_scratch->Path("b.h264")});
    QCOMPARE(pane->Recording(), m_scratch->Path("ch01_20240312_080000.h264"));
    QTRY_VERIFY(pane->Shown());

    // Gives the pane the focus first, so there is a place for it to return to after the time is
    // entered.
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), pane->TimeField());
    QTest::keyClicks(pane->TimeField(), "0:03");
    QTest::keyClick(pane->TimeField(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), pane);
    QTRY_COMPARE(pane->Shown()->timeUs, 3 * kSecond);

    const CRecordingListModel& model = dlg.ListModel();
    QTest::keyClick(pane, Qt::Key_I);
    QCOMPARE(model.RowAt(0).from.us, std::optional<std::int64_t>(3 * kSecond));
    QTest::keyClick(pane, Qt::Key_Right, Qt::ShiftModifier);
    QTRY_COMPARE(pane->Shown()->timeUs, 4 * kSecond);
    QTest::keyClick(pane, Qt::Key_O);
    // To is the end of the picture shown, not its start, so that picture is part of the range:
    // 4'000'000 + 40'000.
    QCOMPARE(model.RowAt(0).to.us, std::optional<std::int64_t>(4 * kSecond + kPictureUs));
    QVERIFY(model.RangeOf(0).has_value());

    QTest::keyClick(pane, Qt::Key_S, Qt::ControlModifier);
    // The name carries the start of the picture, 4 s, although To was set 40 ms later.
    const QString still = m_scratch->Path("out/ch01_20240312_080000 0-04.000.png");
    // A missing or unreadable file gives a null image, which the size check then catches.
    QImage saved(still);
    QCOMPARE(saved.size(), QSize(32, 18));
    QCOMPARE(saved.pixelColor(0, 0).red(), 100);  // picture 100: 4 s at 25 a second
    QCOMPARE(qobject_cast<QLabel*>(dlg.Control(IDC_STATUS))->text(), "Picture saved: " + still);

    // Another row selected: the preview shows it.
    dlg.ListView()->setCurrentIndex(model.index(1, 0));
    QCOMPARE(pane->Recording(), m_scratch->Path("b.h264"));
  }

 private:
  std::unique_ptr<shelltest::ScratchDir> m_scratch;
};

QTEST_MAIN(PreviewTest)
#include "test_preview.moc"
