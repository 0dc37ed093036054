#include "shell/recording_list.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

#include "shell/clip_time_delegate.h"
#include "shell/job/fact_prober.h"
#include "shell/mirovex_dlg.h"
#include "shell/mirovex_dlg_shared.h"
#include "shell/recording_list_model.h"
#include "shell/thumbnail.h"

namespace {

// Tab in From goes on to the same row's To, as in a form; the tree's own Tab goes down.
class CRecordingListView : public QTreeView {
 public:
  using QTreeView::QTreeView;

 protected:
  // Tab arrives as MoveNext and Shift+Tab as MovePrevious, also when an open editor is left with
  // them. From row 2's From, Tab gives row 2's To; the next Tab falls through to the tree's own
  // step.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
      if (action == MoveNext && current.column() == CRecordingListModel::kFrom)
        return current.siblingAtColumn(CRecordingListModel::kTo);
      if (action == MovePrevious && current.column() == CRecordingListModel::kTo)
        return current.siblingAtColumn(CRecordingListModel::kFrom);
    }
    return QTreeView::moveCursor(action, modifiers);
  }
};

}  // namespace

CRecordingList::CRecordingList(QWidget* window, mirovex::core::IndexStore* indexes)
    : QObject(window) {
  m_model = new CRecordingListModel(this);
  m_view = new CRecordingListView(window);
  SetControlId(m_view, IDC_LIST, "IDC_LIST");
  m_view->setModel(m_model);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setAlternatingRowColors(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setEditTriggers(kListEditTriggers);
  m_timeDelegate = new CClipTimeDelegate(m_view);
  m_view->setItemDelegateForColumn(CRecordingListModel::kFrom, m_timeDelegate);
  m_view->setItemDelegateForColumn(CRecordingListModel::kTo, m_timeDelegate);
  m_view->setIconSize(kThumbnailSize);
  // A recorder's names differ at their end (channel, date, time): keep both ends.
  m_view->setTextElideMode(Qt::ElideMiddle);
  m_view->setAcceptDrops(false);  // drops belong to the window
  // The name and the state share the room the facts leave (ShareRoom), so a wider
  // window shows more of both.
  m_view->header()->setStretchLastSection(false);
  m_view->header()->setSectionResizeMode(QHeaderView::Interactive);
  m_view->viewport()->installEventFilter(this);

  connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CRecordingList::changed);
  connect(m_model, &QAbstractItemModel::dataChanged, this, &CRecordingList::changed);
  connect(m_model, &QAbstractItemModel::rowsInserted, this, &CRecordingList::changed);
  connect(m_model, &QAbstractItemModel::rowsInserted, this, &CRecordingList::ShareRoom);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CRecordingList::ShareRoom);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CRecordingList::changed);

  // Facts arrive on the prober's thread; the rows are filled on this one.
  m_prober = std::make_unique<CFactProber>(
      [this, indexes, detached = m_pDetached](const std::string& path,
                                              const CFactProber::Facts& facts) {
        // The first picture once the index is there: found through it, not read again.
        const QImage thumbnail = facts && facts->wholeCount
                                     ? RecordingThumbnail(QString::fromStdString(path), indexes)
                                     : QImage();
        QMetaObject::invokeMethod(
            this,
            [this, detached, path = QString::fromStdString(path), facts, thumbnail] {
              if (detached->load()) return;
              if (facts)
                m_model->SetFacts(path, *facts);
              else
                m_model->SetProbeFailure(
                    path,
                    DisplayText(FailureMessage(facts.error())).section(QLatin1Char('\n'), -1));
              if (!thumbnail.isNull()) m_model->SetThumbnail(path, thumbnail);
            },
            Qt::QueuedConnection);
      },
      CFactProber::DefaultProbe(indexes));
}

CRecordingList::~CRecordingList() {
  StopReading();
}

void CRecordingList::StopReading() {
  m_pDetached->store(true);
  m_prober.reset();
}

QStringList CRecordingList::Add(const QStringList& recordings) {
  const QStringList added = m_model->AddRecordings(recordings);
  if (m_prober)
    for (const QString& path : added) m_prober->Add(Utf8(path));
  if (!added.isEmpty() && m_view->selectionModel()->selectedRows().isEmpty())
    m_view->setCurrentIndex(
        m_model->index(m_model->RowCount() - static_cast<int>(added.size()), 0));
  return added;
}

QList<int> CRecordingList::SelectedRows() const {
  QList<int> rows;
  // The rows come in the selection's order, not sorted by number; RemoveRowsAt does its own
  // sorting.
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows()) rows << index.row();
  return rows;
}

std::optional<int> CRecordingList::SelectedRow() const {
  const QModelIndexList selected = m_view->selectionModel()->selectedRows();
  if (selected.size() != 1) return std::nullopt;
  return selected.front().row();
}

void CRecordingList::RemoveSelected() {
  m_model->RemoveRowsAt(SelectedRows());
}

void CRecordingList::MoveSelected(int delta) {
  const std::optional<int> row = SelectedRow();
  // MoveRowBy refuses a step past either end, and then the current row stays as it was.
  if (row && m_model->MoveRowBy(*row, delta)) ShowRow(*row + delta);
}

void CRecordingList::ShowRow(int row, int column) {
  m_view->setCurrentIndex(m_model->index(row, column));
}

void CRecordingList::CommitEdit() {
  QWidget* editor = m_timeDelegate->OpenEditor();
  if (!editor) return;
  // The order matters: commitData has the view write the editor's text into the model, and
  // closeEditor then gives the editor up. NoHint keeps the view from opening the next cell's
  // editor.
  emit m_timeDelegate->commitData(editor);
  emit m_timeDelegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void CRecordingList::SetEditable(bool editable) {
  // The triggers decide just how an edit starts, so an editor already open would outlive them. Its
  // text is handed over first, while the model still takes it.
  if (!editable) CommitEdit();
  m_view->setEditTriggers(editable ? kListEditTriggers : QAbstractItemView::NoEditTriggers);
}

bool CRecordingList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view->viewport() && event->type() == QEvent::Resize) ShareRoom();
  // The event is only looked at: the base's answer lets it go on to the viewport.
  return QObject::eventFilter(watched, event);
}

void CRecordingList::ShareRoom() {
  int facts = 0;
  for (int column = 0; column < CRecordingListModel::kColumns; ++column)
    if (column != CRecordingListModel::kName && column != CRecordingListModel::kState)
      facts += m_view->columnWidth(column);
  // Never less than a few letters beside the thumbnail, and the state's short words;
  // a list too narrow for that scrolls sideways instead.
  const QFontMetrics metrics(m_view->font());
  const int letter = metrics.horizontalAdvance(QLatin1Char('x'));
  const int leastName = kThumbnailSize.width() + letter * 10;
  const int leastState = letter * 12;
  const int room = m_view->viewport()->width() - facts;
  // The names whole where the room allows (they are what tells rows apart), the state
  // the rest.
  int widest = 0;
  // Measures the text as shown, so a name with its folder in front counts at its full length.
  for (int row = 0; row < m_model->RowCount(); ++row)
    widest =
        std::max(widest, metrics.horizontalAdvance(
                             m_model->index(row, CRecordingListModel::kName).data().toString()));
  const int wanted = kThumbnailSize.width() + widest + letter * 3;
  // With a letter of 7 the state keeps at least 84. For a room of 500, names wanting 300 get 300
  // and leave the state 200; names wanting 450 get 416 and leave it 84. With too little room both
  // fall back to their least widths.
  const int name = std::max(leastName, std::min(wanted, room - leastState));
  m_view->setColumnWidth(CRecordingListModel::kName, name);
  m_view->setColumnWidth(CRecordingListModel::kState, std::max(leastState, room - name));
}

void CRecordingList::FitColumns() {
  // The facts are not there yet: each column gets the room of its header or of a
  // long value, whichever is wider; the name and the state share the rest.
  const QFontMetrics metrics(m_view->font());
  const int padding = metrics.horizontalAdvance(QStringLiteral("xx"));
  const std::pair<int, const char*> samples[] = {
      {CRecordingListModel::kLength, "00:00:00"}, {CRecordingListModel::kResolution, "0000×0000"},
      {CRecordingListModel::kCodec, "H.265"},     {CRecordingListModel::kFrameRate, "30"},
      {CRecordingListModel::kSound, "yes"},       {CRecordingListModel::kSize, "0000.0 MB"},
      {CRecordingListModel::kFrom, "00:00.000"},  {CRecordingListModel::kTo, "00:00.000"}};
  // The header texts come through the model, so after a language change Retranslate has to run
  // before the columns are fitted.
  const auto headerWidth = [&](int column) {
    return metrics.horizontalAdvance(
        m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
  };
  for (const auto& [column, sample] : samples) {
    const int width =
        std::max(headerWidth(column), metrics.horizontalAdvance(QString::fromUtf8(sample))) +
        padding;
    m_view->setColumnWidth(column, width);
  }
  // Comes last because it subtracts the widths just set from the viewport's.
  ShareRoom();
}
