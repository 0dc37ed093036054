#include "shell/mirovex_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTreeView>
#include <algorithm>

#include "lang/multi_language.h"
#include "shell/about_dlg.h"
#include "shell/mirovex_dlg_shared.h"
#include "shell/recording_list_model.h"
#include "shell/thumbnail.h"
#include "shell/ui_thread_job_window.h"

namespace {

// The system menu's About item text. Empty, so no item is offered.
constexpr char kAboutBoxMenuText[] = "";

// Window-manager commands that OnSysCommand passes on.
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_CLOSE = 0xF060;
constexpr unsigned SC_RESTORE = 0xF120;

// Where the fields are remembered: ~/.config/mirovex/mirovex.conf.
constexpr char kSettingsName[] = "mirovex";
constexpr char kRecordingSetting[] = "recording";
constexpr char kOutputFolderSetting[] = "outputFolder";
constexpr char kNameAfterRecordingSetting[] = "nameAfterRecording";

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 72, 96, 128, 256})
    icon.addFile(QStringLiteral(":/icons/mirovex_%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace

// The icons live in this static library; make sure its resources are linked in.
static void InitShellResources() {
  Q_INIT_RESOURCE(mirovex);
}

CMirovexDlg::CMirovexDlg(QWidget* parent)
    : QDialog(parent),
      m_hIcon((InitShellResources(), ApplicationIcon())),
      m_pathChooser(std::make_unique<CFileDialogChooser>()),
      m_convert(JobOptions{}.convert),
      m_join(JobOptions{}.join),
      m_openFolder([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_jobWindow(std::make_unique<CUiThreadJobWindow>(this, *this)) {
  CreateControls();
  OnInitDialog();
  // Facts arrive on the prober's thread; the rows are filled on this one.
  m_prober = std::make_unique<CFactProber>(
      [this, detached = m_pDetached](const std::string& path, const CFactProber::Facts& facts) {
        const QImage thumbnail =
            facts ? RecordingThumbnail(QString::fromStdString(path)) : QImage();
        QMetaObject::invokeMethod(
            this,
            [this, detached, path, facts, thumbnail] {
              if (detached->load()) return;
              OnFacts(QString::fromStdString(path), facts);
              if (!thumbnail.isNull())
                m_model->SetThumbnail(QString::fromStdString(path), thumbnail);
            },
            Qt::QueuedConnection);
      });
}

CMirovexDlg::~CMirovexDlg() {
  m_pDetached->store(true);
  m_prober.reset();
  if (!m_worker.joinable()) return;
  // The window is going away under a running conversion: stop it, and let the job
  // end without the window, serving any call that already waits on this thread.
  m_bCancel.store(true);
  m_jobWindow->Detach();
  while (!m_bWorkerDone.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The end-of-run notice may have been served by the loop above, joining already.
  if (m_worker.joinable()) m_worker.join();
}

void CMirovexDlg::OnInitDialog() {
  const QString aboutText = QString::fromUtf8(kAboutBoxMenuText);
  if (!aboutText.isEmpty()) {
    // The window manager owns the system menu here; the window's own menu stands in.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* about = new QAction(aboutText, this);
    connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    addAction(about);
  }
  setWindowIcon(m_hIcon);
  CMultiLanguage::SelectLanguage();
  CMultiLanguage::TranslateWindow(this);
  m_model->Retranslate();
  m_btnStart->setToolTip(Text("Translate.StartTip"));
  m_checkJoin->setToolTip(Text("Translate.JoinTip"));
  // The facts are not there yet: each column gets the room of its header or of a
  // long value, whichever is wider; the name the rest but the state's.
  const QFontMetrics metrics(m_list->font());
  const int padding = metrics.horizontalAdvance(QStringLiteral("xxx"));
  const std::pair<int, const char*> samples[] = {
      {CRecordingListModel::kLength, "00:00:00"}, {CRecordingListModel::kResolution, "0000×0000"},
      {CRecordingListModel::kCodec, "H.265"},     {CRecordingListModel::kFrameRate, "30"},
      {CRecordingListModel::kSound, "yes"},       {CRecordingListModel::kSize, "0000.0 MB"},
      {CRecordingListModel::kFrom, "00:00.000"},  {CRecordingListModel::kTo, "00:00.000"}};
  const auto headerWidth = [&](int column) {
    return metrics.horizontalAdvance(
        m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
  };
  int factsWidth = 0;
  for (const auto& [column, sample] : samples) {
    const int width =
        std::max(headerWidth(column), metrics.horizontalAdvance(QString::fromUtf8(sample))) +
        padding;
    m_list->setColumnWidth(column, width);
    factsWidth += width;
  }
  // The state must stay in sight, in every language: the name gives up room for it,
  // down to a few letters beside its thumbnail.
  const int stateWidth =
      std::max({headerWidth(CRecordingListModel::kState),
                metrics.horizontalAdvance(Text("Translate.RowWaiting")),
                metrics.horizontalAdvance(TextWith("Translate.RowConverting", {"100"}))}) +
      padding;
  const int letter = metrics.horizontalAdvance(QLatin1Char('x'));
  // The viewport is laid out only when shown: the list's width less its frame and bar.
  const int listWidth =
      m_list->width() - 2 * m_list->frameWidth() - m_list->verticalScrollBar()->sizeHint().width();
  const int room = listWidth - factsWidth - stateWidth;
  m_list->setColumnWidth(
      CRecordingListModel::kName,
      kThumbnailSize.width() + std::clamp(room - kThumbnailSize.width(), letter * 8, letter * 20));
  // After the translation, which would take a remembered path for a key.
  LoadSettings();
  m_editVideoPath->setFocus(Qt::OtherFocusReason);
}

void CMirovexDlg::LoadSettings() {
  QSettings settings{QLatin1String(kSettingsName), QLatin1String(kSettingsName)};
  m_editVideoPath->setText(settings.value(QLatin1String(kRecordingSetting)).toString());
  m_editOutPath->setText(settings.value(QLatin1String(kOutputFolderSetting)).toString());
  m_checkNameAfter->setChecked(
      settings.value(QLatin1String(kNameAfterRecordingSetting), false).toBool());
}

void CMirovexDlg::SaveSettings() const {
  QSettings settings{QLatin1String(kSettingsName), QLatin1String(kSettingsName)};
  settings.setValue(QLatin1String(kRecordingSetting), m_editVideoPath->text());
  settings.setValue(QLatin1String(kOutputFolderSetting), m_editOutPath->text());
  settings.setValue(QLatin1String(kNameAfterRecordingSetting), m_checkNameAfter->isChecked());
}

void CMirovexDlg::SetPathChooser(std::unique_ptr<IPathChooser> chooser) {
  m_pathChooser = std::move(chooser);
}

void CMirovexDlg::SetRecordingPath(const QString& path) {
  m_editVideoPath->setText(path);
}

void CMirovexDlg::SetConverter(Converter convert) {
  m_convert = std::move(convert);
}

void CMirovexDlg::SetJoiner(Joiner join) {
  m_join = std::move(join);
}

void CMirovexDlg::SetFolderOpener(std::function<void(const QUrl&)> open) {
  m_openFolder = std::move(open);
}

QWidget* CMirovexDlg::Control(int id) const {
  for (QObject* child : children()) {
    if (!child->isWidgetType()) continue;
    const QVariant value = child->property("id");
    if (value.isValid() && value.toInt() == id) return static_cast<QWidget*>(child);
  }
  return nullptr;
}

void CMirovexDlg::OnBnClickedChooseAudio() {
  if (m_bConverting) return;
  if (auto path = m_pathChooser->ChooseFileToOpen(
          this, QStringLiteral("mp3"),
          {QStringLiteral("mp3(*.mp3)"), QStringLiteral("aac(*.aac)"),
           QStringLiteral("pcm(*.pcm)")}))
    m_editAudioPath->setText(*path);
}

void CMirovexDlg::OnBnClickedChoosePath() {
  if (m_bConverting) return;
  if (auto folder = m_pathChooser->ChooseFolder(this)) m_editOutPath->setText(*folder);
}

void CMirovexDlg::OnSysCommand(unsigned command) {
  switch (command & 0xFFF0) {
    case IDM_ABOUTBOX: {
      CAboutDlg dlgAbout(this);
      dlgAbout.exec();
      break;
    }
    case SC_MINIMIZE:
      showMinimized();
      break;
    case SC_RESTORE:
      showNormal();
      break;
    case SC_CLOSE:
      close();
      break;
    default:
      break;
  }
}

std::string CMirovexDlg::GetFieldText(int id) {
  QWidget* control = Control(id);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(control))
    text = edit->text();
  else if (auto* label = qobject_cast<QLabel*>(control))
    text = label->text();
  else if (auto* button = qobject_cast<QPushButton*>(control))
    text = button->text();
  return Utf8(text);
}

void CMirovexDlg::keyPressEvent(QKeyEvent* event) {
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // A focused button takes Enter; anywhere else Enter is the dialog's OK.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
      button->click();
    } else if (!m_bConverting) {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}
