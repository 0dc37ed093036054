#include "shell/mirovex_app.h"

int main(int argc, char** argv) {
  CMirovexApp app;
  return app.InitInstance(argc, argv);
}
