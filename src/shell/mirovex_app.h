#pragma once

#include <QString>

class QTranslator;

// Starts the program: fixes the application name, runs the main dialog modally and
// returns when it closes.
class CMirovexApp {
 public:
  int InitInstance(int argc, char** argv);
};

// The application name: the executable's file name without its extension.
QString ApplicationNameFromExecutable(const QString& executablePath);

// Loads Qt's own translations for a language of the option file into `translator`;
// false for English, for a value that names no language, or when they are not installed.
bool LoadQtTranslations(QTranslator& translator, int language);
