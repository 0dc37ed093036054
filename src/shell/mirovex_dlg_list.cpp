#include "shell/mirovex_dlg.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>

#include "batch/finder.h"
#include "core/clip_time.h"
#include "core/files/preflight.h"
#include "core/probe.h"
#include "shell/mirovex_dlg_shared.h"
#include "shell/preview_pane.h"
#include "shell/recording_list.h"
#include "shell/recording_list_model.h"

// The list of recordings: what goes into it (chosen, dropped, given on the command
// line) and the buttons that act on its rows.

namespace {

// The names recorders give their recordings; the list itself knows them by content.
constexpr char kRecordingPatterns[] = "*.h264 *.h265 *.264 *.265 *.dat";

}  // namespace

bool IsRecordingFile(const QString& path) {
  return mirovex::core::IsRecording(Utf8(path));
}

void CMirovexDlg::AddStartPaths(const QStringList& paths) {
  if (paths.size() == 1 && !QFileInfo(paths.front()).isDir())
    SetRecordingPath(paths.front());
  else if (!paths.isEmpty())
    AddToList(paths);
  FocusStart();
}

void CMirovexDlg::AddToList(const QStringList& paths) {
  std::vector<std::string> names;
  for (const QString& path : paths) names.push_back(Utf8(path));
  RememberRecordingFolder(paths);
  const auto found = mirovex::batch::FindRecordings(names, mirovex::core::IsRecording);
  QStringList recordings, others;
  for (const std::string& path : found.recordings) recordings << QString::fromStdString(path);
  // A folder without recordings is told below; the files left out are named.
  for (const auto& left : found.leftOut)
    if (left.reason != mirovex::batch::LeftOutReason::kNoRecordingInFolder)
      others << QString::fromStdString(left.path);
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
  const QStringList added = m_list->Add(wanted);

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

void CMirovexDlg::OnBnClickedChooseVideo() {
  if (m_bConverting) return;
  // One filter for what the list takes by content, named as a recorder names them,
  // and every file for the rest (names without an extension among them).
  const auto paths = m_pathChooser->ChooseFilesToOpen(
      this, QStringLiteral("h264"),
      {Text("Translate.RecordingsFilter") + QStringLiteral(" (%1)").arg(kRecordingPatterns),
       Text("Translate.AllFiles") + QStringLiteral(" (*)")});
  if (!paths || paths->isEmpty()) return;
  RememberRecordingFolder(*paths);
  // One recording with no list goes into the field, as it always has.
  if (paths->size() == 1 && ListModel().RowCount() == 0)
    m_editVideoPath->setText(paths->front());
  else
    AddToList(*paths);
}

void CMirovexDlg::OnDropFiles(const QList<QUrl>& urls) {
  if (m_bConverting) return;
  QStringList paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  // One file dropped on a window without a list goes into the field, as it always has.
  if (paths.size() == 1 && ListModel().RowCount() == 0 && !QFileInfo(paths.front()).isDir()) {
    if (IsRecordingFile(paths.front())) {
      RememberRecordingFolder(paths);
      m_editVideoPath->setText(paths.front());
      m_staticStatus->clear();
    } else {
      m_staticStatus->setText(TextWithPath("Translate.DropNotRecording", paths.front()));
    }
    return;
  }
  AddToList(paths);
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

void CMirovexDlg::OnBnClickedRemove() {
  if (m_bConverting) return;
  m_list->RemoveSelected();
}

void CMirovexDlg::OnBnClickedMove(int delta) {
  if (m_bConverting) return;
  m_list->MoveSelected(delta);
}

void CMirovexDlg::OnBnClickedOpen() {
  const std::optional<int> selected = m_list->SelectedRow();
  if (!selected) return;
  const CRecordingListModel::Row& row = ListModel().RowAt(*selected);
  if (row.state != RowState::kDone || !m_openFolder) return;
  m_openFolder(QUrl::fromLocalFile(QString::fromStdString(row.outcome.mp4Path)));
}

void CMirovexDlg::OnBnClickedOpenFolder() {
  if (!m_openFolder) return;
  // A finished row's folder, else the output folder.
  if (const std::optional<int> selected = m_list->SelectedRow()) {
    const CRecordingListModel::Row& row = ListModel().RowAt(*selected);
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

void CMirovexDlg::UpdateListButtons() {
  const CRecordingListModel& model = ListModel();
  const std::optional<int> row = m_list->SelectedRow();
  m_btnRemove->setEnabled(!m_bConverting && !m_list->SelectedRows().isEmpty());
  m_btnMoveUp->setEnabled(!m_bConverting && row && *row > 0);
  m_btnMoveDown->setEnabled(!m_bConverting && row && *row + 1 < model.RowCount());
  m_btnOpen->setEnabled(row && model.RowAt(*row).state == RowState::kDone);
  m_checkJoin->setEnabled(!m_bConverting && model.RowCount() >= 2);
}

void CMirovexDlg::ShowCurrentInPreview() {
  // The single recording of the field has no preview: the list has the room.
  m_preview->setVisible(ListModel().RowCount() > 0);
  const QModelIndex current = m_list->View()->currentIndex();
  if (!current.isValid()) {
    m_preview->ShowRecording({});
    return;
  }
  m_preview->ShowRecording(ListModel().RowAt(current.row()).path);
  const auto range = ListModel().RangeOf(current.row());
  if (range)
    m_preview->SetRange(range->fromUs, range->toUs);
  else
    m_preview->SetRange(std::nullopt, std::nullopt);
}

void CMirovexDlg::SetCurrentRowTime(int column, std::int64_t us) {
  const QModelIndex current = m_list->View()->currentIndex();
  if (!current.isValid() || m_bConverting) return;
  ListModel().SetTime(current.row(), static_cast<CRecordingListModel::Column>(column), us);
}

bool CMirovexDlg::Joining() const {
  return m_checkJoin->isChecked() && ListModel().RowCount() >= 2;
}
