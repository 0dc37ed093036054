#pragma once

#include <string>
#include <vector>

#include "cli/batch.h"

// The command-line converter: parses `argv`, converts, returns the exit status:
// 0 all converted, 1 at least one failed or was refused, 2 wrong usage. An
// interrupt (SIGINT, SIGTERM) removes the temporary files and ends the process
// with status 130.
int RunConvertCli(int argc, char** argv);

namespace mirovex::cli {

// The same with the arguments after the program name and replaceable stages.
int RunConvert(const std::vector<std::string>& args, const CliStages& stages);

}  // namespace mirovex::cli
