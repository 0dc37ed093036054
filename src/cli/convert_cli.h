#pragma once

// The command-line converter: parses `argv`, converts, returns the exit status.
int RunConvertCli(int argc, char** argv);
