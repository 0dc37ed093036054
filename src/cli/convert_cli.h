#pragma once

#include <string>
#include <vector>

#include "cli/batch.h"

// The command-line converter: parses `argv`, converts, returns the exit status:
// 0 all converted, 1 at least one failed or was refused, 2 wrong usage, 130
// interrupted (SIGINT, SIGTERM: the running conversions are stopped and leave
// nothing; a second signal ends the process at once).
int RunConvertCli(int argc, char** argv);

namespace mirovex::cli {

// The same with the arguments after the program name and a replaceable converter.
int RunConvert(const std::vector<std::string>& args, const Converter& converter);

}  // namespace mirovex::cli
