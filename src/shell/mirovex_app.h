#pragma once

// Starts the program: fixes the application name, runs the main dialog modally.
class CMirovexApp {
 public:
  int InitInstance(int argc, char** argv);
};
