#include "shell/mirovex_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <set>

#include "batch/paths.h"
#include "core/files/preflight.h"
#include "core/index/index_store.h"
#include "lang/multi_language.h"
#include "shell/about_dlg.h"
#include "shell/conversion_run.h"
#include "shell/dialog_layout.h"
#include "shell/mirovex_dlg_shared.h"
#include "shell/preview_pane.h"
#include "shell/recording_list.h"
#include "shell/recording_list_model.h"
#include "shell/window_settings.h"

namespace {

// The system menu's About item text. Empty, so no item is offered.
constexpr char kAboutBoxMenuText[] = "";

// Window-manager commands that OnSysCommand passes on.
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_CLOSE = 0xF060;
constexpr unsigned SC_RESTORE = 0xF120;

QIcon ApplicationIcon() {
  QIcon icon;
  // Each picture is registered with its own size, so Qt can choose the best fit instead of scaling
  // a single one.
  for (int size : {16, 24, 32, 48, 64, 72, 96, 128, 256})
    icon.addFile(QStringLiteral(":/icons/mirovex_%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace

// The icons live in this static library; make sure its resources are linked in.
static void InitShellResources() {
  // This macro must not be used inside a namespace, which is why the function stands outside the
  // unnamed one.
  Q_INIT_RESOURCE(mirovex);
}

CMirovexDlg::CMirovexDlg(QWidget* parent, mirovex::core::IndexStore* indexes)
    : QDialog(parent),
      m_hIcon((InitShellResources(), ApplicationIcon())),
      m_ownIndexes(indexes ? nullptr : std::make_unique<mirovex::core::IndexStore>()),
      m_indexes(indexes ? indexes : m_ownIndexes.get()),
      m_pathChooser(std::make_unique<CFileDialogChooser>()),
      m_convert(JobOptions{}.convert),
      m_join(JobOptions{}.join),
      m_openFolder([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_run(std::make_unique<CConversionRun>(*this)) {
  CreateControls();
  WireControls();
  OnInitDialog();
}

CMirovexDlg::~CMirovexDlg() {
  // A run still going is stopped and waited for before the controls it reports to go.
  m_run.reset();
  // The list's prober and the preview's decoder read through the indexes, which may be
  // the window's own: their threads end before the indexes go.
  m_list->StopReading();
  m_preview->SetOpener({});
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
  m_list->Model().Retranslate();
  m_btnStart->setToolTip(Text("Translate.StartTip"));
  m_checkJoin->setToolTip(Text("Translate.JoinTip"));
  m_list->FitColumns();
  // After the translation, which would take a remembered path for a key.
  LoadSettings();
  FocusStart();
}

void CMirovexDlg::FocusStart() {
  // With a list the work is in it: its keys and the preview's are at hand.
  if (ListModel().RowCount() > 0)
    ListView()->setFocus(Qt::OtherFocusReason);
  else
    m_editVideoPath->setFocus(Qt::OtherFocusReason);
}

void CMirovexDlg::LoadSettings() {
  const WindowSettings settings = WindowSettings::Load();
  m_editVideoPath->setText(settings.recording);
  m_editOutPath->setText(settings.outputFolder);
  m_recordingFolder = settings.recordingFolder;
  m_pathChooser->SetStartFolder(m_recordingFolder);
  // The rows not converted when the window was last closed, with their parts.
  QStringList paths;
  for (const WindowSettings::ListRow& row : settings.list)
    if (QFileInfo(row.path).isFile()) paths << row.path;
  m_list->Add(paths);
  CRecordingListModel& model = ListModel();
  for (const WindowSettings::ListRow& row : settings.list) {
    for (int i = 0; i < model.RowCount(); ++i)
      if (model.RowAt(i).path == row.path) {
        // A time kept, else the text typed (a time kept as text by an earlier version).
        const auto end = [](std::optional<qint64> us, const QString& text) {
          return us ? CRecordingListModel::RangeEnd{*us, {}}
                    : CRecordingListModel::RangeEnd::FromText(text);
        };
        model.SetRange(i, end(row.fromUs, row.from), end(row.toUs, row.to));
      }
  }
  m_bNamingChosen = settings.nameAfterRecording.has_value();
  if (m_bNamingChosen)
    m_checkNameAfter->setChecked(*settings.nameAfterRecording);
  else
    FollowListNaming();
}

void CMirovexDlg::SaveSettings() const {
  WindowSettings settings;
  settings.recording = m_editVideoPath->text();
  settings.outputFolder = m_editOutPath->text();
  settings.recordingFolder = m_recordingFolder;
  if (m_bNamingChosen) settings.nameAfterRecording = m_checkNameAfter->isChecked();
  const CRecordingListModel& model = ListModel();
  for (int i = 0; i < model.RowCount(); ++i) {
    const CRecordingListModel::Row& row = model.RowAt(i);
    if (row.state != RowState::kDone)
      settings.list.append({row.path, row.from.us, row.to.us, row.from.typed, row.to.typed});
  }
  settings.Save();
}

void CMirovexDlg::FollowListNaming() {
  if (m_bNamingChosen) return;
  // setChecked emits a signal when the state changes; the flag marks that change as the program's,
  // not the user's. More than one row ticks the box, one or none clears it.
  m_bFollowingList = true;
  m_checkNameAfter->setChecked(ListModel().RowCount() > 1);
  m_bFollowingList = false;
}

void CMirovexDlg::RememberRecordingFolder(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const QFileInfo first(paths.front());
  // Only the first path counts: a folder is remembered itself, a file by the folder that holds it.
  m_recordingFolder = first.isDir() ? first.absoluteFilePath() : first.absolutePath();
  m_pathChooser->SetStartFolder(m_recordingFolder);
}

void CMirovexDlg::UpdatePlannedNames() {
  // The names stay as they were planned while a run is going.
  if (m_bConverting) return;
  CRecordingListModel& model = ListModel();
  std::vector<QString> names(static_cast<std::size_t>(model.RowCount()));
  const std::string folder = mirovex::core::ExpandHome(TrimBlanks(Utf8(m_editOutPath->text())));
  // Time names are made when each conversion starts: nothing to tell before.
  if (!folder.empty() && m_checkNameAfter->isChecked()) {
    const bool join = Joining();
    // Names planned for earlier rows are not on disk yet, so they are passed along as taken. With
    // cam01.h264 from two folders and no such MP4 present, the first row gets cam01.mp4 and the
    // second cam01-1.mp4.
    std::set<std::string> taken;
    for (const int row : model.RunRows(join)) {
      const std::string path =
          mirovex::batch::Mp4PathAfterRecording(folder, Utf8(model.RowAt(row).path), taken);
      taken.insert(path);
      names[static_cast<std::size_t>(row)] = QFileInfo(QString::fromStdString(path)).fileName();
      if (join) break;  // one MP4, named after the first
    }
  }
  // Called even when nothing was planned, so clearing the box or the folder replaces the earlier
  // names with empty ones.
  model.SetPlannedNames(names);
}

void CMirovexDlg::SetPathChooser(std::unique_ptr<IPathChooser> chooser) {
  m_pathChooser = std::move(chooser);
  // The new chooser has not seen the folder that was given to the one it replaces.
  m_pathChooser->SetStartFolder(m_recordingFolder);
}

CRecordingListModel& CMirovexDlg::ListModel() const {
  return m_list->Model();
}

QTreeView* CMirovexDlg::ListView() const {
  return m_list->View();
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
  // The list sits in the splitter it shares with the preview: not only direct children.
  for (QWidget* child : findChildren<QWidget*>()) {
    // Controls carry their number in the dynamic property "id". A widget without it gives an
    // invalid value, which toInt would turn into 0 and so match an id of 0.
    const QVariant value = child->property("id");
    if (value.isValid() && value.toInt() == id) return child;
  }
  return nullptr;
}

void CMirovexDlg::OnBnClickedChooseAudio() {
  if (m_bConverting) return;
  // Without a chosen path the field keeps its text.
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
  // The low four bits are masked off before comparing: 0xF063 becomes 0xF060 and counts as
  // SC_CLOSE.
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

// An unknown id gives an empty text, because qobject_cast passes a null pointer through. So does a
// control of another kind, such as a check box.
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
  // Enter on the number pad arrives with the keypad modifier and must be let in. Enter with Ctrl
  // or Shift goes on to QDialog.
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // A focused button takes Enter; anywhere else Enter is the dialog's OK, but only
    // while there is no work to lose: no list and no run.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
      button->click();
    } else if (!m_bConverting && ListModel().RowCount() == 0) {
      accept();
    }
    // The key is used up even when nothing was done; passed on, QDialog could press its default
    // button.
    return;
  }
  QDialog::keyPressEvent(event);
}
