// dsv, the command-line companion of the deviceSieve editor.
#include <exception>
#include <iostream>

#include "cli/command_line.h"

int main(int argc, char** argv) {
  // Only exhausted resources escape a command (a file too large for memory, say);
  // they end the run with a message rather than an abort. Nothing has been
  // written by then: every save replaces its file in one step at the end.
  try {
    return static_cast<int>(
        devicesieve::RunCommandLine(argc, argv, std::cin, std::cout, std::cerr));
  } catch (const std::exception& error) {
    std::cerr << "dsv: " << error.what() << '\n';
    return static_cast<int>(devicesieve::ExitStatus::Failure);
  }
}
