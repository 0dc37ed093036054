#pragma once

#include <QList>
#include <QString>
#include <optional>

// What the window remembers between runs of the program, in
// ~/.config/mirovex/mirovex.conf.
struct WindowSettings {
  QString recording;
  QString outputFolder;
  // Unset until the user chose: then a list of several is named after its recordings.
  std::optional<bool> nameAfterRecording;
  // Where the last recording was chosen or dropped from: the file dialog opens there.
  QString recordingFolder;
  // The list's rows not converted yet, with their From and To: a time in microseconds,
  // else the text typed that is none.
  struct ListRow {
    QString path;
    std::optional<qint64> fromUs, toUs;
    QString from, to;
  };
  QList<ListRow> list;

  static WindowSettings Load();
  void Save() const;
};
