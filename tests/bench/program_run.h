// Running a program as the benchmarks of dsv do: under /usr/bin/time, for its
// peak memory, with LC_ALL=C and the benchmarks' file key, its standard input
// and output from and to files; and the small statistics they print.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace devicesieve {

struct ChildRun {
  double seconds = 0;
  // User and system time: on a shared machine a child may wait long for a core.
  double cpuSeconds = 0;
  double peakMiB = 0;
};

struct ChildFiles {
  // Standard input; left as it is when empty.
  std::filesystem::path input;
  std::filesystem::path output = "/dev/null";
};

// Runs the command with DEVICESIEVE_FILE_KEY set to keyText; fails unless it
// exits with one of the statuses.
inline ChildRun RunProgram(const std::vector<std::string>& command, std::string_view keyText,
                           const ChildFiles& files = {},
                           std::initializer_list<int> statuses = {0}) {
  namespace fs = std::filesystem;
  const fs::path peakFile =
      fs::temp_directory_path() / ("devicesieve-bench-peak-" + std::to_string(::getpid()));
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peakFile.string()};
  argv.insert(argv.end(), command.begin(), command.end());
  std::vector<std::string> environment = {"LC_ALL=C",
                                          "DEVICESIEVE_FILE_KEY=" + std::string(keyText)};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("LC_ALL=") && !text.starts_with("DEVICESIEVE_FILE_KEY=")) {
      environment.emplace_back(text);
    }
  }
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
      result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> environmentPointers = pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!files.input.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, files.input.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, files.output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                   environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      std::find(statuses.begin(), statuses.end(), WEXITSTATUS(status)) == statuses.end()) {
    std::string words;
    for (const std::string& word : command) {
      words.append(words.empty() ? "" : " ").append(word);
    }
    throw std::runtime_error(words + " failed");
  }
  // The last word: time puts a line before it when the status is not 0.
  double peakKiB = 0;
  for (std::ifstream in(peakFile); in >> std::ws && !in.eof();) {
    std::string word;
    in >> word;
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
      peakKiB = std::stod(word);
    }
  }
  fs::remove(peakFile);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return {elapsed.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime), peakKiB / 1024.0};
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double Best(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace devicesieve
