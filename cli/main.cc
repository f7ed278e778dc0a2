// dsv, the command-line companion of the deviceSieve editor.
#include <iostream>

#include "cli/command_line.h"

int main(int argc, char** argv) {
  return static_cast<int>(devicesieve::RunCommandLine(argc, argv, std::cin, std::cout, std::cerr));
}
