#include "shell/mirovex_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "core/files/preflight.h"
#include "core/recording/probe.h"
#include "lang/display_text.h"
#include "lang/multi_language.h"
#include "shell/about_dlg.h"
#include "shell/clip_time_delegate.h"
#include "shell/dialog_units.h"
#include "shell/job/recording_finder.h"
#include "shell/recording_list_model.h"
#include "shell/thumbnail.h"
#include "shell/ui_thread_job_window.h"

namespace {

// Template size of IDD_MIROVEX_DIALOG in dialog units, grown by the naming option, the
// list with its buttons, the join option and the progress row; the window opens larger,
// for the list.
constexpr int kTemplateWidth = 227;
constexpr int kTemplateHeight = 206;
constexpr QSize kOpeningSize{520, 292};
// The list between the fields and the status line takes the height the window gains.
constexpr QRect kListRect{2, 72, 223, 60};
constexpr int kListButtonsTop = 135;
constexpr int kJoinTop = 152;
constexpr int kStatusTop = 165;
// The progress row: the percentage under the Start button, the bar beside it.
constexpr QRect kPercentRect{174, 194, 50, 8};
constexpr int kProgressBarLeft = 3;
constexpr int kProgressBarWidth = 167;
constexpr int kProgressBarHeight = 3;
constexpr int kProgressSteps = 1000;
// How often the list's bar and times are brought up to date.
constexpr int kRunTickMs = 250;
// The program's name, the caption of its message boxes.
constexpr char kProgramName[] = "Mirovex";
// Conversions of a list at once, as the command line's -j 2.
constexpr int kListWorkers = 2;
// Only From and To are editable: by a double-click, F2 or a click on the selected row.
constexpr QAbstractItemView::EditTriggers kListEditTriggers = QAbstractItemView::DoubleClicked |
                                                              QAbstractItemView::EditKeyPressed |
                                                              QAbstractItemView::SelectedClicked;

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

// The text of `key` with %1, %2, ... replaced in order.
QString TextWith(const char* key, const QStringList& values) {
  QString text = Text(key);
  for (int i = 0; i < values.size(); ++i)
    text.replace(QStringLiteral("%") + QString::number(i + 1), values[i]);
  return text;
}

// The files left out, named: one in full, several by name, the first few only.
QString NotRecordingsText(const QStringList& others) {
  if (others.isEmpty()) return {};
  if (others.size() == 1) return TextWithPath("Translate.DropNotRecording", others.front());
  QStringList names;
  for (const QString& other : others.mid(0, 3)) names << QFileInfo(other).fileName();
  if (others.size() > 3) names << QStringLiteral("…");
  return TextWith("Translate.NotRecordings",
                  {QString::number(others.size()), names.join(QStringLiteral(", "))});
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
  return mirovex::core::IsRecording(Utf8(path));
}

QString DurationText(qint64 milliseconds) {
  return CRecordingListModel::LengthText(static_cast<double>(std::max<qint64>(milliseconds, 0)) /
                                         1000.0);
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

void CMirovexDlg::CreateControls() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(TemplateFont());
  setWindowTitle(QStringLiteral("Translate.Title"));
  setAcceptDrops(true);
  setSizeGripEnabled(true);

  // Template order: it is also the tab order and the order the translation visits.
  m_editVideoPath = MakeEdit<CEdit>(this, IDC_VIDEO_PATH, "IDC_VIDEO_PATH");
  Place(m_editVideoPath, {2, 14, 169, 14}, Anchor::kStretch);
  Place(MakeLabel(this, "Translate.VideoPath"), {2, 4, 96, 8}, Anchor::kLeft);
  m_btnStart = MakeButton(this, IDC_START, "IDC_START", "Translate.Start");
  Place(m_btnStart, {174, kStatusTop + 3, 50, 14}, Anchor::kRight, VAnchor::kBottom);
  m_btnChooseVideo = MakeButton(this, IDC_CHOOSE_VIDEO, "IDC_CHOOSE_VIDEO", "Translate.Choice");
  Place(m_btnChooseVideo, {174, 14, 50, 14}, Anchor::kRight);
  m_editOutPath = MakeEdit<QLineEdit>(this, IDC_OUT_PATH, "IDC_OUT_PATH");
  Place(m_editOutPath, {2, 42, 169, 14}, Anchor::kStretch);
  Place(MakeLabel(this, "Translate.OutPath"), {2, 33, 96, 8}, Anchor::kLeft);
  m_btnChoosePath = MakeButton(this, IDC_CHOOSE_PATH, "IDC_CHOOSE_PATH", "Translate.Path");
  Place(m_btnChoosePath, {174, 42, 50, 14}, Anchor::kRight);
  m_editAudioPath = MakeEdit<QLineEdit>(this, IDC_AUDIO_PATH, "IDC_AUDIO_PATH");
  Place(m_editAudioPath, {-2, 311, 169, 14}, Anchor::kLeft);
  m_editAudioPath->hide();
  QLabel* audioLabel = MakeLabel(this, "Translate.AudioPATH");
  Place(audioLabel, {2, 290, 41, 17}, Anchor::kLeft);
  audioLabel->hide();
  m_btnChooseAudio = MakeButton(this, IDC_CHOOSE_AUDIO, "IDC_CHOOSE_AUDIO", "Translate.Choice");
  Place(m_btnChooseAudio, {14, 295, 50, 14}, Anchor::kLeft);
  m_btnChooseAudio->hide();
  m_staticStatus = MakeLabel(this, "");
  SetControlId(m_staticStatus, IDC_STATUS, "IDC_STATUS");
  m_staticStatus->setWordWrap(true);
  Place(m_staticStatus, {3, kStatusTop, 167, 22}, Anchor::kStretch, VAnchor::kBottom);

  m_checkNameAfter = new QCheckBox(QStringLiteral("Translate.NameAfterRecording"), this);
  SetControlId(m_checkNameAfter, IDC_NAME_AFTER_RECORDING, "IDC_NAME_AFTER_RECORDING");
  Place(m_checkNameAfter, {2, 58, 222, 10}, Anchor::kStretch);

  m_model = new CRecordingListModel(this);
  m_list = new QTreeView(this);
  SetControlId(m_list, IDC_LIST, "IDC_LIST");
  m_list->setModel(m_model);
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setAlternatingRowColors(true);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setEditTriggers(kListEditTriggers);
  m_timeDelegate = new CClipTimeDelegate(m_list);
  m_list->setItemDelegateForColumn(CRecordingListModel::kFrom, m_timeDelegate);
  m_list->setItemDelegateForColumn(CRecordingListModel::kTo, m_timeDelegate);
  m_list->setIconSize(kThumbnailSize);
  // A recorder's names differ at their end (channel, date, time): keep both ends.
  m_list->setTextElideMode(Qt::ElideMiddle);
  m_list->setAcceptDrops(false);  // drops belong to the window
  m_list->header()->setStretchLastSection(true);
  m_list->header()->setSectionResizeMode(QHeaderView::Interactive);
  Place(m_list, kListRect, Anchor::kStretch, VAnchor::kStretch);

  m_btnRemove = MakeButton(this, IDC_REMOVE, "IDC_REMOVE", "Translate.Remove");
  Place(m_btnRemove, {2, kListButtonsTop, 44, 14}, Anchor::kLeft, VAnchor::kBottom);
  m_btnMoveUp = MakeButton(this, IDC_MOVE_UP, "IDC_MOVE_UP", "Translate.MoveUp");
  Place(m_btnMoveUp, {48, kListButtonsTop, 30, 14}, Anchor::kLeft, VAnchor::kBottom);
  m_btnMoveDown = MakeButton(this, IDC_MOVE_DOWN, "IDC_MOVE_DOWN", "Translate.MoveDown");
  Place(m_btnMoveDown, {80, kListButtonsTop, 30, 14}, Anchor::kLeft, VAnchor::kBottom);
  m_btnOpen = MakeButton(this, IDC_OPEN, "IDC_OPEN", "Translate.Open");
  Place(m_btnOpen, {110, kListButtonsTop, 50, 14}, Anchor::kRight, VAnchor::kBottom);
  m_btnOpenFolder = MakeButton(this, IDC_OPEN_FOLDER, "IDC_OPEN_FOLDER", "Translate.OpenFolder");
  Place(m_btnOpenFolder, {162, kListButtonsTop, 62, 14}, Anchor::kRight, VAnchor::kBottom);
  // Below the list it acts on; disabled until there are two rows to join.
  m_checkJoin = new QCheckBox(QStringLiteral("Translate.JoinList"), this);
  SetControlId(m_checkJoin, IDC_JOIN, "IDC_JOIN");
  Place(m_checkJoin, {2, kJoinTop, 222, 10}, Anchor::kStretch, VAnchor::kBottom);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("progress"));
  m_progress->setRange(0, kProgressSteps);
  m_progress->setValue(0);
  // The bar is too thin for text; the percentage stands beside it.
  m_progress->setTextVisible(false);
  m_percent = MakeLabel(this, "");
  m_percent->setObjectName(QStringLiteral("percent"));
  Place(m_percent, kPercentRect, Anchor::kRight, VAnchor::kBottom);

  m_runTicker = new QTimer(this);
  m_runTicker->setInterval(kRunTickMs);
  connect(m_runTicker, &QTimer::timeout, this, &CMirovexDlg::ShowListProgress);

  // The window can be widened and heightened, never made smaller than the template.
  const CDialogUnits du = CDialogUnits::FromFont(TemplateFont());
  setMinimumSize(du.X(kTemplateWidth), du.Y(kTemplateHeight));
  resize(du.X(kOpeningSize.width()), du.Y(kOpeningSize.height()));
  LayOut();

  connect(m_btnStart, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedStart);
  connect(m_btnChooseVideo, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChooseVideo);
  connect(m_btnChoosePath, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChoosePath);
  connect(m_btnChooseAudio, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChooseAudio);
  connect(m_btnRemove, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedRemove);
  connect(m_btnMoveUp, &QPushButton::clicked, this, [this] { OnBnClickedMove(-1); });
  connect(m_btnMoveDown, &QPushButton::clicked, this, [this] { OnBnClickedMove(+1); });
  connect(m_btnOpen, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedOpen);
  connect(m_btnOpenFolder, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedOpenFolder);
  connect(m_list, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    // A double-click on From or To edits it.
    if (!(m_model->flags(index) & Qt::ItemIsEditable)) OnBnClickedOpen();
  });
  connect(m_checkJoin, &QCheckBox::toggled, this,
          [this](bool join) { m_model->SetRangesApply(!join); });
  connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CMirovexDlg::UpdateListButtons);
  connect(m_model, &QAbstractItemModel::dataChanged, this, &CMirovexDlg::UpdateListButtons);
  connect(m_model, &QAbstractItemModel::rowsInserted, this, &CMirovexDlg::UpdateListButtons);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CMirovexDlg::UpdateListButtons);
  auto* remove = new QShortcut(QKeySequence::Delete, m_list, nullptr, nullptr, Qt::WidgetShortcut);
  connect(remove, &QShortcut::activated, this, &CMirovexDlg::OnBnClickedRemove);
  // Ctrl+Return starts (and stops) from anywhere in the window; plain Return stays the
  // dialog's own.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* start = new QShortcut(keys, this);
    connect(start, &QShortcut::activated, this, [this] {
      if (m_btnStart->isEnabled()) OnBnClickedStart();
    });
  }
  UpdateListButtons();
}

void CMirovexDlg::Place(QWidget* control, QRect rect, Anchor anchor, VAnchor vAnchor) {
  m_placements.push_back({control, rect, anchor, vAnchor});
}

void CMirovexDlg::LayOut() {
  const CDialogUnits du = CDialogUnits::FromFont(TemplateFont());
  const int extra = std::max(0, width() - du.X(kTemplateWidth));
  const int extraHeight = std::max(0, height() - du.Y(kTemplateHeight));
  for (const Placement& placement : m_placements) {
    QRect rect = du.Rect(placement.rect.x(), placement.rect.y(), placement.rect.width(),
                         placement.rect.height());
    if (placement.anchor == Anchor::kStretch) rect.setWidth(rect.width() + extra);
    if (placement.anchor == Anchor::kRight) rect.moveLeft(rect.left() + extra);
    if (placement.vAnchor == VAnchor::kStretch) rect.setHeight(rect.height() + extraHeight);
    if (placement.vAnchor == VAnchor::kBottom) rect.moveTop(rect.top() + extraHeight);
    placement.control->setGeometry(rect);
  }
  // Thin, but as thick as the font asks for; centred on the percentage's line.
  const int barHeight = std::max(2, du.Y(kProgressBarHeight));
  const int middle = du.Y(kPercentRect.y()) + du.Y(kPercentRect.height()) / 2 + extraHeight;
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
  for (const auto& [column, sample] : samples) {
    const QString header = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    m_list->setColumnWidth(column, std::max(metrics.horizontalAdvance(header),
                                            metrics.horizontalAdvance(QString::fromUtf8(sample))) +
                                       padding);
  }
  m_list->setColumnWidth(CRecordingListModel::kName,
                         kThumbnailSize.width() + metrics.horizontalAdvance(QLatin1Char('x')) * 20);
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

void CMirovexDlg::AddStartPaths(const QStringList& paths) {
  if (paths.size() == 1 && !QFileInfo(paths.front()).isDir())
    SetRecordingPath(paths.front());
  else if (!paths.isEmpty())
    AddToList(paths);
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

void CMirovexDlg::AddToList(const QStringList& paths) {
  std::vector<std::string> names;
  for (const QString& path : paths) names.push_back(Utf8(path));
  const FoundFiles found = FindRecordings(names, mirovex::core::IsRecording);
  QStringList recordings, others;
  for (const std::string& path : found.recordings) recordings << QString::fromStdString(path);
  for (const std::string& path : found.others) others << QString::fromStdString(path);
  if (!recordings.isEmpty()) return TakeIntoList(recordings, others);
  if (paths.size() == 1 && QFileInfo(paths.front()).isDir())
    m_staticStatus->setText(TextWithPath("Translate.NoRecordingsIn", paths.front()));
  else
    m_staticStatus->setText(NotRecordingsText(others));
}

void CMirovexDlg::TakeIntoList(const QStringList& recordings, const QStringList& others) {
  // The field's recording joins the list first, so that Start converts it too.
  const QString typed = QString::fromStdString(TrimBlanks(Utf8(m_editVideoPath->text())));
  QStringList wanted;
  if (!typed.isEmpty() && IsRecordingFile(typed)) {
    wanted << typed;
    m_editVideoPath->clear();
  }
  wanted << recordings;
  const QStringList added = m_model->AddRecordings(wanted);
  for (const QString& path : added) m_prober->Add(Utf8(path));
  if (!added.isEmpty() && m_list->selectionModel()->selectedRows().isEmpty())
    m_list->setCurrentIndex(
        m_model->index(m_model->RowCount() - static_cast<int>(added.size()), 0));

  QString status = TextWith("Translate.ListAdded", {QString::number(added.size())});
  if (others.size() == 1) {
    status += QLatin1Char('\n') + TextWithPath("Translate.DropNotRecording", others.front());
  } else if (others.size() > 1) {
    QStringList names;
    for (const QString& other : others.mid(0, 3)) names << QFileInfo(other).fileName();
    if (others.size() > 3) names << QStringLiteral("…");
    status += QLatin1Char('\n') +
              TextWith("Translate.NotRecordings",
                       {QString::number(others.size()), names.join(QStringLiteral(", "))});
  }
  m_staticStatus->setText(status);
}

void CMirovexDlg::OnFacts(const QString& path, const CFactProber::Facts& facts) {
  if (facts)
    m_model->SetFacts(path, *facts);
  else
    m_model->SetProbeFailure(
        path, DisplayText(FailureMessage(facts.error())).section(QLatin1Char('\n'), -1));
}

void CMirovexDlg::OnBnClickedStart() {
  if (m_bConverting) {
    // The button reads "Stop" while a conversion runs; it asks once.
    if (m_stopQuestion || m_bCancel.load()) return;
    if (!AskToStop() || !m_bConverting) return;
    m_bCancel.store(true);
    m_btnStart->setEnabled(false);
    return;
  }
  SaveSettings();
  CommitListEdit();
  if (m_model->RowCount() == 0)
    StartSingle();
  else
    StartList();
}

void CMirovexDlg::StartSingle() {
  m_bCancel.store(false);
  m_bListRun = false;
  m_progress->setValue(0);
  m_percent->clear();
  SetConverting(true);
  m_bWorkerDone.store(false);
  JobOptions options;
  options.convert = m_convert;
  JobRequest request{.recording = Utf8(m_editVideoPath->text()),
                     .outputFolder = Utf8(m_editOutPath->text()),
                     .naming = m_checkNameAfter->isChecked() ? OutputNaming::kAfterRecording
                                                             : OutputNaming::kTimeStamp,
                     .cancel = &m_bCancel};
  m_worker = std::thread([this, request = std::move(request), options = std::move(options)] {
    RunConversionJob(request, *m_jobWindow, options);
    m_bWorkerDone.store(true);
    QMetaObject::invokeMethod(
        this, [this] { OnConversionFinished(); }, Qt::QueuedConnection);
  });
}

// Tells the window what the list's rows do; the calls come on the list's worker threads
// and are carried over to the window's.
class CMirovexDlg::ListObserver : public IBatchObserver {
 public:
  ListObserver(CMirovexDlg* dlg, std::vector<int> rows, bool join)
      : m_dlg(dlg), m_rows(std::move(rows)), m_bJoin(join), m_detached(dlg->m_pDetached) {}

  void OnRowStarted(std::size_t row) override {
    Post([dlg = m_dlg, row = m_rows[row], join = m_bJoin] { dlg->m_model->SetStarted(row, join); });
  }
  void OnRowProgress(std::size_t row, std::uint64_t done, std::uint64_t total) override {
    Post([dlg = m_dlg, row = m_rows[row], done, total] {
      dlg->m_model->SetProgress(row, done, total);
    });
  }
  void OnRowFinished(std::size_t row, const RowOutcome& outcome) override {
    Post([dlg = m_dlg, row = m_rows[row], outcome] { dlg->m_model->SetOutcome(row, outcome); });
  }

 private:
  template <typename Fn>
  void Post(Fn&& fn) {
    QMetaObject::invokeMethod(
        m_dlg,
        [detached = m_detached, fn = std::forward<Fn>(fn)] {
          if (!detached->load()) fn();
        },
        Qt::QueuedConnection);
  }

  CMirovexDlg* m_dlg;
  std::vector<int> m_rows;
  bool m_bJoin;
  std::shared_ptr<std::atomic<bool>> m_detached;
};

void CMirovexDlg::StartList() {
  const QString typed = QString::fromStdString(TrimBlanks(Utf8(m_editVideoPath->text())));
  if (!typed.isEmpty())
    TakeIntoList({}, IsRecordingFile(typed) ? QStringList{} : QStringList{typed});
  const bool join = Joining();
  // A From or To that is no time keeps the list from starting: the row is shown.
  if (!join) {
    for (const int row : m_model->RunRows(false)) {
      const auto range = m_model->RangeOf(row);
      if (range) continue;
      m_list->setCurrentIndex(m_model->index(row, CRecordingListModel::kFrom));
      m_staticStatus->setText(TextWith(
          "Translate.RangeToFix", {QFileInfo(m_model->RowAt(row).path).fileName(), range.error()}));
      return;
    }
  }
  m_run = m_model->PrepareRun(join);
  if (m_run.empty()) {
    m_staticStatus->setText(Text("Translate.ListNothing"));
    return;
  }
  BatchRequest batch;
  for (int row : m_run) {
    batch.recordings.push_back(Utf8(m_model->RowAt(row).path));
    batch.ranges.push_back(join ? mirovex::core::TimeRange{} : m_model->RangeOf(row).value());
  }
  batch.outputFolder = Utf8(m_editOutPath->text());
  batch.naming =
      m_checkNameAfter->isChecked() ? OutputNaming::kAfterRecording : OutputNaming::kTimeStamp;
  batch.workers = kListWorkers;
  batch.cancel = &m_bCancel;
  batch.join = join;

  m_bCancel.store(false);
  m_bListRun = true;
  m_progress->setValue(0);
  m_percent->clear();
  SetConverting(true);
  m_runClock.start();
  m_runTicker->start();
  ShowListProgress();
  m_bWorkerDone.store(false);
  JobOptions options;
  options.convert = m_convert;
  options.join = m_join;
  m_worker = std::thread([this, batch = std::move(batch), options = std::move(options),
                          observer = std::make_shared<ListObserver>(this, m_run, join),
                          detached = m_pDetached] {
    const BatchCounts counts = RunBatchJob(batch, *observer, options);
    m_bWorkerDone.store(true);
    QMetaObject::invokeMethod(
        this,
        [this, counts, detached] {
          if (detached->load()) return;
          OnListFinished(counts);
        },
        Qt::QueuedConnection);
  });
}

void CMirovexDlg::ShowListProgress() {
  const double fraction = m_model->RunProgress(m_run);
  const int value = static_cast<int>(fraction * kProgressSteps);
  m_progress->setValue(value);
  m_percent->setText(QStringLiteral("%1%").arg(value * 100 / kProgressSteps));
  if (!m_bConverting) return;
  int finished = 0;
  for (int row : m_run)
    if (row < m_model->RowCount() && m_model->RowAt(row).state != RowState::kWaiting &&
        m_model->RowAt(row).state != RowState::kConverting)
      ++finished;
  const qint64 elapsed = m_runClock.elapsed();
  // Too early to say how long the rest takes until a little has been read.
  const QString remaining =
      fraction > 0.01 ? DurationText(static_cast<qint64>(elapsed * (1.0 - fraction) / fraction))
                      : QStringLiteral("…");
  m_staticStatus->setText(
      TextWith("Translate.ListProgress", {QString::number(finished), QString::number(m_run.size()),
                                          DurationText(elapsed), remaining}));
}

void CMirovexDlg::OnListFinished(const BatchCounts& counts) {
  if (m_worker.joinable()) m_worker.join();
  m_runTicker->stop();
  // The rows' last reports came before this notice; the bar shows where they ended.
  ShowListProgress();
  SetConverting(false);
  if (m_stopQuestion) m_stopQuestion->done(QMessageBox::Rejected);
  if (!counts.refusal.empty()) {
    ShowMessage(counts.refusal);
    SetStatus(counts.refusal);
  } else if (counts.joined && counts.stopped == 0 && !m_run.empty()) {
    // One MP4 came of the list, or none: told as a single conversion is.
    const RowOutcome& outcome = m_model->RowAt(m_run.front()).outcome;
    if (outcome.state == RowState::kDone) {
      SetStatus(BatchSummary(counts));
      mirovex::core::ConvertSummary summary;
      summary.damagedSpots = outcome.damagedSpots;
      summary.silenceAddedMs = outcome.silenceAddedMs;
      summary.picturesLeftOut = outcome.picturesLeftOut;
      ShowSuccess(SuccessMessage(summary), outcome.mp4Path);
    } else {
      SetStatus(outcome.failure);
      ShowMessage(outcome.failure);
    }
  } else if (m_run.size() == 1 && counts.stopped == 0) {
    // One recording keeps the single conversion's closing box.
    const CRecordingListModel::Row& row = m_model->RowAt(m_run.front());
    if (row.state == RowState::kDone) {
      SetStatus(BatchSummary(counts));
      ShowSuccess(CMultiLanguage::GetString("Translate.TranslateSuccess"), row.outcome.mp4Path);
    } else {
      SetStatus(row.outcome.failure);
      ShowMessage(row.outcome.failure);
    }
  } else {
    SetStatus(BatchSummary(counts));
  }
  emit conversionFinished();
  if (m_bCloseAfterRun) {
    m_bCloseAfterRun = false;
    QDialog::done(QDialog::Rejected);
  }
}

void CMirovexDlg::OnConversionFinished() {
  if (m_worker.joinable()) m_worker.join();
  SetConverting(false);
  // The question is moot once the run has ended.
  if (m_stopQuestion) m_stopQuestion->done(QMessageBox::Rejected);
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
  for (QWidget* control : std::initializer_list<QWidget*>{
           m_editVideoPath, m_btnChooseVideo, m_editOutPath, m_btnChoosePath, m_editAudioPath,
           m_btnChooseAudio, m_checkNameAfter})
    control->setEnabled(!converting);
  if (converting) CommitListEdit();
  m_list->setEditTriggers(converting ? QAbstractItemView::NoEditTriggers : kListEditTriggers);
  m_btnStart->setEnabled(true);
  m_btnStart->setText(converting ? Text("Translate.Stop") : m_startText);
  UpdateListButtons();
  if (converting)
    m_btnStart->setFocus(Qt::OtherFocusReason);
  else if (m_focusBeforeRun)
    m_focusBeforeRun->setFocus(Qt::OtherFocusReason);
}

void CMirovexDlg::UpdateListButtons() {
  const QModelIndexList selected = m_list->selectionModel()->selectedRows();
  const bool one = selected.size() == 1;
  const int row = one ? selected.front().row() : -1;
  m_btnRemove->setEnabled(!m_bConverting && !selected.isEmpty());
  m_btnMoveUp->setEnabled(!m_bConverting && one && row > 0);
  m_btnMoveDown->setEnabled(!m_bConverting && one && row + 1 < m_model->RowCount());
  m_btnOpen->setEnabled(one && m_model->RowAt(row).state == RowState::kDone);
  m_checkJoin->setEnabled(!m_bConverting && m_model->RowCount() >= 2);
}

void CMirovexDlg::CommitListEdit() {
  QWidget* editor = m_timeDelegate->OpenEditor();
  if (!editor) return;
  emit m_timeDelegate->commitData(editor);
  emit m_timeDelegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool CMirovexDlg::Joining() const {
  return m_checkJoin->isChecked() && m_model->RowCount() >= 2;
}

bool CMirovexDlg::AskToStop() {
  QMessageBox box(this);
  m_stopQuestion = &box;
  box.setObjectName(QStringLiteral("stopQuestion"));
  box.setWindowTitle(QString::fromLatin1(kProgramName));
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
  // Closed by the run's end, the box has no clicked button: nothing to stop any more.
  return box.clickedButton() == stop;
}

void CMirovexDlg::OnBnClickedChooseVideo() {
  if (m_bConverting) return;
  const auto paths = m_pathChooser->ChooseFilesToOpen(
      this, QStringLiteral("h264"),
      {QStringLiteral("h264(*.h264)"), QStringLiteral("h265(*.h265)")});
  if (!paths || paths->isEmpty()) return;
  // One recording with no list goes into the field, as it always has.
  if (paths->size() == 1 && m_model->RowCount() == 0)
    m_editVideoPath->setText(paths->front());
  else
    AddToList(*paths);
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
  // One file dropped on a window without a list goes into the field, as it always has.
  if (paths.size() == 1 && m_model->RowCount() == 0 && !QFileInfo(paths.front()).isDir()) {
    if (IsRecordingFile(paths.front())) {
      m_editVideoPath->setText(paths.front());
      m_staticStatus->clear();
    } else {
      m_staticStatus->setText(TextWithPath("Translate.DropNotRecording", paths.front()));
    }
    return;
  }
  AddToList(paths);
}

void CMirovexDlg::OnBnClickedRemove() {
  if (m_bConverting) return;
  QList<int> rows;
  for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) rows << index.row();
  m_model->RemoveRowsAt(rows);
}

void CMirovexDlg::OnBnClickedMove(int delta) {
  if (m_bConverting) return;
  const QModelIndexList selected = m_list->selectionModel()->selectedRows();
  if (selected.size() != 1) return;
  const int row = selected.front().row();
  if (m_model->MoveRowBy(row, delta)) m_list->setCurrentIndex(m_model->index(row + delta, 0));
}

void CMirovexDlg::OnBnClickedOpen() {
  const QModelIndexList selected = m_list->selectionModel()->selectedRows();
  if (selected.size() != 1) return;
  const CRecordingListModel::Row& row = m_model->RowAt(selected.front().row());
  if (row.state != RowState::kDone || !m_openFolder) return;
  m_openFolder(QUrl::fromLocalFile(QString::fromStdString(row.outcome.mp4Path)));
}

void CMirovexDlg::OnBnClickedOpenFolder() {
  if (!m_openFolder) return;
  // A finished row's folder, else the output folder.
  const QModelIndexList selected = m_list->selectionModel()->selectedRows();
  if (selected.size() == 1) {
    const CRecordingListModel::Row& row = m_model->RowAt(selected.front().row());
    if (row.state == RowState::kDone) {
      m_openFolder(QUrl::fromLocalFile(
          QFileInfo(QString::fromStdString(row.outcome.mp4Path)).absolutePath()));
      return;
    }
  }
  const QString folder =
      QString::fromStdString(mirovex::core::ExpandHome(TrimBlanks(Utf8(m_editOutPath->text()))));
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    m_staticStatus->setText(Text("Translate.NoPath"));
    return;
  }
  m_openFolder(QUrl::fromLocalFile(folder));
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
  box.setWindowTitle(QString::fromLatin1(kProgramName));
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(text));
  box.setIcon(QMessageBox::Critical);
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
}

void CMirovexDlg::ShowSuccess(const std::string& text, const std::string& mp4Path) {
  const QString path = QString::fromStdString(mp4Path);
  QMessageBox box(this);
  box.setWindowTitle(QString::fromLatin1(kProgramName));
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayText(text) + QLatin1Char('\n') + path);
  box.setIcon(QMessageBox::Information);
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
    if (m_bCloseAfterRun || m_stopQuestion) return;
    // A question the run's end closed was never answered: the window stays.
    if (!AskToStop() || !m_bConverting) return;
    m_bCloseAfterRun = true;
    m_bCancel.store(true);
    m_btnStart->setEnabled(false);
    return;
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
