#pragma once

#include <QString>

// What the window remembers between runs of the program, in
// ~/.config/mirovex/mirovex.conf.
struct WindowSettings {
  QString recording;
  QString outputFolder;
  bool nameAfterRecording = false;

  static WindowSettings Load();
  void Save() const;
};
