#include "shell/mirovex_dlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "core/files/preflight.h"
#include "lang/multi_language.h"
#include "shell/conversion_run.h"
#include "shell/mirovex_dlg_shared.h"
#include "shell/recording_list.h"
#include "shell/recording_list_model.h"

// Start and Stop: the single conversion and the list's run on a worker thread, their
// progress, and the messages that end them.

namespace {

// The program's name, the caption of its message boxes.
constexpr char kProgramName[] = "Mirovex";
// Conversions of a list at once, as the command line's -j 2.
constexpr int kListWorkers = 2;

// What a row's outcome says the conversion left out or added, as a success tells it.
mirovex::core::ConvertSummary SummaryOf(const RowOutcome& outcome) {
  mirovex::core::ConvertSummary summary;
  summary.damagedSpots = outcome.damagedSpots;
  summary.damage = outcome.damage;
  summary.silenceAddedMs = outcome.silenceAddedMs;
  summary.picturesLeftOut = outcome.picturesLeftOut;
  return summary;
}

}  // namespace

void CMirovexDlg::OnBnClickedStart() {
  if (m_bConverting) {
    // The button reads "Stop" while a conversion runs; it asks once.
    if (m_stopQuestion || m_run->IsCancelling()) return;
    if (!AskToStop() || !m_bConverting) return;
    m_run->Cancel();
    m_btnStart->setEnabled(false);
    return;
  }
  m_list->CommitEdit();
  // What needs no work is refused first: no folder is made for a run that cannot start.
  const char* refusal = nullptr;
  if (ListModel().RowCount() == 0 && TrimBlanks(Utf8(m_editVideoPath->text())).empty())
    refusal = "Translate.NoVideoFile";
  else if (TrimBlanks(Utf8(m_editOutPath->text())).empty())
    refusal = "Translate.NoPath";
  if (refusal) {
    const std::string text = CMultiLanguage::GetString(refusal);
    SetStatus(text);
    ShowMessage(text);
    return;
  }
  if (!EnsureOutputFolder()) return;
  SaveSettings();
  if (ListModel().RowCount() == 0)
    StartSingle();
  else
    StartList();
}

void CMirovexDlg::StartSingle() {
  m_progress->setValue(0);
  m_percent->clear();
  SetConverting(true);
  JobOptions options;
  options.convert = m_convert;
  m_run->StartSingle({.recording = Utf8(m_editVideoPath->text()),
                      .outputFolder = Utf8(m_editOutPath->text()),
                      .naming = m_checkNameAfter->isChecked() ? OutputNaming::kAfterRecording
                                                              : OutputNaming::kTimeStamp,
                      .indexes = m_indexes},
                     std::move(options));
}

void CMirovexDlg::StartList() {
  CRecordingListModel& model = ListModel();
  const QString typed = QString::fromStdString(TrimBlanks(Utf8(m_editVideoPath->text())));
  if (!typed.isEmpty())
    TakeIntoList({}, IsRecordingFile(typed) ? QStringList{} : QStringList{typed});
  const bool join = Joining();
  // A From or To that is no time keeps the list from starting: the row is shown.
  if (!join) {
    for (const int row : model.RunRows(false)) {
      const auto range = model.RangeOf(row);
      if (range) continue;
      m_list->ShowRow(row, CRecordingListModel::kFrom);
      m_staticStatus->setText(TextWith(
          "Translate.RangeToFix", {QFileInfo(model.RowAt(row).path).fileName(), range.error()}));
      return;
    }
  }
  std::vector<int> rows = model.PrepareRun(join);
  if (rows.empty()) {
    m_staticStatus->setText(Text("Translate.ListNothing"));
    return;
  }
  BatchRequest batch;
  for (int row : rows) {
    batch.recordings.push_back(Utf8(model.RowAt(row).path));
    batch.ranges.push_back(join ? mirovex::core::TimeRange{} : model.RangeOf(row).value());
  }
  batch.outputFolder = Utf8(m_editOutPath->text());
  batch.naming =
      m_checkNameAfter->isChecked() ? OutputNaming::kAfterRecording : OutputNaming::kTimeStamp;
  batch.workers = kListWorkers;
  batch.indexes = m_indexes;
  batch.join = join;

  m_progress->setValue(0);
  m_percent->clear();
  SetConverting(true);
  JobOptions options;
  options.convert = m_convert;
  options.join = m_join;
  m_run->StartList(std::move(batch), std::move(rows), std::move(options));
  ShowListProgress();
}

// Scales the run's fraction to the bar's 1000 steps and derives the percentage from the step:
// 0.375 gives step 375 and, by integer division, 37%. The status line is rewritten only while a
// run is on.
void CMirovexDlg::ShowListProgress() {
  const CRecordingListModel& model = ListModel();
  const std::vector<int>& run = m_run->Rows();
  const double fraction = model.RunProgress(run);
  const int value = static_cast<int>(fraction * kProgressSteps);
  m_progress->setValue(value);
  m_percent->setText(QStringLiteral("%1%").arg(value * 100 / kProgressSteps));
  if (!m_bConverting) return;
  // Any state other than waiting or converting counts as finished, not just kDone. Row numbers
  // past the end of the list are skipped.
  int finished = 0;
  for (int row : run)
    if (row < model.RowCount() && model.RowAt(row).state != RowState::kWaiting &&
        model.RowAt(row).state != RowState::kConverting)
      ++finished;
  // The rest is assumed to go at the pace so far: 30 s elapsed at a fraction of 0.25 leaves 30 *
  // 0.75 / 0.25 = 90 s. The 0.01 threshold below also keeps a fraction of zero out of the
  // division.
  const qint64 elapsed = m_run->ElapsedMs();
  // Too early to say how long the rest takes until a little has been read.
  const QString remaining =
      fraction > 0.01 ? DurationText(static_cast<qint64>(elapsed * (1.0 - fraction) / fraction))
                      : QStringLiteral("…");
  m_staticStatus->setText(TextWith(
      "Translate.ListProgress",
      {QString::number(finished), QString::number(run.size()), DurationText(elapsed), remaining}));
}

void CMirovexDlg::OnListFinished(const BatchCounts& counts) {
  const std::vector<int>& run = m_run->Rows();
  // The rows' last reports came before this notice; the bar shows where they ended.
  ShowListProgress();
  SetConverting(false);
  if (m_stopQuestion) m_stopQuestion->done(QMessageBox::Rejected);
  if (!counts.refusal.empty()) {
    ShowMessage(counts.refusal);
    SetStatus(counts.refusal);
  } else if (counts.joined && counts.stopped == 0 && !run.empty()) {
    // One MP4 came of the list, or none: told as a single conversion is.
    const RowOutcome& outcome = ListModel().RowAt(run.front()).outcome;
    if (outcome.state == RowState::kDone) {
      SetStatus(BatchSummary(counts));
      ShowSuccess(SuccessMessage(SummaryOf(outcome)), outcome.mp4Path);
    } else {
      SetStatus(outcome.failure);
      ShowMessage(outcome.failure);
    }
  } else if (run.size() == 1 && counts.stopped == 0) {
    // One recording keeps the single conversion's closing box.
    const CRecordingListModel::Row& row = ListModel().RowAt(run.front());
    if (row.state == RowState::kDone) {
      SetStatus(BatchSummary(counts));
      ShowSuccess(SuccessMessage(SummaryOf(row.outcome)), row.outcome.mp4Path);
    } else {
      SetStatus(row.outcome.failure);
      ShowMessage(row.outcome.failure);
    }
  } else {
    SetStatus(BatchSummary(counts));
  }
  CloseIfAsked();
}

void CMirovexDlg::OnConversionFinished() {
  SetConverting(false);
  // The question is moot once the run has ended.
  if (m_stopQuestion) m_stopQuestion->done(QMessageBox::Rejected);
  // The outcome is told over the idle window: fields open, Start reading Start.
  if (auto outcome = std::exchange(m_pendingOutcome, std::nullopt)) {
    if (outcome->mp4Path.empty())
      ShowMessage(outcome->text);
    else
      ShowSuccess(outcome->text, outcome->mp4Path);
  }
  CloseIfAsked();
}

void CMirovexDlg::CloseIfAsked() {
  UpdatePlannedNames();
  // Emitted before the window may close, so listeners hear of the end in either case.
  emit conversionFinished();
  if (m_bCloseAfterRun) {
    m_bCloseAfterRun = false;
    SaveSettings();
    // Calls the base class directly: this class's own done() would ask about the rows not
    // converted, and the user has already answered that.
    QDialog::done(QDialog::Rejected);
  }
}

// Calls come in pairs: true remembers the focus and the button's label, false puts them back. A
// second true in a row would remember "Stop" as the label.
void CMirovexDlg::SetConverting(bool converting) {
  if (converting) {
    // Read before the controls are disabled, since disabling the focused widget moves the focus
    // elsewhere.
    m_focusBeforeRun = focusWidget();
    m_startText = m_btnStart->text();
  }
  m_bConverting = converting;
  for (QWidget* control : std::initializer_list<QWidget*>{
           m_editVideoPath, m_btnChooseVideo, m_editOutPath, m_btnChoosePath, m_editAudioPath,
           m_btnChooseAudio, m_checkNameAfter})
    control->setEnabled(!converting);
  m_list->SetEditable(!converting);
  // Enabled in both directions, because a stop or a postponed close has disabled it.
  m_btnStart->setEnabled(true);
  m_btnStart->setText(converting ? Text("Translate.Stop") : m_startText);
  UpdateListButtons();
  // Moving the focus has to follow the enabling above: a disabled widget does not take it.
  if (converting)
    m_btnStart->setFocus(Qt::OtherFocusReason);
  else if (m_focusBeforeRun)
    m_focusBeforeRun->setFocus(Qt::OtherFocusReason);
}

bool CMirovexDlg::AskToStop() {
  QMessageBox box(this);
  // Lets the end of the run close the box, and makes OnBnClickedStart ignore a press while the
  // question is open.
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
  // Enter answers Stop; Escape lets the conversion go on.
  box.setDefaultButton(stop);
  box.setEscapeButton(keepGoing);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
  // Closed by the run's end, the box has no clicked button: nothing to stop any more.
  return box.clickedButton() == stop;
}

// Emits the same text it displays. Progress and input messages written straight to m_staticStatus
// do not raise statusChanged.
void CMirovexDlg::SetStatus(const std::string& text) {
  const QString display = DisplayText(text);
  m_staticStatus->setText(display);
  emit statusChanged(display);
}

void CMirovexDlg::ShowMessage(const std::string& text) {
  if (m_bConverting) {
    m_pendingOutcome = Outcome{text, {}};
    return;
  }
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
  if (m_bConverting) {
    m_pendingOutcome = Outcome{text, mp4Path};
    return;
  }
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

// done is capped at total, and a total of zero shows 0% instead of dividing by it. For example,
// 512 of 2048 gives 0.25, step 250 and 25%.
void CMirovexDlg::SetProgress(std::uint64_t done, std::uint64_t total) {
  int value = 0;
  if (total > 0) {
    const double fraction = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    value = static_cast<int>(fraction * kProgressSteps);
  }
  m_progress->setValue(value);
  m_percent->setText(QStringLiteral("%1%").arg(value * 100 / kProgressSteps));
}

// True means the start may go ahead, not that the folder is usable. False means the user declined
// or the folder could not be made, and nothing has been started.
bool CMirovexDlg::EnsureOutputFolder() {
  const QString folder =
      QString::fromStdString(mirovex::core::ExpandHome(TrimBlanks(Utf8(m_editOutPath->text()))));
  // No folder, or one that is there (or is something else): the run says what is wrong.
  if (folder.isEmpty() || QFileInfo::exists(folder)) return true;
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("makeFolderQuestion"));
  box.setWindowTitle(QString::fromLatin1(kProgramName));
  box.setTextFormat(Qt::PlainText);
  box.setText(TextWithPath("Translate.MakeFolderQuestion", folder));
  box.setIcon(QMessageBox::Question);
  QPushButton* make = box.addButton(Text("Translate.MakeFolder"), QMessageBox::AcceptRole);
  make->setObjectName(QStringLiteral("makeFolder"));
  QPushButton* cancel = box.addButton(Text("Translate.Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(make);
  box.setEscapeButton(cancel);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
  if (box.clickedButton() != make) return false;
  // mkpath also creates missing parent folders.
  if (QDir().mkpath(folder)) return true;
  const QString failed = TextWithPath("Translate.MakeFolderFailed", folder);
  m_staticStatus->setText(failed);
  ShowMessage(Utf8(failed));
  return false;
}

int CMirovexDlg::RowsNotConverted() const {
  const CRecordingListModel& model = ListModel();
  // With an empty list, a conversion under way can only be the single one, so it counts as one.
  // Otherwise each row not in kDone counts: five rows with two done give 3.
  if (model.RowCount() == 0) return m_bConverting ? 1 : 0;
  int count = 0;
  for (int row = 0; row < model.RowCount(); ++row)
    if (model.RowAt(row).state != RowState::kDone) ++count;
  return count;
}

bool CMirovexDlg::AskToClose() {
  QMessageBox box(this);
  m_closeQuestion = &box;
  box.setObjectName(QStringLiteral("closeQuestion"));
  box.setWindowTitle(QString::fromLatin1(kProgramName));
  box.setTextFormat(Qt::PlainText);
  // Counted once as the box opens; the number is not refreshed if rows finish meanwhile.
  const QString count = QString::number(RowsNotConverted());
  box.setText(m_bConverting ? TextWith("Translate.CloseQuestionRun", {count})
                            : TextWith("Translate.CloseQuestion", {count}));
  box.setIcon(QMessageBox::Question);
  QPushButton* close = box.addButton(Text("Translate.Close"), QMessageBox::AcceptRole);
  close->setObjectName(QStringLiteral("close"));
  QPushButton* keepOpen = box.addButton(Text("Translate.KeepOpen"), QMessageBox::RejectRole);
  keepOpen->setObjectName(QStringLiteral("keepOpen"));
  // Enter and Escape both keep the window open, so closing takes a deliberate choice.
  box.setDefaultButton(keepOpen);
  box.setEscapeButton(keepOpen);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
  // Only the user answers it: a run that ends meanwhile leaves it open.
  return box.clickedButton() == close;
}

// QDialog's accept, reject and close button end up here, so one override guards them. It closes at
// once, refuses, or postpones the close until the run has ended.
void CMirovexDlg::done(int result) {
  // Asked already, or closing once the run has stopped.
  if (m_closeQuestion || m_bCloseAfterRun) return;
  if (m_bConverting || RowsNotConverted() > 0) {
    if (!AskToClose()) return;
    // Read afresh after the question: if the run ended meanwhile, the window closes right away
    // below.
    if (m_bConverting) {
      // Closed once the run has stopped, its rows kept for the next session.
      m_bCloseAfterRun = true;
      // Cancel does not close the window; the run's finishing handler does so through
      // CloseIfAsked, with Rejected in place of `result`.
      m_run->Cancel();
      m_btnStart->setEnabled(false);
      return;
    }
  }
  SaveSettings();
  QDialog::done(result);
}
