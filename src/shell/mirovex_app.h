#pragma once

#include <QString>

// Starts the program: fixes the application name, runs the main dialog modally and
// returns when it closes.
class CMirovexApp {
 public:
  int InitInstance(int argc, char** argv);
};

// The application name: the executable's file name without its extension.
QString ApplicationNameFromExecutable(const QString& executablePath);
