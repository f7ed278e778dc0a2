// dsv's command line: the commands, their arguments and help, the exit status of
// a usage error, and the file key setting, before the work is handed to the
// commands module.
#pragma once

#include <iosfwd>

#include "cli/commands.h"

namespace devicesieve {

// Runs one command line. --help and --version print to out and succeed; a
// command line that cannot be parsed prints why to err and gives UsageError.
ExitStatus RunCommandLine(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                          std::ostream& err);

}  // namespace devicesieve
