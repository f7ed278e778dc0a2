// Runs a program as a child process for a test: the given bytes on its standard
// input, its standard output and error captured, and its exit status. The file
// key variable is set, or unset, for the child alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace devicesieve {

struct ProgramResult {
  // The exit status, or -1 when the child was ended by a signal (POSIX).
  int exitCode = -1;
  std::string out;
  std::string err;
};

// fileKey replaces DEVICESIEVE_FILE_KEY in the child's environment; nothing
// leaves it unset there. A failure to start the child throws std::runtime_error.
// On Windows the arguments must be UTF-8, which is what the child's wide command
// line can carry, and a bare program name is looked for beside the test program.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::optional<std::string>& fileKey);

}  // namespace devicesieve
