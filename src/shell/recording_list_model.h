#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/recording/probe.h"
#include "shell/job/batch_job.h"

// The window's list of recordings: each row's facts, as they arrive, and its state in
// a run. Texts come from the language file, looked up once per model.
class CRecordingListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kLength, kResolution, kCodec, kFrameRate, kSound, kSize, kState, kColumns };

  struct Row {
    QString path;
    std::optional<mirovex::core::RecordingFacts> facts;
    QString probeFailure;  // why no facts could be read
    QImage thumbnail;
    RowState state = RowState::kWaiting;
    std::uint64_t done = 0;  // bytes read by the running conversion
    std::uint64_t total = 0;
    RowOutcome outcome;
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

  // A run: the rows not converted yet go back to waiting; returns them in list order.
  std::vector<int> PrepareRun();
  void SetStarted(int row);
  void SetProgress(int row, std::uint64_t done, std::uint64_t total);
  void SetOutcome(int row, const RowOutcome& outcome);
  // Of the rows in `run`, the share read so far: bytes done over their sizes.
  double RunProgress(const std::vector<int>& run) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // "m:ss", from an hour "h:mm:ss".
  static QString LengthText(double seconds);

 private:
  QString Text(const char* key) const;
  QString StateText(const Row& row) const;
  void RowChanged(int row);
  int RowOf(const QString& path) const;
  static QString Identity(const QString& path);

  std::vector<Row> m_rows;
  mutable QHash<QByteArray, QString> m_texts;
};
