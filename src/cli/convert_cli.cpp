#include "cli/convert_cli.h"

int RunConvertCli(int, char**) {
  return 2;
}  // not built yet
