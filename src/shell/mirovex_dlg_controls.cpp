#include "shell/mirovex_dlg.h"

#include "shell/preview_source.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTreeView>

#include "shell/conversion_run.h"
#include "shell/dialog_layout.h"
#include "shell/dialog_units.h"
#include "shell/mirovex_dlg_shared.h"
#include "shell/preview_pane.h"
#include "shell/recording_list.h"
#include "shell/recording_list_model.h"

// The controls as the template places them, how they are wired, and how they follow
// the window's size.

namespace {

// Template size of IDD_MIROVEX_DIALOG in dialog units, grown by the naming option, the
// list with its buttons, the join option and the progress row; the window opens larger,
// for the list.
constexpr int kTemplateWidth = 227;
constexpr int kTemplateHeight = 206;
constexpr QSize kOpeningSize{680, 292};
// The list between the fields and the status line takes the height the window gains.
constexpr QRect kListRect{2, 72, 223, 60};
constexpr int kListButtonsTop = 135;
constexpr int kJoinTop = 152;
constexpr int kStatusTop = 165;
// The progress row: the percentage under the Start button, the bar beside it.
constexpr QRect kPercentRect{174, 194, 50, 8};
constexpr int kProgressBarLeft = 3;
constexpr int kProgressBarWidth = 167;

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
  using Anchor = CDialogLayout::Anchor;
  using VAnchor = CDialogLayout::VAnchor;
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(TemplateFont());
  setWindowTitle(QStringLiteral("Translate.Title"));
  setAcceptDrops(true);
  setSizeGripEnabled(true);
  m_layout = std::make_unique<CDialogLayout>(QSize(kTemplateWidth, kTemplateHeight));
  CDialogLayout& layout = *m_layout;

  // Template order: it is also the tab order and the order the translation visits.
  m_editVideoPath = MakeEdit<CEdit>(this, IDC_VIDEO_PATH, "IDC_VIDEO_PATH");
  layout.Place(m_editVideoPath, {2, 14, 169, 14}, Anchor::kStretch);
  layout.Place(MakeLabel(this, "Translate.VideoPath"), {2, 4, 96, 8}, Anchor::kLeft);
  m_btnStart = MakeButton(this, IDC_START, "IDC_START", "Translate.Start");
  layout.Place(m_btnStart, {174, kStatusTop + 3, 50, 14}, Anchor::kRight, VAnchor::kBottom);
  m_btnChooseVideo = MakeButton(this, IDC_CHOOSE_VIDEO, "IDC_CHOOSE_VIDEO", "Translate.Choice");
  layout.Place(m_btnChooseVideo, {174, 14, 50, 14}, Anchor::kRight);
  m_editOutPath = MakeEdit<QLineEdit>(this, IDC_OUT_PATH, "IDC_OUT_PATH");
  layout.Place(m_editOutPath, {2, 42, 169, 14}, Anchor::kStretch);
  layout.Place(MakeLabel(this, "Translate.OutPath"), {2, 33, 96, 8}, Anchor::kLeft);
  m_btnChoosePath = MakeButton(this, IDC_CHOOSE_PATH, "IDC_CHOOSE_PATH", "Translate.Path");
  layout.Place(m_btnChoosePath, {174, 42, 50, 14}, Anchor::kRight);
  m_editAudioPath = MakeEdit<QLineEdit>(this, IDC_AUDIO_PATH, "IDC_AUDIO_PATH");
  layout.Place(m_editAudioPath, {-2, 311, 169, 14}, Anchor::kLeft);
  m_editAudioPath->hide();
  QLabel* audioLabel = MakeLabel(this, "Translate.AudioPATH");
  layout.Place(audioLabel, {2, 290, 41, 17}, Anchor::kLeft);
  audioLabel->hide();
  m_btnChooseAudio = MakeButton(this, IDC_CHOOSE_AUDIO, "IDC_CHOOSE_AUDIO", "Translate.Choice");
  layout.Place(m_btnChooseAudio, {14, 295, 50, 14}, Anchor::kLeft);
  m_btnChooseAudio->hide();
  m_staticStatus = MakeLabel(this, "");
  SetControlId(m_staticStatus, IDC_STATUS, "IDC_STATUS");
  m_staticStatus->setWordWrap(true);
  layout.Place(m_staticStatus, {3, kStatusTop, 167, 22}, Anchor::kStretch, VAnchor::kBottom);

  m_checkNameAfter = new QCheckBox(QStringLiteral("Translate.NameAfterRecording"), this);
  SetControlId(m_checkNameAfter, IDC_NAME_AFTER_RECORDING, "IDC_NAME_AFTER_RECORDING");
  layout.Place(m_checkNameAfter, {2, 58, 222, 10}, Anchor::kStretch);

  // The list and, beside it, the preview of its current row share the room.
  m_list = new CRecordingList(this, m_indexes);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("listAndPreview"));
  split->addWidget(m_list->View());
  m_preview = new CPreviewPane(split);
  m_preview->SetOpener(DefaultPreviewOpener(m_indexes));
  split->addWidget(m_preview);
  split->setStretchFactor(0, 7);
  split->setStretchFactor(1, 3);
  split->setChildrenCollapsible(false);
  layout.Place(split, kListRect, Anchor::kStretch, VAnchor::kStretch);

  m_btnRemove = MakeButton(this, IDC_REMOVE, "IDC_REMOVE", "Translate.Remove");
  layout.Place(m_btnRemove, {2, kListButtonsTop, 44, 14}, Anchor::kLeft, VAnchor::kBottom);
  m_btnMoveUp = MakeButton(this, IDC_MOVE_UP, "IDC_MOVE_UP", "Translate.MoveUp");
  layout.Place(m_btnMoveUp, {48, kListButtonsTop, 30, 14}, Anchor::kLeft, VAnchor::kBottom);
  m_btnMoveDown = MakeButton(this, IDC_MOVE_DOWN, "IDC_MOVE_DOWN", "Translate.MoveDown");
  layout.Place(m_btnMoveDown, {80, kListButtonsTop, 30, 14}, Anchor::kLeft, VAnchor::kBottom);
  m_btnOpen = MakeButton(this, IDC_OPEN, "IDC_OPEN", "Translate.Open");
  layout.Place(m_btnOpen, {110, kListButtonsTop, 50, 14}, Anchor::kRight, VAnchor::kBottom);
  m_btnOpenFolder = MakeButton(this, IDC_OPEN_FOLDER, "IDC_OPEN_FOLDER", "Translate.OpenFolder");
  layout.Place(m_btnOpenFolder, {162, kListButtonsTop, 62, 14}, Anchor::kRight, VAnchor::kBottom);
  // Below the list it acts on; disabled until there are two rows to join.
  m_checkJoin = new QCheckBox(QStringLiteral("Translate.JoinList"), this);
  SetControlId(m_checkJoin, IDC_JOIN, "IDC_JOIN");
  layout.Place(m_checkJoin, {2, kJoinTop, 222, 10}, Anchor::kStretch, VAnchor::kBottom);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("progress"));
  m_progress->setRange(0, kProgressSteps);
  m_progress->setValue(0);
  // The percentage stands beside the bar, where it is read in every style.
  m_progress->setTextVisible(false);
  m_percent = MakeLabel(this, "");
  m_percent->setObjectName(QStringLiteral("percent"));
  layout.Place(m_percent, kPercentRect, Anchor::kRight, VAnchor::kBottom);
  // As tall as the percentage's line, so it is seen at a glance.
  layout.Place(m_progress,
               {kProgressBarLeft, kPercentRect.y(), kProgressBarWidth, kPercentRect.height()},
               Anchor::kStretch, VAnchor::kBottom);

  // The window can be widened and heightened, never made smaller than the template.
  const CDialogUnits du = CDialogUnits::FromFont(TemplateFont());
  setMinimumSize(layout.MinimumSize());
  // Larger than the template, for the list and the preview, within the screen.
  QSize opening(du.X(kOpeningSize.width()), du.Y(kOpeningSize.height()));
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    opening = opening.boundedTo(screen->availableSize() * 9 / 10).expandedTo(minimumSize());
  resize(opening);
  layout.Apply(size());
  // Most to the list, the rest to the preview, which shows once the list has rows.
  split->setSizes({7 * split->width() / 10, 3 * split->width() / 10});
  m_preview->hide();
}

void CMirovexDlg::WireControls() {
  connect(m_btnStart, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedStart);
  connect(m_btnChooseVideo, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChooseVideo);
  connect(m_btnChoosePath, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChoosePath);
  connect(m_btnChooseAudio, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedChooseAudio);
  connect(m_btnRemove, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedRemove);
  connect(m_btnMoveUp, &QPushButton::clicked, this, [this] { OnBnClickedMove(-1); });
  connect(m_btnMoveDown, &QPushButton::clicked, this, [this] { OnBnClickedMove(+1); });
  connect(m_btnOpen, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedOpen);
  connect(m_btnOpenFolder, &QPushButton::clicked, this, &CMirovexDlg::OnBnClickedOpenFolder);
  connect(m_list->View(), &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    // A double-click on From or To edits it.
    if (!(ListModel().flags(index) & Qt::ItemIsEditable)) OnBnClickedOpen();
  });
  connect(m_checkJoin, &QCheckBox::toggled, this, [this](bool join) {
    ListModel().SetRangesApply(!join);
    UpdatePlannedNames();
  });
  connect(m_checkNameAfter, &QCheckBox::toggled, this, [this] {
    if (!m_bFollowingList) m_bNamingChosen = true;
    UpdatePlannedNames();
  });
  connect(m_editOutPath, &QLineEdit::textChanged, this, &CMirovexDlg::UpdatePlannedNames);
  for (auto rowsChanged : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(&ListModel(), rowsChanged, this, [this] {
      FollowListNaming();
      UpdatePlannedNames();
    });
  connect(&ListModel(), &QAbstractItemModel::rowsMoved, this, &CMirovexDlg::UpdatePlannedNames);
  connect(m_list, &CRecordingList::changed, this, &CMirovexDlg::UpdateListButtons);
  connect(m_list->View()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &CMirovexDlg::ShowCurrentInPreview);
  connect(&ListModel(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& first, const QModelIndex& last) {
            const int row = m_list->View()->currentIndex().row();
            if (row >= first.row() && row <= last.row() &&
                first.column() <= CRecordingListModel::kTo &&
                last.column() >= CRecordingListModel::kFrom)
              ShowCurrentInPreview();
          });
  connect(&ListModel(), &QAbstractItemModel::rowsRemoved, this, &CMirovexDlg::ShowCurrentInPreview);
  connect(m_preview, &CPreviewPane::fromChosen, this,
          [this](std::int64_t us) { SetCurrentRowTime(CRecordingListModel::kFrom, us); });
  connect(m_preview, &CPreviewPane::toChosen, this,
          [this](std::int64_t us) { SetCurrentRowTime(CRecordingListModel::kTo, us); });
  connect(m_preview, &CPreviewPane::status, m_staticStatus, &QLabel::setText);
  m_preview->SetOutputFolder([this] { return m_editOutPath->text(); });
  auto* remove =
      new QShortcut(QKeySequence::Delete, m_list->View(), nullptr, nullptr, Qt::WidgetShortcut);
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
  // The run's reports: rows on the list, the bar on each tick, the end.
  CRecordingListModel& model = ListModel();
  connect(m_run.get(), &CConversionRun::rowStarted, this,
          [&model](int row, bool joining) { model.SetStarted(row, joining); });
  connect(m_run.get(), &CConversionRun::rowProgress, this,
          [&model](int row, quint64 done, quint64 total) { model.SetProgress(row, done, total); });
  connect(m_run.get(), &CConversionRun::rowFinished, this,
          [&model](int row, const RowOutcome& outcome) { model.SetOutcome(row, outcome); });
  connect(m_run.get(), &CConversionRun::tick, this, &CMirovexDlg::ShowListProgress);
  connect(m_run.get(), &CConversionRun::singleFinished, this, &CMirovexDlg::OnConversionFinished);
  connect(m_run.get(), &CConversionRun::listFinished, this, &CMirovexDlg::OnListFinished);
  UpdateListButtons();
}

void CMirovexDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  m_layout->Apply(size());
}
