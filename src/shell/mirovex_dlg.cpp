#include "shell/mirovex_dlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>

#include "lang/display_text.h"
#include "lang/multi_language.h"
#include "pipeline/aac_encoder.h"
#include "pipeline/mp4_muxer.h"
#include "shell/about_dlg.h"
#include "shell/dialog_units.h"
#include "shell/ui_thread_job_window.h"

namespace {

// Template size of IDD_MIROVEX_DIALOG in dialog units.
constexpr int kTemplateWidth = 227;
constexpr int kTemplateHeight = 86;
// The progress bar sits below the status line; the window grows by its height.
constexpr int kProgressBarTop = 83;
constexpr int kProgressBarPixels = 6;
constexpr int kProgressSteps = 1000;

// The system menu's About item text. Empty, so no item is offered.
constexpr char kAboutBoxMenuText[] = "";

// Window-manager commands that OnSysCommand passes on.
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_CLOSE = 0xF060;
constexpr unsigned SC_RESTORE = 0xF120;

void SetControlId(QWidget* control, int id, const char* name) {
  control->setProperty("id", id);
  if (name) control->setObjectName(QString::fromLatin1(name));
}

QPushButton* MakeButton(QWidget* parent, const CDialogUnits& du, int id, const char* name,
                        const char* text, QRect rect) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  SetControlId(button, id, name);
  button->setGeometry(du.Rect(rect.x(), rect.y(), rect.width(), rect.height()));
  // The template has no default button: Enter in a field must not press one.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

template <typename Edit>
Edit* MakeEdit(QWidget* parent, const CDialogUnits& du, int id, const char* name, QRect rect) {
  auto* edit = new Edit(parent);
  SetControlId(edit, id, name);
  edit->setGeometry(du.Rect(rect.x(), rect.y(), rect.width(), rect.height()));
  // Dropped files belong to the window, not to the field under the cursor.
  edit->setAcceptDrops(false);
  return edit;
}

QLabel* MakeLabel(QWidget* parent, const CDialogUnits& du, const char* text, QRect rect) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  SetControlId(label, IDC_STATIC, nullptr);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(du.Rect(rect.x(), rect.y(), rect.width(), rect.height()));
  return label;
}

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

QString DisplayText(const std::string& bytes) {
  return QString::fromStdString(ToDisplayUtf8(bytes));
}

QString CutToUtf8Bytes(const QString& path, int maxBytes) {
  QByteArray bytes = path.toUtf8();
  if (bytes.size() <= maxBytes) return path;
  qsizetype cut = maxBytes;
  // Step back over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  bytes.truncate(cut);
  return QString::fromUtf8(bytes);
}

CMirovexDlg::CMirovexDlg(QWidget* parent)
    : QDialog(parent),
      m_hIcon((InitShellResources(), ApplicationIcon())),
      m_pathChooser(std::make_unique<CFileDialogChooser>()),
      m_stages(DefaultJobStages()),
      m_jobWindow(std::make_unique<CUiThreadJobWindow>(this, *this)) {
  m_stages.encode = [](const std::string& alawPath, const std::string& aacPath,
                       const ProgressFn& progress) {
    return CMirovexDlg::EncodeAacFile(alawPath, aacPath, progress);
  };
  m_stages.mux = [](const std::string& videoPath, const std::string& audioPath,
                    const std::string& outFolder, int* nVideoFps, const ProgressFn& progress) {
    return CMirovexDlg::MuxMp4(videoPath, audioPath, outFolder, nVideoFps, progress);
  };
  CreateControls();
  OnInitDialog();
}

CMirovexDlg::~CMirovexDlg() {
  if (!m_worker.joinable()) return;
  // The window is going away under a running conversion: let the job finish
  // without it, serving any call that already waits on this thread.
  m_jobWindow->Detach();
  while (!m_bWorkerDone.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The end-of-run notice may have been served by the loop above, joining already.
  if (m_worker.joinable()) m_worker.join();
}

void CMirovexDlg::CreateControls() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(TemplateFont());
  setWindowTitle(QStringLiteral("Translate.Title"));
  setAcceptDrops(true);
  setSizeGripEnabled(false);

  const CDialogUnits du = CDialogUnits::FromFont(TemplateFont());
  setFixedSize(du.X(kTemplateWidth), du.Y(kTemplateHeight) + kProgressBarPixels);

  // Template order: it is also the tab order and the order the translation visits.
  m_editVideoPath = MakeEdit<CEdit>(this, du, IDC_VIDEO_PATH, "IDC_VIDEO_PATH", {2, 14, 169, 14});
  MakeLabel(this, du, "Translate.VideoPath", {2, 4, 96, 8});
  m_btnStart = MakeButton(this, du, IDC_START, "IDC_START", "Translate.Start", {174, 68, 50, 14});
  m_btnChooseVideo = MakeButton(this, du, IDC_CHOOSE_VIDEO, "IDC_CHOOSE_VIDEO", "Translate.Choice",
                                {174, 14, 50, 14});
  m_editOutPath = MakeEdit<QLineEdit>(this, du, IDC_OUT_PATH, "IDC_OUT_PATH", {2, 42, 169, 14});
  MakeLabel(this, du, "Translate.OutPath", {2, 33, 96, 8});
  m_btnChoosePath =
      MakeButton(this, du, IDC_CHOOSE_PATH, "IDC_CHOOSE_PATH", "Translate.Path", {174, 42, 50, 14});
  m_editAudioPath =
      MakeEdit<QLineEdit>(this, du, IDC_AUDIO_PATH, "IDC_AUDIO_PATH", {-2, 111, 169, 14});
  m_editAudioPath->hide();
  MakeLabel(this, du, "Translate.AudioPATH", {2, 90, 41, 17})->hide();
  m_btnChooseAudio = MakeButton(this, du, IDC_CHOOSE_AUDIO, "IDC_CHOOSE_AUDIO", "Translate.Choice",
                                {14, 95, 50, 14});
  m_btnChooseAudio->hide();
  m_staticStatus = MakeLabel(this, du, "", {3, 59, 167, 22});
  SetControlId(m_staticStatus, IDC_STATUS, "IDC_STATUS");
  m_staticStatus->setWordWrap(true);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("progress"));
  m_progress->setRange(0, kProgressSteps);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  m_progress->setGeometry(du.X(3), du.Y(kProgressBarTop), du.X(kTemplateWidth - 6),
                          kProgressBarPixels);

  connect(m_btnStart, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedStart);
  connect(m_btnChooseVideo, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChooseVideo);
  connect(m_btnChoosePath, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChoosePath);
  connect(m_btnChooseAudio, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChooseAudio);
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
  m_editVideoPath->setFocus(Qt::OtherFocusReason);
}

void CMirovexDlg::SetPathChooser(std::unique_ptr<IPathChooser> chooser) {
  m_pathChooser = std::move(chooser);
}

void CMirovexDlg::SetRecordingPath(const QString& path) {
  m_editVideoPath->setText(path);
}

void CMirovexDlg::SetJobStages(JobStages stages) {
  m_stages = std::move(stages);
}

void CMirovexDlg::SetJobEnvironment(JobEnvironment environment) {
  m_environment = std::move(environment);
}

QWidget* CMirovexDlg::Control(int id) const {
  for (QObject* child : children()) {
    if (!child->isWidgetType()) continue;
    const QVariant value = child->property("id");
    if (value.isValid() && value.toInt() == id) return static_cast<QWidget*>(child);
  }
  return nullptr;
}

void CMirovexDlg::OnBnClickedStart() {
  if (m_bConverting) return;
  SetConverting(true);
  m_bWorkerDone.store(false);
  m_worker = std::thread([this, stages = m_stages, environment = m_environment] {
    RunConversionJob(*m_jobWindow, stages, environment);
    m_bWorkerDone.store(true);
    QMetaObject::invokeMethod(
        this, [this] { OnConversionFinished(); }, Qt::QueuedConnection);
  });
}

void CMirovexDlg::OnConversionFinished() {
  if (m_worker.joinable()) m_worker.join();
  SetConverting(false);
  emit conversionFinished();
}

void CMirovexDlg::SetConverting(bool converting) {
  if (converting) m_focusBeforeRun = focusWidget();
  m_bConverting = converting;
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_editVideoPath, m_btnStart, m_btnChooseVideo, m_editOutPath,
                                       m_btnChoosePath, m_editAudioPath, m_btnChooseAudio})
    control->setEnabled(!converting);
  if (!converting && m_focusBeforeRun) m_focusBeforeRun->setFocus(Qt::OtherFocusReason);
}

void CMirovexDlg::OnBnClickedChooseVideo() {
  if (m_bConverting) return;
  if (auto path = m_pathChooser->ChooseFileToOpen(
          this, QStringLiteral("h264"),
          {QStringLiteral("h264(*.h264)"), QStringLiteral("h265(*.h265)")}))
    m_editVideoPath->setText(*path);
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

void CMirovexDlg::OnDropFiles(const QList<QUrl>& urls) {
  if (m_bConverting) return;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    m_editVideoPath->setText(CutToUtf8Bytes(url.toLocalFile(), kMaxDroppedPathBytes));
  }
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

int CMirovexDlg::EncodeAacFile(const std::string& alawPath, const std::string& aacPath,
                               const ProgressFn& progress) {
  return ::EncodeAacFile(alawPath, aacPath, std::chrono::milliseconds(1), progress);
}

int CMirovexDlg::MuxMp4(const std::string& videoPath, const std::string& audioPath,
                        const std::string& outFolder, int* nVideoFps, const ProgressFn& progress) {
  return ::MuxMp4(videoPath, audioPath, outFolder, nVideoFps, progress);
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
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void CMirovexDlg::SetStatus(const std::string& text) {
  const QString display = DisplayText(text);
  m_staticStatus->setText(display);
  m_progress->setValue(0);
  emit statusChanged(display);
}

void CMirovexDlg::ShowMessage(const std::string& text) {
  QMessageBox box(this);
  box.setWindowTitle(QCoreApplication::applicationName());
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(text));
  box.setIcon(QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
}

void CMirovexDlg::SetProgress(std::uint64_t done, std::uint64_t total) {
  int value = 0;
  if (total > 0) {
    const double fraction = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    value = static_cast<int>(fraction * kProgressSteps);
  }
  m_progress->setValue(value);
}

void CMirovexDlg::done(int result) {
  // Closing waits for the running conversion.
  if (m_bConverting) return;
  QDialog::done(result);
}

void CMirovexDlg::keyPressEvent(QKeyEvent* event) {
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // A focused button takes Enter; anywhere else Enter is the dialog's OK.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
      button->click();
    } else {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void CMirovexDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (!m_bConverting && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMirovexDlg::dragMoveEvent(QDragMoveEvent* event) {
  if (!m_bConverting && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMirovexDlg::dropEvent(QDropEvent* event) {
  if (m_bConverting || !event->mimeData()->hasUrls()) return;
  OnDropFiles(event->mimeData()->urls());
  event->acceptProposedAction();
}
