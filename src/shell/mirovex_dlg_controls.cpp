#include "shell/mirovex_dlg.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "shell/clip_time_delegate.h"
#include "shell/dialog_units.h"
#include "shell/mirovex_dlg_shared.h"
#include "shell/recording_list_model.h"
#include "shell/thumbnail.h"

// The controls as the template places them, how they are wired, and how they follow
// the window's size.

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
// How often the list's bar and times are brought up to date.
constexpr int kRunTickMs = 250;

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

}  // namespace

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
