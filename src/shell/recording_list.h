#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

namespace mirovex::core {
class IndexStore;
}
class QTreeView;
class QWidget;
class CClipTimeDelegate;
class CFactProber;
class CRecordingListModel;

// The list of recordings as the window shows it: the view, its model, the From/To
// editor, and the prober that fills each row's facts and thumbnail as they are read.
// What goes in and out of it and how its rows are picked; the window decides when.
class CRecordingList : public QObject {
  Q_OBJECT

 public:
  // The view is made a child of `window`, where the window places it; the recordings'
  // indexes are read into `indexes`, which outlives the list.
  CRecordingList(QWidget* window, mirovex::core::IndexStore* indexes);
  ~CRecordingList() override;

  QTreeView* View() const { return m_view; }
  CRecordingListModel& Model() const { return *m_model; }

  // Adds the recordings not in the list yet and starts reading their facts; the first
  // one added is selected when nothing was. Returns the paths added.
  QStringList Add(const QStringList& recordings);
  QList<int> SelectedRows() const;
  // The one row selected, if exactly one is.
  std::optional<int> SelectedRow() const;
  void RemoveSelected();
  void MoveSelected(int delta);
  // Selects `row` and brings `column` of it into view.
  void ShowRow(int row, int column = 0);

  // Stops reading facts and thumbnails, and waits for the read going on.
  void StopReading();

  // Hands an open From or To editor's text to the list, as leaving the cell would.
  void CommitEdit();
  // From and To can be edited (not while a run goes).
  void SetEditable(bool editable);
  // Column widths: the facts as wide as their texts; the name and the state share
  // the rest, however wide the window.
  void FitColumns();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The selection or a row changed: what acts on the selection may change.
  void changed();

 private:
  // Gives the name and the state the width the facts leave, half each.
  void ShareRoom();

  QTreeView* m_view = nullptr;
  CRecordingListModel* m_model = nullptr;
  CClipTimeDelegate* m_timeDelegate = nullptr;
  std::shared_ptr<std::atomic<bool>> m_pDetached = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<CFactProber> m_prober;
};
