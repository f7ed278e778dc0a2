// dsv, the command-line companion of the deviceSieve editor.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/startup.h"
#include "file/replace_file.h"

int main(int argc, char** argv) {
  // Only exhausted resources escape a command (a file too large for memory, say);
  // they end the run with a message rather than an abort. Nothing has been
  // written by then: every save replaces its file in one step at the end.
  // An interrupt or termination during a save takes effect once it has completed
  // or been rolled back.
  devicesieve::PrepareProcessForSaves(devicesieve::SaveSignals::HeldDuringSave);
  try {
    devicesieve::UseBinaryStandardStreams();
    const std::vector<std::string> arguments = devicesieve::ProgramArguments(argc, argv);
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments) {
      pointers.push_back(argument.c_str());
    }
    return static_cast<int>(devicesieve::RunCommandLine(
        static_cast<int>(pointers.size()), pointers.data(), std::cin, std::cout, std::cerr));
  } catch (const std::exception& error) {
    std::cerr << "dsv: " << error.what() << '\n';
    return static_cast<int>(devicesieve::ExitStatus::Failure);
  }
}
