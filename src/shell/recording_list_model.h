#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/convert.h"
#include "core/probe.h"
#include "shell/job/batch_job.h"

// The window's list of recordings: each row's facts, as they arrive, the part of it to
// convert (From and To, edited in the list), and its state in a run. Texts come from
// the language file, looked up once per model.
class CRecordingListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    kName,
    kLength,
    kResolution,
    kCodec,
    kFrameRate,
    kSound,
    kSize,
    kFrom,
    kTo,
    kState,
    kColumns
  };

  // A From or To: a time in microseconds, kept as it came (typed, or the picture I or O
  // chose); what is shown is only its text. A text typed that is no time stays as typed,
  // so that it can be shown as wrong and mended.
  struct RangeEnd {
    std::optional<std::int64_t> us;
    QString typed;  // only when `us` is none
    bool operator==(const RangeEnd&) const = default;
    bool Empty() const { return !us && typed.isEmpty(); }
    // A cell's text taken: empty, a time, or a text that is none.
    static RangeEnd FromText(const QString& text);
  };

  struct Row {
    QString path;
    std::optional<mirovex::core::RecordingFacts> facts;
    QString probeFailure;  // why no facts could be read
    QImage thumbnail;
    RowState state = RowState::kWaiting;
    std::uint64_t done = 0;  // bytes read by the running conversion
    std::uint64_t total = 0;
    bool joining = false;  // converting as part of a join
    RowOutcome outcome;
    // The part to convert: From and To as times, or the text typed when it is none.
    // Neither: from the start, to the end.
    RangeEnd from, to;
    // The name its MP4 will get, shown while it waits; empty when not known before.
    QString plannedMp4;
    // A converted row whose From or To was changed: what it was converted with, so
    // that changing them back gives the MP4 it has again.
    struct Converted {
      RangeEnd from, to;
      RowOutcome outcome;
    };
    std::optional<Converted> converted;
    // Why this row cannot be joined to the first, while the join is ticked.
    QString joinMismatch;
  };

  explicit CRecordingListModel(QObject* parent = nullptr);

  // Looks the texts up again, after the language is chosen.
  void Retranslate();

  // Adds the recordings not in the list yet (the same file by any path counts once);
  // returns the paths added.
  QStringList AddRecordings(const QStringList& paths);
  // Takes out the given rows; rows that are converting stay.
  void RemoveRowsAt(QList<int> rows);
  // Moves a row up (-1) or down (+1); false at an end.
  bool MoveRowBy(int row, int delta);

  const Row& RowAt(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  bool Contains(const QString& path) const;

  // Facts for every row of `path`.
  void SetFacts(const QString& path, const mirovex::core::RecordingFacts& facts);
  void SetProbeFailure(const QString& path, const QString& text);
  void SetThumbnail(const QString& path, const QImage& image);

  // The part of a row to convert, or why its From or To is unusable, in words.
  std::expected<mirovex::core::TimeRange, QString> RangeOf(int row) const;
  // A list joined into one MP4 has no parts: From and To are greyed and cannot be
  // edited, and keep what they hold for a later run.
  void SetRangesApply(bool apply);
  // Sets From and To (a list brought back from the last session).
  void SetRange(int row, const RangeEnd& from, const RangeEnd& to);
  // Sets From (kFrom) or To (kTo) to a time: the start of the picture I chose, the end of
  // the one O chose.
  void SetTime(int row, Column column, std::int64_t us);
  // The text a From or To cell shows: a From as a picture's start, a To as an end.
  static QString EndText(const RangeEnd& end, Column column);
  // The MP4 name each row will get, in row order (empty: not told).
  void SetPlannedNames(const std::vector<QString>& names);
  bool RangesApply() const { return m_bRangesApply; }

  // The rows a run takes, in list order: a join every row; otherwise the rows not
  // converted yet on their own.
  std::vector<int> RunRows(bool join) const;
  // A run: its rows go back to waiting; returns them in list order.
  std::vector<int> PrepareRun(bool join = false);
  void SetStarted(int row, bool joining = false);
  void SetProgress(int row, std::uint64_t done, std::uint64_t total);
  void SetOutcome(int row, const RowOutcome& outcome);
  // Of the rows in `run`, the share read so far: bytes done over their sizes.
  double RunProgress(const std::vector<int>& run) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // From and To take what is typed; a time is shown as FormatClipTime writes it.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // "m:ss", from an hour "h:mm:ss".
  static QString LengthText(double seconds);

 private:
  QString Text(const char* key) const;
  void SetEnd(int row, Column column, const RangeEnd& end);
  QString StateText(const Row& row) const;
  // A line for each damaged spot the outcome keeps (its recording, its time in the MP4,
  // what it was), then how many more there are.
  QStringList DamageLines(const RowOutcome& outcome) const;
  QString FromProblem(const Row& row) const;
  QString ToProblem(const Row& row) const;
  void CellsChanged(int row, int first, int last);
  // After rows came, went or moved.
  void RowsChanged();
  // Marks the rows a join would refuse: another codec or picture size than the first.
  void CheckJoin();
  // "dir/name" where another row has the same file name, else the name.
  QString ShownName(int row) const;
  int RowOf(const QString& path) const;
  static QString Identity(const QString& path);

  std::vector<Row> m_rows;
  bool m_bRangesApply = true;
  mutable QHash<QByteArray, QString> m_texts;
};
