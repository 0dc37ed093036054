#include "shell/mirovex_app.h"

int CMirovexApp::InitInstance(int, char**) {
  return 0;
}  // not built yet
