// What dsv takes from the system before it reads its command line: its arguments,
// and standard streams that carry bytes unchanged. Parsing the arguments is
// command_line's job.
#pragma once

#include <string>
#include <vector>

namespace devicesieve {

// The arguments, the program's name first. On Windows they come from the wide
// command line as UTF-8, so that no argument, file names least of all, passes
// through the ANSI code page; elsewhere they are argv's bytes as they are.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Where the C library would translate line ends on standard input, output and
// error, it is told not to, so that the records and images dsv reads and writes
// cross them byte for byte.
void UseBinaryStandardStreams();

}  // namespace devicesieve
