#include "shell/mirovex_dlg.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "lang/multi_language.h"
#include "shell/mirovex_dlg_shared.h"
#include "shell/recording_list_model.h"
#include "shell/ui_thread_job_window.h"

// Start and Stop: the single conversion and the list's run on a worker thread, their
// progress, and the messages that end them.

namespace {

// The program's name, the caption of its message boxes.
constexpr char kProgramName[] = "Mirovex";
// Conversions of a list at once, as the command line's -j 2.
constexpr int kListWorkers = 2;

}  // namespace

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
