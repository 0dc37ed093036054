/*
 * Passes the arguments to RunConvertCli and returns its exit status.
 */
#include "cli/convert_cli.h"

int main(int argc, char** argv) {
  return RunConvertCli(argc, argv);
}
