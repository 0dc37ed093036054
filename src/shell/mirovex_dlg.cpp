#include "shell/mirovex_dlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <algorithm>

#include "core/files/preflight.h"
#include "lang/display_text.h"
#include "lang/multi_language.h"
#include "shell/about_dlg.h"
#include "shell/dialog_units.h"
#include "shell/ui_thread_job_window.h"

namespace {

// Template size of IDD_MIROVEX_DIALOG in dialog units, grown by the progress row.
constexpr int kTemplateWidth = 227;
constexpr int kTemplateHeight = 92;
// The progress row: the percentage under the Start button, the bar beside it.
constexpr QRect kPercentRect{174, 82, 50, 8};
constexpr int kProgressBarLeft = 3;
constexpr int kProgressBarWidth = 167;
constexpr int kProgressBarHeight = 3;
constexpr int kProgressSteps = 1000;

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

void SetControlId(QWidget* control, int id, const char* name) {
  control->setProperty("id", id);
  if (name) control->setObjectName(QString::fromLatin1(name));
}

QPushButton* MakeButton(QWidget* parent, int id, const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  SetControlId(button, id, name);
  // The template has no default button: Enter in a field must not press one.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

template <typename Edit>
Edit* MakeEdit(QWidget* parent, int id, const char* name) {
  auto* edit = new Edit(parent);
  SetControlId(edit, id, name);
  // Dropped files belong to the window, not to the field under the cursor.
  edit->setAcceptDrops(false);
  return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  SetControlId(label, IDC_STATIC, nullptr);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 72, 96, 128, 256})
    icon.addFile(QStringLiteral(":/icons/mirovex_%1.png").arg(size), QSize(size, size));
  return icon;
}

QString Text(const char* key) {
  return DisplayText(CMultiLanguage::GetString(key));
}

// The text of `key` with its "%s" replaced by `path`.
QString TextWithPath(const char* key, const QString& path) {
  QString text = Text(key);
  if (text.contains(QStringLiteral("%s")))
    text.replace(text.indexOf(QStringLiteral("%s")), 2, path);
  else
    text += QStringLiteral(": ") + path;
  return text;
}

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// The icons live in this static library; make sure its resources are linked in.
static void InitShellResources() {
  Q_INIT_RESOURCE(mirovex);
}

QString DisplayText(const std::string& bytes) {
  return QString::fromStdString(ToDisplayUtf8(bytes));
}

bool IsRecordingFile(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix != QLatin1String("h264") && suffix != QLatin1String("h265")) return false;
  return !mirovex::core::CheckRecording(Utf8(path)).has_value();
}

CMirovexDlg::CMirovexDlg(QWidget* parent)
    : QDialog(parent),
      m_hIcon((InitShellResources(), ApplicationIcon())),
      m_pathChooser(std::make_unique<CFileDialogChooser>()),
      m_convert(JobOptions{}.convert),
      m_openFolder([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_jobWindow(std::make_unique<CUiThreadJobWindow>(this, *this)) {
  CreateControls();
  OnInitDialog();
}

CMirovexDlg::~CMirovexDlg() {
  if (!m_worker.joinable()) return;
  // The window is going away under a running conversion: stop it, and let the job
  // end without the window, serving any call that already waits on this thread.
  m_bCancel.store(true);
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

  // Template order: it is also the tab order and the order the translation visits.
  m_editVideoPath = MakeEdit<CEdit>(this, IDC_VIDEO_PATH, "IDC_VIDEO_PATH");
  Place(m_editVideoPath, {2, 14, 169, 14}, Anchor::kStretch);
  Place(MakeLabel(this, "Translate.VideoPath"), {2, 4, 96, 8}, Anchor::kLeft);
  m_btnStart = MakeButton(this, IDC_START, "IDC_START", "Translate.Start");
  Place(m_btnStart, {174, 68, 50, 14}, Anchor::kRight);
  m_btnChooseVideo = MakeButton(this, IDC_CHOOSE_VIDEO, "IDC_CHOOSE_VIDEO", "Translate.Choice");
  Place(m_btnChooseVideo, {174, 14, 50, 14}, Anchor::kRight);
  m_editOutPath = MakeEdit<QLineEdit>(this, IDC_OUT_PATH, "IDC_OUT_PATH");
  Place(m_editOutPath, {2, 42, 169, 14}, Anchor::kStretch);
  Place(MakeLabel(this, "Translate.OutPath"), {2, 33, 96, 8}, Anchor::kLeft);
  m_btnChoosePath = MakeButton(this, IDC_CHOOSE_PATH, "IDC_CHOOSE_PATH", "Translate.Path");
  Place(m_btnChoosePath, {174, 42, 50, 14}, Anchor::kRight);
  m_editAudioPath = MakeEdit<QLineEdit>(this, IDC_AUDIO_PATH, "IDC_AUDIO_PATH");
  Place(m_editAudioPath, {-2, 111, 169, 14}, Anchor::kLeft);
  m_editAudioPath->hide();
  QLabel* audioLabel = MakeLabel(this, "Translate.AudioPATH");
  Place(audioLabel, {2, 90, 41, 17}, Anchor::kLeft);
  audioLabel->hide();
  m_btnChooseAudio = MakeButton(this, IDC_CHOOSE_AUDIO, "IDC_CHOOSE_AUDIO", "Translate.Choice");
  Place(m_btnChooseAudio, {14, 95, 50, 14}, Anchor::kLeft);
  m_btnChooseAudio->hide();
  m_staticStatus = MakeLabel(this, "");
  SetControlId(m_staticStatus, IDC_STATUS, "IDC_STATUS");
  m_staticStatus->setWordWrap(true);
  Place(m_staticStatus, {3, 59, 167, 22}, Anchor::kStretch);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("progress"));
  m_progress->setRange(0, kProgressSteps);
  m_progress->setValue(0);
  // The bar is too thin for text; the percentage stands beside it.
  m_progress->setTextVisible(false);
  m_percent = MakeLabel(this, "");
  m_percent->setObjectName(QStringLiteral("percent"));
  Place(m_percent, kPercentRect, Anchor::kRight);

  // The window can be widened, not narrowed below the template; its height is fixed.
  const CDialogUnits du = CDialogUnits::FromFont(TemplateFont());
  setMinimumSize(du.X(kTemplateWidth), du.Y(kTemplateHeight));
  setMaximumHeight(du.Y(kTemplateHeight));
  resize(minimumSize());
  LayOut();

  connect(m_btnStart, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedStart);
  connect(m_btnChooseVideo, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChooseVideo);
  connect(m_btnChoosePath, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChoosePath);
  connect(m_btnChooseAudio, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChooseAudio);
}

void CMirovexDlg::Place(QWidget* control, QRect rect, Anchor anchor) {
  m_placements.push_back({control, rect, anchor});
}

void CMirovexDlg::LayOut() {
  const CDialogUnits du = CDialogUnits::FromFont(TemplateFont());
  const int extra = std::max(0, width() - du.X(kTemplateWidth));
  for (const Placement& placement : m_placements) {
    QRect rect = du.Rect(placement.rect.x(), placement.rect.y(), placement.rect.width(),
                         placement.rect.height());
    if (placement.anchor == Anchor::kStretch) rect.setWidth(rect.width() + extra);
    if (placement.anchor == Anchor::kRight) rect.moveLeft(rect.left() + extra);
    placement.control->setGeometry(rect);
  }
  // Thin, but as thick as the font asks for; centred on the percentage's line.
  const int barHeight = std::max(2, du.Y(kProgressBarHeight));
  const int middle = du.Y(kPercentRect.y()) + du.Y(kPercentRect.height()) / 2;
  m_progress->setGeometry(du.X(kProgressBarLeft), middle - barHeight / 2,
                          du.X(kProgressBarWidth) + extra, barHeight);
}

void CMirovexDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOut();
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
  // After the translation, which would take a remembered path for a key.
  LoadSettings();
  m_editVideoPath->setFocus(Qt::OtherFocusReason);
}

void CMirovexDlg::LoadSettings() {
  QSettings settings{QLatin1String(kSettingsName), QLatin1String(kSettingsName)};
  m_editVideoPath->setText(settings.value(QLatin1String(kRecordingSetting)).toString());
  m_editOutPath->setText(settings.value(QLatin1String(kOutputFolderSetting)).toString());
}

void CMirovexDlg::SaveSettings() const {
  QSettings settings{QLatin1String(kSettingsName), QLatin1String(kSettingsName)};
  settings.setValue(QLatin1String(kRecordingSetting), m_editVideoPath->text());
  settings.setValue(QLatin1String(kOutputFolderSetting), m_editOutPath->text());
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

void CMirovexDlg::OnBnClickedStart() {
  if (m_bConverting) {
    // The button reads "Stop" while a conversion runs.
    m_bCancel.store(true);
    m_btnStart->setEnabled(false);
    return;
  }
  SaveSettings();
  m_bCancel.store(false);
  m_progress->setValue(0);
  m_percent->clear();
  SetConverting(true);
  m_bWorkerDone.store(false);
  JobOptions options;
  options.convert = m_convert;
  options.cancel = &m_bCancel;
  m_worker = std::thread([this, options = std::move(options)] {
    RunConversionJob(*m_jobWindow, options);
    m_bWorkerDone.store(true);
    QMetaObject::invokeMethod(
        this, [this] { OnConversionFinished(); }, Qt::QueuedConnection);
  });
}

void CMirovexDlg::OnConversionFinished() {
  if (m_worker.joinable()) m_worker.join();
  SetConverting(false);
  emit conversionFinished();
  if (m_bCloseAfterRun) {
    m_bCloseAfterRun = false;
    QDialog::done(QDialog::Rejected);
  }
}

void CMirovexDlg::SetConverting(bool converting) {
  if (converting) {
    m_focusBeforeRun = focusWidget();
    m_startText = m_btnStart->text();
  }
  m_bConverting = converting;
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_editVideoPath, m_btnChooseVideo, m_editOutPath,
                                       m_btnChoosePath, m_editAudioPath, m_btnChooseAudio})
    control->setEnabled(!converting);
  m_btnStart->setEnabled(true);
  m_btnStart->setText(converting ? Text("Translate.Stop") : m_startText);
  if (converting)
    m_btnStart->setFocus(Qt::OtherFocusReason);
  else if (m_focusBeforeRun)
    m_focusBeforeRun->setFocus(Qt::OtherFocusReason);
}

bool CMirovexDlg::AskToStop() {
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("stopQuestion"));
  box.setWindowTitle(QCoreApplication::applicationName());
  box.setTextFormat(Qt::PlainText);
  box.setText(Text("Translate.StopQuestion"));
  box.setIcon(QMessageBox::Question);
  QPushButton* stop = box.addButton(Text("Translate.Stop"), QMessageBox::AcceptRole);
  stop->setObjectName(QStringLiteral("stop"));
  QPushButton* keepGoing = box.addButton(Text("Translate.Continue"), QMessageBox::RejectRole);
  keepGoing->setObjectName(QStringLiteral("continue"));
  box.setDefaultButton(stop);
  box.setEscapeButton(keepGoing);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
  return box.clickedButton() == stop;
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
  QStringList paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  const auto taken = std::find_if(paths.cbegin(), paths.cend(), IsRecordingFile);
  if (taken == paths.cend()) {
    // Refused, and said why: the field keeps what it had.
    const QString& first = paths.front();
    m_staticStatus->setText(QFileInfo(first).isDir()
                                ? TextWithPath("Translate.DropFolder", first)
                                : TextWithPath("Translate.DropNotRecording", first));
    return;
  }
  m_editVideoPath->setText(*taken);
  m_staticStatus->setText(paths.size() > 1 ? TextWithPath("Translate.DropSeveral", *taken)
                                           : QString());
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

void CMirovexDlg::SetStatus(const std::string& text) {
  const QString display = DisplayText(text);
  m_staticStatus->setText(display);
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

void CMirovexDlg::ShowSuccess(const std::string& text, const std::string& mp4Path) {
  const QString path = QString::fromStdString(mp4Path);
  QMessageBox box(this);
  box.setWindowTitle(QCoreApplication::applicationName());
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(text) + QLatin1Char('\n') + path);
  box.setIcon(QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  QPushButton* open = box.addButton(Text("Translate.OpenFolder"), QMessageBox::ActionRole);
  open->setObjectName(QStringLiteral("openFolder"));
  box.setDefaultButton(QMessageBox::Ok);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
  if (box.clickedButton() == open && m_openFolder)
    m_openFolder(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void CMirovexDlg::SetProgress(std::uint64_t done, std::uint64_t total) {
  int value = 0;
  if (total > 0) {
    const double fraction = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    value = static_cast<int>(fraction * kProgressSteps);
  }
  m_progress->setValue(value);
  m_percent->setText(QStringLiteral("%1%").arg(value * 100 / kProgressSteps));
}

void CMirovexDlg::done(int result) {
  if (m_bConverting) {
    // Esc, the close box and Alt+F4 while converting: ask, and close once stopped.
    if (m_bCloseAfterRun || !AskToStop()) return;
    if (m_bConverting) {
      m_bCloseAfterRun = true;
      m_bCancel.store(true);
      m_btnStart->setEnabled(false);
      return;
    }
    // The run ended while the question was up: close now.
  }
  SaveSettings();
  QDialog::done(result);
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

// A drop is always taken as a copy: accepting a proposed move would let the source
// delete the recording.
void CMirovexDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (m_bConverting || !event->mimeData()->hasUrls()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CMirovexDlg::dragMoveEvent(QDragMoveEvent* event) {
  if (m_bConverting || !event->mimeData()->hasUrls()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CMirovexDlg::dropEvent(QDropEvent* event) {
  if (m_bConverting || !event->mimeData()->hasUrls()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  OnDropFiles(event->mimeData()->urls());
}
