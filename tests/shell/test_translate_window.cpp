/*
 * Checks how window translation replaces key texts with entries of a language file, and how a
 * setting in that file turns a shared font on or off. The KeyWindow cases write a file into a
 * scratch folder, point CMultiLanguage at it, translate the window and compare texts and fonts;
 * the main window cases do the same with CMirovexDlg and the shipped languages. The chosen file
 * and the font pointer are static state, so the file has to be set before TranslateWindow runs,
 * and cleanup resets both so that one case cannot decide the result of the next.
 */
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <cstring>
#include <memory>

#include "lang/lang_environment.h"
#include "lang/multi_language.h"
#include "shell/cedit.h"
#include "shell/mirovex_dlg.h"
#include "shell_test_support.h"

// A control class the translation must leave alone, as it does an edit field.
class CIPAddressCtrl : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;
};

namespace {

// Held as raw bytes because the setting is matched byte for byte: the fontSwitch rows expect no
// match once a character is appended or the value is written in UTF-8.
const QByteArray kProbe1("\xA7\xA3\xA7\xDA\xA7\xD5\x20\x31");

// A window designed with keys: caption, labels, a button, a typed-member edit field
// holding user input, a plain edit field, an empty label, and a frame with a nested
// label that is no direct child.
struct KeyWindow {
  // Owns the whole tree through Qt parenting, so the raw pointers below are valid only while this
  // window lives. The nested label belongs to the frame, which belongs to the window.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QLabel* label;
  QPushButton* button;
  CEdit* typedEdit;
  CIPAddressCtrl* address;
  QLineEdit* plainEdit;
  QLabel* emptyLabel;
  QFrame* frame;
  QLabel* nestedLabel;

  // Every text is a key, even in the two fields that must stay untouched: if one of them were
  // looked up by mistake, its text would change and the comparison would show it.
  explicit KeyWindow(const QString& caption = QStringLiteral("Translate.Title")) {
    window->setWindowTitle(caption);
    label = new QLabel(QStringLiteral("Translate.VideoPath"), window.get());
    button = new QPushButton(QStringLiteral("Translate.Choice"), window.get());
    typedEdit = new CEdit(window.get());
    typedEdit->setText(QStringLiteral("Translate.Start"));
    address = new CIPAddressCtrl(window.get());
    address->setText(QStringLiteral("Translate.Path"));
    plainEdit = new QLineEdit(QStringLiteral("Translate.Start"), window.get());
    emptyLabel = new QLabel(window.get());
    frame = new QFrame(window.get());
    nestedLabel = new QLabel(QStringLiteral("Translate.OutPath"), frame);
  }
  // The controls that are expected to get the font directly. The nested label is left out because
  // its parent is the frame, not the window.
  QList<QWidget*> DirectChildren() const {
    return {label, button, typedEdit, address, plainEdit, emptyLabel, frame};
  }
};

// The point size is a floating-point value, so it is compared with a tolerance; the family has to
// match exactly.
bool HasTranslationFont(const QWidget* widget) {
  return widget->font().family() == QStringLiteral("Arial") &&
         qFuzzyCompare(widget->font().pointSizeF(), 8.8);
}

}  // namespace

class TranslateWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this after each test function and after each data row, so the rows of one table
  // do not influence each other either.
  void cleanup() {
    // Leave no shared font behind for the next case.
    CMultiLanguage::SetLanguageFile("");
    // It takes a translation with the switch off to bring m_pFont back to null, so a throwaway
    // widget is translated. The temporary lives until the end of this statement, long enough for
    // the call.
    CMultiLanguage::TranslateWindow(std::make_unique<QWidget>().get());
    QVERIFY(CMultiLanguage::m_pFont == nullptr);
  }

  void translatesCaptionAndDirectChildren_data() {
    QTest::addColumn<QByteArray>("languageFile");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("plainEdit");

    // Without a file each key falls back to what follows its dot, so "Translate.VideoPath" shows
    // as "VideoPath".
    QTest::newRow("no language file") << QByteArray() << "Title"
                                      << "VideoPath"
                                      << "Choice"
                                      << "Start";
    // "-" is no file content but a marker: the test body then names a file that was never written,
    // and the fallbacks must appear as if no file were set.
    QTest::newRow("language file missing") << QByteArray("-") << "Title"
                                           << "VideoPath"
                                           << "Choice"
                                           << "Start";
    QTest::newRow("file answers")
        << QByteArray(
               "[String]\nTranslate.Title=Main\nTranslate.VideoPath=Recording\n"
               "Translate.Choice=Pick\nTranslate.Start=Go\n")
        << "Main"
        << "Recording"
        << "Pick"
        << "Go";
    // Covers both ways a key can go unanswered: Translate.Choice is present with an empty value,
    // Translate.VideoPath is absent. Both must end in the fallback, never in an empty text.
    QTest::newRow("some keys unanswered")
        << QByteArray("[String]\nTranslate.Title=Main\nTranslate.Choice=\n") << "Main"
        << "VideoPath"
        << "Choice"
        << "Start";
    // The expected caption is decoded with fromUtf8 from the same bytes the file holds, so a
    // translation that read them as Latin-1 would fail here.
    QTest::newRow("UTF-8 values") << QByteArray(
                                         "[String]\nTranslate.Title=\xD0\x92\xD0\xB8\xD0\xB4\n")
                                  << QString::fromUtf8("\xD0\x92\xD0\xB8\xD0\xB4") << "VideoPath"
                                  << "Choice"
                                  << "Start";
  }
  void translatesCaptionAndDirectChildren() {
    QFETCH(QByteArray, languageFile);
    QFETCH(QString, caption);
    QFETCH(QString, label);
    QFETCH(QString, button);
    QFETCH(QString, plainEdit);
    shelltest::ScratchDir scratch;
    if (languageFile == "-") {
      CMultiLanguage::SetLanguageFile(scratch.Path("missing.lang").toStdString());
    } else if (!languageFile.isEmpty()) {
      scratch.Write("test.lang", languageFile);
      CMultiLanguage::SetLanguageFile(scratch.Path("test.lang").toStdString());
    }
    KeyWindow w;
    // Replaces the key set by the constructor with text as a user would type it, including a blank
    // and a dot, which must come through unchanged.
    w.typedEdit->setText(QStringLiteral("/home/user/typed path.h264"));

    CMultiLanguage::TranslateWindow(w.window.get());

    QCOMPARE(w.window->windowTitle(), caption);
    QCOMPARE(w.label->text(), label);
    QCOMPARE(w.button->text(), button);
    QCOMPARE(w.plainEdit->text(), plainEdit);
    QCOMPARE(w.typedEdit->text(), QStringLiteral("/home/user/typed path.h264"));
    // The address field still holds a key, which shows that it was skipped and not merely looked
    // up without an answer: the fallback would have been "Path".
    QCOMPARE(w.address->text(), QStringLiteral("Translate.Path"));
    QCOMPARE(w.emptyLabel->text(), QString());
    QCOMPARE(w.nestedLabel->text(), QStringLiteral("Translate.OutPath"));
  }

  void fontSwitch_data() {
    QTest::addColumn<QByteArray>("languageFile");
    QTest::addColumn<bool>("switchOn");

    QTest::newRow("no language file") << QByteArray() << false;
    QTest::newRow("probe 1 bytes") << "[String]\nDesktop.Split1=" + kProbe1 + "\n" << true;
    // One more character after the probe must turn the match down, so a comparison by prefix would
    // fail this row.
    QTest::newRow("probe 1 bytes and more") << "[String]\nDesktop.Split1=" + kProbe1 + "2\n"
                                            << false;
    QTest::newRow("probe 1 as UTF-8")
        << QByteArray("[String]\nDesktop.Split1=\xD0\x92\xD0\xB8\xD0\xB4 1\n") << false;
    QTest::newRow("ChangeF") << QByteArray("[String]\nError.ChangeFont=ChangeF\n") << true;
    QTest::newRow("ChangeFont") << QByteArray("[String]\nError.ChangeFont=ChangeFont\n") << false;
    QTest::newRow("changef") << QByteArray("[String]\nError.ChangeFont=changef\n") << false;
    QTest::newRow("ChangeF and more")
        << QByteArray("[String]\nError.ChangeFont=ChangeFx\n") << false;
    // Either probe is enough on its own: the first has a value that does not match, and the second
    // still switches the font on.
    QTest::newRow("probe 1 fails, probe 2 holds")
        << QByteArray("[String]\nDesktop.Split1=View 1\nError.ChangeFont=ChangeF\n") << true;
  }
  void fontSwitch() {
    QFETCH(QByteArray, languageFile);
    QFETCH(bool, switchOn);
    shelltest::ScratchDir scratch;
    if (!languageFile.isEmpty()) {
      scratch.Write("test.lang", languageFile);
      CMultiLanguage::SetLanguageFile(scratch.Path("test.lang").toStdString());
    }
    KeyWindow w;
    // Taken before the translation, so that the switched-off rows can show that the window's own
    // font was not touched.
    const QFont templateFont = w.window->font();

    CMultiLanguage::TranslateWindow(w.window.get());

    QCOMPARE(CMultiLanguage::m_pFont != nullptr, switchOn);
    QCOMPARE(HasTranslationFont(w.window.get()), switchOn);
    // The font goes to every direct child, including the edit fields whose text is left alone;
    // skipping a control's text must not skip its font.
    for (QWidget* child : w.DirectChildren()) QCOMPARE(HasTranslationFont(child), switchOn);
    if (!switchOn) QCOMPARE(w.window->font(), templateFont);
    // Nested controls are neither given the font directly nor translated.
    QVERIFY(!w.nestedLabel->testAttribute(Qt::WA_SetFont));
  }

  void secondCallAndSwitchTurnedOff() {
    shelltest::ScratchDir scratch;
    scratch.Write("on.lang", "[String]\nError.ChangeFont=ChangeF\n");
    scratch.Write("off.lang", "[String]\nError.ChangeFont=KeepFont\n");

    CMultiLanguage::SetLanguageFile(scratch.Path("on.lang").toStdString());
    KeyWindow first;
    CMultiLanguage::TranslateWindow(first.window.get());
    // Remembered as an address to find out below whether a second translation reuses the font
    // object or replaces it.
    QFont* shared = CMultiLanguage::m_pFont;
    QVERIFY(shared != nullptr);

    KeyWindow second;
    CMultiLanguage::TranslateWindow(second.window.get());
    QCOMPARE(CMultiLanguage::m_pFont, shared);  // the same object, a fresh font in it
    QVERIFY(HasTranslationFont(second.window.get()));
    QVERIFY(HasTranslationFont(second.button));
    // The first window is checked again because the shared font was set anew in between; its
    // controls must not lose what they were given.
    QVERIFY(HasTranslationFont(first.window.get()));
    QVERIFY(HasTranslationFont(first.button));

    CMultiLanguage::SetLanguageFile(scratch.Path("off.lang").toStdString());
    KeyWindow third;
    // The third window is built after two windows were switched, so its font also shows that the
    // switch works per window and not on the application's default.
    const QFont templateFont = third.window->font();
    CMultiLanguage::TranslateWindow(third.window.get());
    QVERIFY(CMultiLanguage::m_pFont == nullptr);
    QCOMPARE(third.window->font(), templateFont);
    // Qt sets this attribute when setFont is called on a widget, so its absence shows that the
    // button was not given a font at all, not even an equal one.
    QVERIFY(!third.button->testAttribute(Qt::WA_SetFont));
    // Windows translated before keep the font they were given.
    QVERIFY(HasTranslationFont(first.window.get()));
    QVERIFY(HasTranslationFont(second.label));
  }

  // The main window in each shipped language, chosen through the option file.
  void mainWindowInShippedLanguages_data() {
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QString>("languageFile");

    // The option is the content given for the option file, and the second column names the
    // language file it must select; "3" selects none, so that row expects the fallbacks.
    QTest::newRow("English") << QByteArray("2") << "English.lang";
    QTest::newRow("Russian") << QByteArray("0") << "Russian.lang";
    QTest::newRow("Simplified Chinese") << QByteArray("1") << "SimpChinese.lang";
    QTest::newRow("no option file: the Russian locale") << QByteArray() << "Russian.lang";
    QTest::newRow("no language: fallbacks") << QByteArray("3") << QString();
  }
  void mainWindowInShippedLanguages() {
    QFETCH(QByteArray, option);
    QFETCH(QString, languageFile);
    shelltest::ScratchDir scratch;
    scratch.UseShippedLanguages(option);
    // Without an option file the locale chooses, and no option file of the user's counts.
    langtest::ScopedEnvironment environment;
    environment.UseLocale("ru_RU.UTF-8", scratch.Path(QStringLiteral("no-config")).toStdString());

    // Must come after the option file and the locale are in place: the checks below follow the
    // constructor directly, so the language is chosen and applied while the window is being built.
    CMirovexDlg dlg;

    // Works out the text independently of the window: the shipped file's entry, or the part after
    // the dot when there is no file or no entry. The key must contain a dot, as strchr would
    // otherwise return null.
    auto expected = [&](const char* key) {
      const QString fallback = QString::fromLatin1(std::strchr(key, '.') + 1);
      if (languageFile.isEmpty()) return fallback;
      const QString text = shelltest::ShippedText(languageFile, QString::fromLatin1(key));
      return text.isEmpty() ? fallback : text;
    };
    auto text = [&](int id) { return QString::fromStdString(dlg.GetFieldText(id)); };
    // Qt returns direct children in the order they were added to the parent, so the comparison
    // below also fixes the order of the labels: three captions, then two empty ones.
    const QList<QLabel*> labels = dlg.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    QStringList labelTexts;
    // The status line and the percentage start empty.
    for (QLabel* label : labels) labelTexts << label->text();

    QCOMPARE(dlg.windowTitle(), expected("Translate.Title"));
    QCOMPARE(text(IDC_START), expected("Translate.Start"));
    QCOMPARE(text(IDC_CHOOSE_VIDEO), expected("Translate.Choice"));
    QCOMPARE(text(IDC_CHOOSE_PATH), expected("Translate.Path"));
    QCOMPARE(text(IDC_CHOOSE_AUDIO), expected("Translate.Choice"));
    QCOMPARE(labelTexts,
             (QStringList{expected("Translate.VideoPath"), expected("Translate.OutPath"),
                          expected("Translate.AudioPATH"), QString(), QString()}));
    QCOMPARE(text(IDC_VIDEO_PATH), QString());
    QCOMPARE(text(IDC_OUT_PATH), QString());
    QCOMPARE(text(IDC_STATUS), QString());
    // Guards against an empty success: if the shipped file gave no title, both the window and
    // expected() would fall back to "Title" and the comparison above would still pass.
    if (!languageFile.isEmpty()) QVERIFY(dlg.windowTitle() != QStringLiteral("Title"));
  }

  // The recording field is the window's typed edit member: what it holds survives a
  // translation, while the plain output-folder field is looked up like a label.
  void mainWindowKeepsTypedRecordingPath() {
    shelltest::ScratchDir scratch;
    scratch.UseShippedLanguages("2");
    CMirovexDlg dlg;
    auto* video = qobject_cast<QLineEdit*>(dlg.Control(IDC_VIDEO_PATH));
    auto* out = qobject_cast<QLineEdit*>(dlg.Control(IDC_OUT_PATH));
    // The two class names are checked first because the different treatment depends on them; with
    // equal types the rest of the case would prove nothing.
    QCOMPARE(video->metaObject()->className(), "CEdit");
    QCOMPARE(out->metaObject()->className(), "QLineEdit");
    // Both fields get the same key, so the different results can come only from the kind of field.
    // The recording field keeps "Translate.Start", the folder field turns into "Start".
    video->setText(QStringLiteral("Translate.Start"));
    out->setText(QStringLiteral("Translate.Start"));
    CMultiLanguage::TranslateWindow(&dlg);
    QCOMPARE(video->text(), QStringLiteral("Translate.Start"));
    QCOMPARE(out->text(), QStringLiteral("Start"));
  }
};

QTEST_MAIN(TranslateWindowTest)
#include "test_translate_window.moc"
