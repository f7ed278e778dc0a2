// One deviceSieve per user session, with real processes: the program started
// while another runs ends at once, and once the first has ended a new start
// runs again. The programs run offscreen with a runtime directory of the
// test's own, so that nothing else running shares their lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/device_sieve_app.h"

extern char** environ;

namespace devicesieve {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous, so that a slow shared machine never fails the test; the program
// starts and ends within a fraction of this.
constexpr auto kLimit = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A running deviceSieve, ended and reaped when the object goes unless it has
// ended before. Its output goes to a file, shown when a check fails.
class Program {
 public:
  Program(const fs::path& runtimeDirectory, fs::path outputPath)
      : outputPath_(std::move(outputPath)) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable(*entry);
      if (!variable.starts_with("QT_QPA_PLATFORM=") && !variable.starts_with("XDG_RUNTIME_DIR="))
        environment.emplace_back(variable);
    }
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory.string());
    std::vector<char*> environmentPointers;
    for (std::string& variable : environment)
      environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);
    std::string program = DEVICESIEVE_PROGRAM;
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int result =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
      ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(result);
      pid_ = -1;
    }
  }

  ~Program() {
    if (Running()) {
      ::kill(pid_, SIGKILL);
      Reap(true);
    }
  }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }

  // True while the process has not ended; reaps it once it has.
  bool Running() {
    if (pid_ < 0 || status_)
      return false;
    return !Reap(false);
  }

  // The exit status once the process has ended within the limit; nothing while
  // it still runs then.
  std::optional<int> WaitForEnd() {
    const Clock::time_point until = Clock::now() + kLimit;
    while (Running() && Clock::now() < until)
      std::this_thread::sleep_for(kPoll);
    return status_;
  }

  void Terminate() {
    if (Running())
      ::kill(pid_, SIGTERM);
  }

  std::string Output() const { return ReadText(outputPath_); }

 private:
  // Collects the ended process's status; waits for it when wait is true.
  bool Reap(bool wait) {
    int status = 0;
    pid_t reaped = -1;
    do {
      reaped = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid_)
      return false;
    status_ = status;
    return true;
  }

  fs::path outputPath_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// True when the process holds an exclusive flock on the file, as /proc/locks
// lists it: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF". Watching the list
// leaves the lock alone; trying it would take it from a program just starting.
bool HoldsFlock(pid_t pid, const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0)
    return false;
  std::istringstream locks(ReadText("/proc/locks"));
  const std::string inodeSuffix = ":" + std::to_string(status.st_ino);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, holder, device;
    fields >> number >> kind >> mode >> access >> holder >> device;
    if (kind == "FLOCK" && access == "WRITE" && holder == std::to_string(pid) &&
        device.ends_with(inodeSuffix)) {
      return true;
    }
  }
  return false;
}

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "devicesieve-instance-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    directory_ = pattern;
    runtime_ = directory_ / "runtime";
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0) << std::strerror(errno);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  fs::path LockFile() const { return runtime_ / (std::string(kSingleInstanceName) + ".lock"); }

  // Waits until the program holds the instance lock, which it takes before it
  // shows its window; false when it ends or the limit passes first.
  bool WaitUntilRunning(Program& program) {
    const Clock::time_point until = Clock::now() + kLimit;
    while (program.Running() && Clock::now() < until) {
      if (HoldsFlock(program.Pid(), LockFile()))
        return true;
      std::this_thread::sleep_for(kPoll);
    }
    return false;
  }

  fs::path Output(std::string_view name) const { return directory_ / name; }

  fs::path directory_;
  fs::path runtime_;
};

TEST_F(SingleInstanceTest, ASecondStartEndsAtOnceAndAStartAfterTheFirstHasEndedRuns) {
  Program first(runtime_, Output("first.txt"));
  ASSERT_TRUE(WaitUntilRunning(first)) << first.Output();

  Program second(runtime_, Output("second.txt"));
  const std::optional<int> secondStatus = second.WaitForEnd();
  ASSERT_TRUE(secondStatus) << "the second start is still running";
  EXPECT_TRUE(WIFEXITED(*secondStatus) && WEXITSTATUS(*secondStatus) == 0)
      << "status " << *secondStatus << "\n"
      << second.Output();
  EXPECT_TRUE(first.Running()) << "the second start ended the first";

  first.Terminate();
  ASSERT_TRUE(first.WaitForEnd()) << "the first did not end on SIGTERM";

  Program third(runtime_, Output("third.txt"));
  ASSERT_TRUE(WaitUntilRunning(third)) << third.Output();
  // A start that finds no other instance keeps its window open until it is
  // ended; a second later it must still be there.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(third.Running()) << third.Output();
  third.Terminate();
  EXPECT_TRUE(third.WaitForEnd());
}

}  // namespace
}  // namespace devicesieve
