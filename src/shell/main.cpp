/*
 * Hands the command line to CMirovexApp and returns its exit code.
 */
#include "shell/mirovex_app.h"

int main(int argc, char** argv) {
  CMirovexApp theApp;
  return theApp.InitInstance(argc, argv);
}
