#include "cli/startup.h"

namespace devicesieve {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return {argv, argv + argc};
}

// POSIX streams never translate line ends.
void UseBinaryStandardStreams() {}

}  // namespace devicesieve
