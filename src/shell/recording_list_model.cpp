/*
 * Keeps the rows of recordings and answers the view's questions about them: text, colour, tooltip,
 * editability. Setters store facts, ranges, progress or outcomes in a row and announce the cells
 * concerned; the view then comes back through data(), which builds its answer from the stored row.
 * A run takes its rows through PrepareRun, SetStarted, SetProgress and SetOutcome, and an edited
 * range can put a converted row back to waiting. While ranges do not apply, the rows are measured
 * against the first one, as parts of one joined MP4.
 */
#include "shell/recording_list_model.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <algorithm>

#include "core/clip_time.h"
#include "lang/multi_language.h"
#include "shell/mirovex_dlg.h"
#include "shell/preview_pane.h"
#include "shell/thumbnail.h"

namespace core = mirovex::core;

namespace {

// Replaces %1, %2 in one pass, as QString::arg does, but leaves a text without them
// alone; a value holding "%2" (a file name may) stays as it is.
QString Fill(const QString& text, const QStringList& values) {
  QString filled;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The mark is -1 where no digit follows, at the text's end too, so a lone % is copied as it
    // is. With two values "%2 of %1" takes both, while "%0" and "%3" fail the bounds below and
    // stay in the text.
    const int mark = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
    if (text[i] == QLatin1Char('%') && mark >= 1 && mark <= values.size()) {
      filled += values[mark - 1];
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}

bool IsRangeColumn(int column) {
  return column == CRecordingListModel::kFrom || column == CRecordingListModel::kTo;
}

}  // namespace

CRecordingListModel::CRecordingListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The cache is emptied before the signals go out: a view answering them asks Text() again and
// would otherwise get the former language. An empty list has no last row to name, hence the check
// before dataChanged.
void CRecordingListModel::Retranslate() {
  m_texts.clear();
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
  if (!m_rows.empty()) emit dataChanged(index(0, 0), index(RowCount() - 1, kColumns - 1));
}

QString CRecordingListModel::Text(const char* key) const {
  // The lookup reads the language file each time; a list repaints often.
  const QByteArray name(key);
  auto it = m_texts.find(name);
  if (it == m_texts.end()) it = m_texts.insert(name, DisplayText(CMultiLanguage::GetString(key)));
  return *it;
}

// The canonical path resolves links and dots, so two spellings of one file compare equal. It is
// empty for a file that does not exist, and the absolute path stands in.
QString CRecordingListModel::Identity(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Gives -1 for a recording not in the list. The paths are resolved on the disk again at each call,
// so this is no method for painting or for a loop over many paths; AddRecordings gathers the
// identities once instead.
int CRecordingListModel::RowOf(const QString& path) const {
  const QString identity = Identity(path);
  for (std::size_t i = 0; i < m_rows.size(); ++i)
    if (Identity(m_rows[i].path) == identity) return static_cast<int>(i);
  return -1;
}

bool CRecordingListModel::Contains(const QString& path) const {
  return RowOf(path) >= 0;
}

QStringList CRecordingListModel::AddRecordings(const QStringList& paths) {
  QStringList added;
  // Holds the listed rows and the paths accepted so far, so a file given twice in one call is
  // added once. The paths returned keep the spelling they came in.
  QStringList identities;
  for (const Row& row : m_rows) identities << Identity(row.path);
  for (const QString& path : paths) {
    const QString identity = Identity(path);
    if (identities.contains(identity)) continue;
    identities << identity;
    added << path;
  }
  // With nothing new the last row would come before the first, which beginInsertRows does not
  // accept.
  if (added.isEmpty()) return added;
  const int first = RowCount();
  beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
  for (const QString& path : added) {
    Row row;
    row.path = path;
    m_rows.push_back(std::move(row));
  }
  endInsertRows();
  RowsChanged();
  return added;
}

void CRecordingListModel::RemoveRowsAt(QList<int> rows) {
  // Goes from the highest row down, so that erasing one leaves the numbers still to come valid:
  // {1, 3, 3} becomes 3, 1. A number left in twice would also take the row that moved up into the
  // gap.
  std::ranges::sort(rows, std::greater<>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (int row : rows) {
    // Numbers outside the list and rows being converted are passed over; the caller is not told.
    if (row < 0 || row >= RowCount() || RowAt(row).state == RowState::kConverting) continue;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
  }
  RowsChanged();
}

bool CRecordingListModel::MoveRowBy(int row, int delta) {
  const int target = row + delta;
  if (row < 0 || row >= RowCount() || target < 0 || target >= RowCount() || delta == 0)
    return false;
  // beginMoveRows names the row the moved one goes before.
  const int before = delta > 0 ? target + 1 : target;
  // Qt counts the destination as the rows stand before the move: row 2 going down by one has
  // target 3 and goes before row 4, and going up by one it goes before row 1.
  beginMoveRows({}, row, row, {}, before);
  std::swap(m_rows[static_cast<std::size_t>(row)], m_rows[static_cast<std::size_t>(target)]);
  endMoveRows();
  RowsChanged();
  return true;
}

// The row is looked up by path because rows can move or be removed while a recording is being
// read; facts for one no longer listed are dropped.
void CRecordingListModel::SetFacts(const QString& path, const core::RecordingFacts& facts) {
  const int row = RowOf(path);
  if (row < 0) return;
  m_rows[static_cast<std::size_t>(row)].facts = facts;
  m_rows[static_cast<std::size_t>(row)].probeFailure.clear();
  // Two ranges of cells instead of one, leaving out From and To between them, so that facts
  // arriving late do not disturb an editor open there.
  CellsChanged(row, kName, kSize);
  CellsChanged(row, kState, kState);
  // The first row's facts can change the verdict on the rows below it, so the whole list is
  // checked, not just this row.
  CheckJoin();
}

void CRecordingListModel::SetProbeFailure(const QString& path, const QString& text) {
  const int row = RowOf(path);
  if (row < 0) return;
  // StateText shows this while the row waits, ahead of its other waiting texts; a later SetFacts
  // clears it.
  m_rows[static_cast<std::size_t>(row)].probeFailure = text;
  CellsChanged(row, kState, kState);
}

void CRecordingListModel::SetThumbnail(const QString& path, const QImage& image) {
  const int row = RowOf(path);
  if (row < 0) return;
  m_rows[static_cast<std::size_t>(row)].thumbnail = image;
  CellsChanged(row, kName, kName);
}

// Gives one of three ends: blank text leaves both members empty, a time sets `us` alone, and
// anything else is kept in `typed`, so that the cell can show it and name it as the problem.
CRecordingListModel::RangeEnd CRecordingListModel::RangeEnd::FromText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  if (const auto us = core::ParseClipTime(trimmed.toStdString())) return {*us, {}};
  return {std::nullopt, trimmed};
}

// From asks for rounding up and To for rounding down, so that the times shown do not reach outside
// the part kept.
QString CRecordingListModel::EndText(const RangeEnd& end, Column column) {
  if (!end.us) return end.typed;
  return QString::fromStdString(core::FormatClipTime(
      *end.us, column == kTo ? core::TimeRounding::kDown : core::TimeRounding::kUp));
}

QString CRecordingListModel::FromProblem(const Row& row) const {
  if (row.from.typed.isEmpty()) return {};
  return Fill(Text("Translate.TimeNotTime"), {row.from.typed});
}

QString CRecordingListModel::ToProblem(const Row& row) const {
  if (!row.to.typed.isEmpty()) return Fill(Text("Translate.TimeNotTime"), {row.to.typed});
  if (!row.to.us) return {};
  // Against a From that is no time there is nothing to say yet.
  if (!FromProblem(row).isEmpty()) return {};
  // An unset From counts as the start, 0. Equal ends are refused too: From 5 s with To 5 s holds
  // nothing, and neither does To 0 with no From.
  if (*row.to.us <= row.from.us.value_or(0)) return Text("Translate.TimeOrder");
  return {};
}

std::expected<core::TimeRange, QString> CRecordingListModel::RangeOf(int row) const {
  // A row number outside the list gives a range open at both ends, not an error. Of two problems
  // in a row, From's is the one reported.
  if (row < 0 || row >= RowCount()) return core::TimeRange{};
  const Row& entry = RowAt(row);
  if (QString problem = FromProblem(entry); !problem.isEmpty()) return std::unexpected(problem);
  if (QString problem = ToProblem(entry); !problem.isEmpty()) return std::unexpected(problem);
  return core::TimeRange{entry.from.us, entry.to.us};
}

void CRecordingListModel::SetRangesApply(bool apply) {
  if (apply == m_bRangesApply) return;
  m_bRangesApply = apply;
  // The values stay the same, but the colour, the tooltip and the editability of From and To
  // depend on this switch.
  if (!m_rows.empty()) emit dataChanged(index(0, kFrom), index(RowCount() - 1, kTo));
  CheckJoin();
}

void CRecordingListModel::RowsChanged() {
  // A name shown with its folder while another row has it too; the first row is the
  // one a join is measured against.
  if (!m_rows.empty()) emit dataChanged(index(0, kName), index(RowCount() - 1, kName));
  CheckJoin();
}

void CRecordingListModel::CheckJoin() {
  const Row* first = m_rows.empty() ? nullptr : &m_rows.front();
  for (int i = 0; i < RowCount(); ++i) {
    Row& row = m_rows[static_cast<std::size_t>(i)];
    QString mismatch;
    // A row without facts, or a first row without them, passes as matching until SetFacts checks
    // again. While ranges apply, `mismatch` stays empty, which takes back marks set earlier.
    if (!m_bRangesApply && i > 0 && first->facts && row.facts) {
      const auto codecName = [](core::VideoCodec codec) {
        return codec == core::VideoCodec::kH265 ? QStringLiteral("H.265") : QStringLiteral("H.264");
      };
      const auto sizeName = [](const core::RecordingFacts& facts) {
        return QStringLiteral("%1×%2").arg(facts.width).arg(facts.height);
      };
      // The codec goes before the size: an H.264 row of 1280×720 under a first row of H.265 at
      // 1920×1080 is told about the codec alone.
      if (row.facts->codec != first->facts->codec)
        mismatch = Fill(Text("Translate.RowJoinCodec"),
                        {codecName(row.facts->codec), codecName(first->facts->codec)});
      else if (row.facts->width != first->facts->width || row.facts->height != first->facts->height)
        mismatch =
            Fill(Text("Translate.RowJoinSize"), {sizeName(*row.facts), sizeName(*first->facts)});
    }
    // Verdicts that stay the same send no signal; this check runs over the whole list each time
    // facts arrive.
    if (mismatch == row.joinMismatch) continue;
    row.joinMismatch = mismatch;
    CellsChanged(i, kState, kState);
  }
}

// Stores both ends as given and, unlike SetEnd, leaves the row's state and its remembered
// conversion alone.
void CRecordingListModel::SetRange(int row, const RangeEnd& from, const RangeEnd& to) {
  if (row < 0 || row >= RowCount()) return;
  m_rows[static_cast<std::size_t>(row)].from = from;
  m_rows[static_cast<std::size_t>(row)].to = to;
  CellsChanged(row, kFrom, kTo);
}

void CRecordingListModel::SetPlannedNames(const std::vector<QString>& names) {
  for (int i = 0; i < RowCount(); ++i) {
    // Names go by row number. Rows past the end of `names` get an empty one, so an empty vector
    // takes back the whole plan.
    const QString name = i < static_cast<int>(names.size()) ? names[i] : QString();
    Row& row = m_rows[static_cast<std::size_t>(i)];
    if (row.plannedMp4 == name) continue;
    row.plannedMp4 = name;
    CellsChanged(i, kState, kState);
  }
}

QString CRecordingListModel::ShownName(int row) const {
  const QFileInfo info(RowAt(row).path);
  const QString name = info.fileName();
  for (int other = 0; other < RowCount(); ++other) {
    if (other != row && QFileInfo(RowAt(other).path).fileName() == name)
      return info.dir().dirName() + QLatin1Char('/') + name;
  }
  return name;
}

std::vector<int> CRecordingListModel::RunRows(bool join) const {
  std::vector<int> rows;
  for (int i = 0; i < RowCount(); ++i) {
    // A join takes all rows, converted ones included. Otherwise failed and stopped rows are taken
    // along with the waiting ones, so a second run goes on with what the first did not finish.
    const Row& row = RowAt(i);
    // A row that went into a join has no MP4 of its own yet.
    if (!join && row.state == RowState::kDone && !row.outcome.joined) continue;
    rows.push_back(i);
  }
  return rows;
}

std::vector<int> CRecordingListModel::PrepareRun(bool join) {
  const std::vector<int> run = RunRows(join);
  for (const int i : run) {
    Row& row = m_rows[static_cast<std::size_t>(i)];
    row.state = RowState::kWaiting;
    row.joining = false;
    row.outcome = {};
    // The remembered conversion goes too; otherwise SetEnd could bring back an outcome from before
    // this run.
    row.converted.reset();
    row.done = 0;
    // The file's size stands as the total before any reading starts, so RunProgress weighs large
    // and small rows from the outset. A missing file counts 0.
    row.total = static_cast<std::uint64_t>(std::max<qint64>(QFileInfo(row.path).size(), 0));
    CellsChanged(i, kState, kState);
  }
  return run;
}

void CRecordingListModel::SetStarted(int row, bool joining) {
  if (row < 0 || row >= RowCount()) return;
  m_rows[static_cast<std::size_t>(row)].state = RowState::kConverting;
  m_rows[static_cast<std::size_t>(row)].joining = joining;
  CellsChanged(row, kState, kState);
}

void CRecordingListModel::SetProgress(int row, std::uint64_t done, std::uint64_t total) {
  if (row < 0 || row >= RowCount()) return;
  Row& entry = m_rows[static_cast<std::size_t>(row)];
  // Held to the total, so that the percentage does not pass 100. The total given here replaces the
  // size PrepareRun had put there.
  entry.done = std::min(done, total);
  entry.total = total;
  CellsChanged(row, kState, kState);
}

void CRecordingListModel::SetOutcome(int row, const RowOutcome& outcome) {
  if (row < 0 || row >= RowCount()) return;
  Row& entry = m_rows[static_cast<std::size_t>(row)];
  entry.state = outcome.state;
  entry.outcome = outcome;
  // A converted or failed row is through: the list's bar counts it whole. A stopped
  // one counts what it had read, so a stopped list does not show as finished.
  if (outcome.state != RowState::kStopped) entry.done = entry.total;
  CellsChanged(row, kState, kState);
}

// Adds up amounts, not the rows' shares: 100 of 100 and 50 of 300 give 150 / 400 = 0.375, where
// the mean of the shares would be about 0.58. A total of 0, as for an empty run, gives 0.0 instead
// of a division by zero.
double CRecordingListModel::RunProgress(const std::vector<int>& run) const {
  std::uint64_t done = 0, total = 0;
  for (int row : run) {
    if (row < 0 || row >= RowCount()) continue;
    done += RowAt(row).done;
    total += RowAt(row).total;
  }
  if (total == 0) return 0.0;
  return static_cast<double>(done) / static_cast<double>(total);
}

void CRecordingListModel::CellsChanged(int row, int first, int last) {
  // Only the cells that changed: the view writes a changed cell into its open editor,
  // which would take what is being typed in From or To.
  emit dataChanged(index(row, first), index(row, last));
}

// The rows form a flat table: a valid parent is a cell, and a cell has no children.
int CRecordingListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RowCount();
}

int CRecordingListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QString CRecordingListModel::LengthText(double seconds) {
  // Rounded to the nearest second before it is split, so the carry reaches the minutes: 59.6
  // becomes 60 and reads 1:00, not 0:60. 3725 seconds read 1:02:05, and hours are left out while
  // they are 0.
  const auto whole = static_cast<long long>(seconds + 0.5);
  const long long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
  if (h > 0)
    return QStringLiteral("%1:%2:%3")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString CRecordingListModel::StateText(const Row& row) const {
  switch (row.state) {
    // What stands in the way comes first: a recording that could not be read, then one that does
    // not fit the join, and only then the planned MP4 name.
    case RowState::kWaiting:
      if (!row.probeFailure.isEmpty()) return row.probeFailure;
      if (!row.joinMismatch.isEmpty()) return row.joinMismatch;
      if (!row.plannedMp4.isEmpty()) return Fill(Text("Translate.RowWaitingAs"), {row.plannedMp4});
      return Text("Translate.RowWaiting");
    case RowState::kConverting: {
      // Whole-number division rounds down, so 999 of 1000 reads 99 and 100 appears once everything
      // is done. A total of 0 reads 0.
      const int percent = row.total > 0 ? static_cast<int>(row.done * 100 / row.total) : 0;
      return Fill(Text(row.joining ? "Translate.RowJoining" : "Translate.RowConverting"),
                  {QString::number(percent)});
    }
    case RowState::kDone: {
      const QString name = QFileInfo(QString::fromStdString(row.outcome.mp4Path)).fileName();
      // What a join left out belongs to the whole MP4, told once when it ends.
      if (row.outcome.joined) return Fill(Text("Translate.RowJoined"), {name});
      QStringList notes;
      if (row.outcome.damagedSpots > 0)
        notes << Fill(Text("Translate.NoteDamaged"), {QString::number(row.outcome.damagedSpots)});
      // Milliseconds are told as seconds with one decimal: 1500 reads 1.5.
      if (row.outcome.silenceAddedMs > 0)
        notes << Fill(
            Text("Translate.NoteSilence"),
            {QString::number(static_cast<double>(row.outcome.silenceAddedMs) / 1000.0, 'f', 1)});
      if (row.outcome.picturesLeftOut > 0)
        notes << Fill(Text("Translate.NotePictures"),
                      {QString::number(row.outcome.picturesLeftOut)});
      if (notes.isEmpty()) return Fill(Text("Translate.RowDone"), {name});
      return Fill(Text("Translate.RowDoneNotes"), {name, notes.join(QStringLiteral(", "))});
    }
    case RowState::kFailed: {
      // The reason, without the stage's line above it.
      const QString failure = DisplayText(row.outcome.failure);
      return Fill(Text("Translate.RowFailed"), {failure.section(QLatin1Char('\n'), -1)});
    }
    case RowState::kStopped:
      return Text("Translate.RowStopped");
  }
  return {};
}

QStringList CRecordingListModel::DamageLines(const RowOutcome& outcome) const {
  QStringList lines;
  for (const core::DamagedSpot& spot : outcome.damage)
    lines << Fill(Text("Damage.Spot"),
                  {QFileInfo(QString::fromStdString(spot.recording)).fileName(),
                   CPreviewPane::TimeText(spot.timeUs), DisplayText(DamageWords(spot))});
  // The outcome keeps only the first spots; the rest are counted.
  const auto listed = static_cast<std::uint64_t>(outcome.damage.size());
  // The comparison also guards the subtraction, which is unsigned and would wrap. With 25 spots
  // counted and 20 listed, the last line tells of 5 more.
  if (outcome.damagedSpots > listed)
    lines << Fill(Text("Damage.More"), {QString::number(outcome.damagedSpots - listed)});
  return lines;
}

// The order of the branches matters: the name's picture first, then From and To, which answer all
// their roles in their own block, then the tooltips, colours and alignment of the rest, and last
// the display texts. An empty QVariant leaves the matter to the view's defaults.
QVariant CRecordingListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= RowCount()) return {};
  const Row& row = RowAt(index.row());
  const auto& facts = row.facts;
  if (role == Qt::DecorationRole && index.column() == kName) {
    if (!row.thumbnail.isNull()) return row.thumbnail;
    // The room stays the same before the picture comes, so rows do not jump.
    QImage blank(kThumbnailSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so it has to be filled.
    blank.fill(Qt::transparent);
    return blank;
  }
  if (IsRangeColumn(index.column())) {
    const QString problem = index.column() == kFrom ? FromProblem(row) : ToProblem(row);
    switch (role) {
      case Qt::DisplayRole:
      // The editor opens with the very text the cell shows, which lets setData recognise a text
      // handed back unchanged.
      case Qt::EditRole:
        return index.column() == kFrom ? EndText(row.from, kFrom) : EndText(row.to, kTo);
      case Qt::ForegroundRole:
        // Grey goes before red: a problem in a range that is not used is not pointed out.
        if (!m_bRangesApply) return QPalette().color(QPalette::Disabled, QPalette::Text);
        if (!problem.isEmpty()) return QColor(Qt::red);
        return {};
      case Qt::ToolTipRole:
        if (!m_bRangesApply) return Text("Translate.RangeNotUsed");
        if (!problem.isEmpty()) return problem;
        return Text(index.column() == kFrom ? "Translate.FromTip" : "Translate.ToTip");
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      default:
        return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    if (index.column() == kName) return QDir::toNativeSeparators(row.path);
    if (index.column() == kState) {
      // The whole state, where the cell may show only its start.
      if (row.state == RowState::kFailed) return DisplayText(row.outcome.failure);
      if (row.state == RowState::kDone) {
        QStringList lines{StateText(row), QString::fromStdString(row.outcome.mp4Path)};
        lines << DamageLines(row.outcome);
        return lines.join(QLatin1Char('\n'));
      }
      return StateText(row);
    }
    return {};
  }
  // Red only while the row waits, since that is when StateText shows these two texts. Once it
  // converts or ends, the cell tells something else, even if they are still stored.
  if (role == Qt::ForegroundRole && index.column() == kState && row.state == RowState::kWaiting &&
      (!row.joinMismatch.isEmpty() || !row.probeFailure.isEmpty()))
    return QColor(Qt::red);
  if (role == Qt::TextAlignmentRole && index.column() != kName && index.column() != kState)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kName:
      return ShownName(index.row());
    case kLength:
      if (!facts) return {};
      // Facts can come before the whole recording is counted; the ellipsis holds the place until
      // then.
      return facts->wholeCount ? LengthText(facts->Seconds()) : QStringLiteral("…");
    case kResolution:
      if (!facts || facts->width == 0) return {};
      return QStringLiteral("%1×%2").arg(facts->width).arg(facts->height);
    case kCodec:
      if (!facts) return {};
      // A codec that is neither of the two leaves the cell empty.
      return facts->codec == core::VideoCodec::kH265   ? QStringLiteral("H.265")
             : facts->codec == core::VideoCodec::kH264 ? QStringLiteral("H.264")
                                                       : QString();
    case kFrameRate:
      if (!facts) return {};
      return facts->frameRate > 0 ? QString::number(facts->frameRate) : QStringLiteral("—");
    case kSound:
      if (!facts) return {};
      return facts->sound ? Text("Translate.SoundYes") : Text("Translate.SoundNo");
    case kSize:
      if (!facts) return {};
      // Megabytes of a million bytes, with the locale's decimal sign: 734003200 bytes read 734.0
      // or 734,0.
      return Fill(Text("Translate.SizeMB"),
                  {QLocale().toString(static_cast<double>(facts->size) / 1e6, 'f', 1)});
    case kState:
      return StateText(row);
    default:
      return {};
  }
}

bool CRecordingListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Editability is asked again here because an editor opened earlier may hand in its text after
  // the row began converting or the ranges stopped applying.
  if (role != Qt::EditRole || !index.isValid() || index.row() >= RowCount() ||
      !(flags(index) & Qt::ItemIsEditable))
    return false;
  const auto column = static_cast<Column>(index.column());
  // Text that is no time is not refused: it is stored as typed, and the cell turns red with the
  // reason in its tooltip.
  const RangeEnd end = RangeEnd::FromText(value.toString());
  // The text shown for a time kept: taken back, it is the same time, not a rounded one.
  const Row& row = RowAt(index.row());
  const RangeEnd& cell = column == kFrom ? row.from : row.to;
  // An end that reads the same as the one kept changes nothing, so opening and leaving a cell
  // neither rounds its time nor puts a converted row back to waiting. Emptying a cell that held
  // something does go on to SetEnd.
  if (end == cell || (!end.Empty() && EndText(cell, column) == EndText(end, column))) return true;
  SetEnd(index.row(), column, end);
  return true;
}

// For times that come as numbers, not as text. They are compared exactly, so a difference too
// small for the cell to show is still stored, unlike in setData.
void CRecordingListModel::SetTime(int row, Column column, std::int64_t us) {
  if (row < 0 || row >= RowCount() || !IsRangeColumn(column)) return;
  const RangeEnd end{us, {}};
  if ((column == kFrom ? RowAt(row).from : RowAt(row).to) == end) return;
  SetEnd(row, column, end);
}

void CRecordingListModel::SetEnd(int rowNumber, Column column, const RangeEnd& end) {
  Row& row = m_rows[static_cast<std::size_t>(rowNumber)];
  // Another part of a converted row is a new conversion; its MP4 stays where it is,
  // and is the row's again when the part is changed back.
  if (row.state == RowState::kDone) {
    // Remembers the old range with its outcome, so this has to come before the new end is written
    // below. A joined row is not remembered, as the MP4 is not its own.
    if (!row.outcome.joined) row.converted = Row::Converted{row.from, row.to, row.outcome};
    row.state = RowState::kWaiting;
    row.outcome = {};
  }
  (column == kFrom ? row.from : row.to) = end;
  // Say 10 s to 20 s was converted. Changing To to 25 s makes the row wait; further edits keep the
  // memory, and once To is 20 s again the row is done with its former outcome. Both ends have to
  // match, so the comparison comes after the assignment.
  if (row.state == RowState::kWaiting && row.converted && row.converted->from == row.from &&
      row.converted->to == row.to) {
    row.state = RowState::kDone;
    row.outcome = row.converted->outcome;
    row.converted.reset();
  }
  // From, To and the state go together: a new From can raise or settle a problem in To.
  CellsChanged(rowNumber, kFrom, kState);
}

Qt::ItemFlags CRecordingListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // From and To can be edited while ranges apply and the row is not being converted; a finished or
  // failed row stays editable.
  if (index.isValid() && index.row() < RowCount() && IsRangeColumn(index.column()) &&
      m_bRangesApply && RowAt(index.row()).state != RowState::kConverting)
    flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant CRecordingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::ToolTipRole && IsRangeColumn(section))
    return Text(section == kFrom ? "Translate.FromTip" : "Translate.ToTip");
  if (role != Qt::DisplayRole) return {};
  // Read by column number, so the keys have to stand in the order of the Column values; a new
  // column needs its key at the same place.
  static constexpr const char* kKeys[kColumns] = {
      "Translate.ColName", "Translate.ColLength", "Translate.ColResolution", "Translate.ColCodec",
      "Translate.ColFps",  "Translate.ColSound",  "Translate.ColSize",       "Translate.ColFrom",
      "Translate.ColTo",   "Translate.ColState"};
  return Text(kKeys[section]);
}
