/*
 * Runs a program with its three standard streams on pipes, feeds it the input while collecting
 * both outputs, then reaps it and turns its wait status into an exit code. The parent must drop
 * its copies of the child's pipe ends after the spawn, or the outputs would never reach end of
 * file. The exchange comes before the wait, because a child blocked on a full pipe would not exit.
 */
#include "tests/cli/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "file/file_key.h"

extern char** environ;

namespace devicesieve {
namespace {

class Pipe {
 public:
  // Close-on-exec keeps the original descriptors out of the child. If it inherited the write end
  // of its own input, it would never see that input end.
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2 failed");
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }

  int Read() const { return fds_[0]; }
  int Write() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  // Setting -1 lets the destructor run after an early close without closing a number that may
  // since have been reused. Exchange also reads a negative write end as input finished.
  static void Close(int& fd) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }

  int fds_[2] = {-1, -1};
};

std::vector<std::string> ChildEnvironment(const std::optional<std::string>& fileKey) {
  // The "=" is part of the match, so a variable whose longer name merely starts the same way is
  // kept.
  const std::string prefix = std::string(kFileKeyVariable) + "=";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(prefix)) {
      environment.emplace_back(*entry);
    }
  }
  if (fileKey) {
    environment.push_back(prefix + *fileKey);
  }
  return environment;
}

// The pointers borrow from the strings, which must stay alive and unchanged while they are used.
// The final null marks the end of the array for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

pid_t Spawn(const std::string& program, std::vector<std::string> argv,
            std::vector<std::string> environment, const Pipe& in, const Pipe& out,
            const Pipe& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.Read(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.Write(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.Write(), STDERR_FILENO);
  // The test ignores SIGPIPE so that a child that stops reading cannot end it; the
  // child gets the default back, as it would have from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> environmentPointers = Pointers(environment);
  pid_t child = -1;
  const int result = posix_spawn(&child, program.c_str(), &actions, &attributes,
                                 argvPointers.data(), environmentPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (result != 0) {
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(result));
  }
  return child;
}

// Feeds the input and drains both outputs at once, so that a child blocked on a
// full pipe never deadlocks the test.
void Exchange(Pipe& in, Pipe& out, Pipe& err, std::string_view input, ProgramResult& result) {
  std::size_t written = 0;
  // Empty input is closed at once to give the child end of file. Otherwise writes must not block,
  // or outputs would go undrained meanwhile.
  if (input.empty()) {
    in.CloseWrite();
  } else {
    ::fcntl(in.Write(), F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out.Read(), POLLIN, 0}, {err.Read(), POLLIN, 0}, {in.Write(), POLLOUT, 0}};
    const nfds_t count = in.Write() >= 0 ? 3 : 2;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error("poll failed");
    }
    char buffer[4096];
    struct Stream {
      pollfd& fd;
      bool& open;
      std::string& text;
    } streams[] = {{fds[0], outOpen, result.out}, {fds[1], errOpen, result.err}};
    for (Stream& stream : streams) {
      // Any event leads to a read, since a hang-up can arrive without POLLIN; the read then
      // returns 0 and ends the stream.
      if (!stream.open || stream.fd.revents == 0) {
        continue;
      }
      const ssize_t got = ::read(stream.fd.fd, buffer, sizeof buffer);
      if (got > 0) {
        stream.text.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        stream.open = false;
      }
    }
    if (count == 3 && fds[2].revents != 0) {
      // A write may be partial: if 65536 of 100000 bytes are taken, the next round offers the
      // remaining 34464.
      const ssize_t put = ::write(in.Write(), input.data() + written, input.size() - written);
      if (put > 0) {
        written += static_cast<std::size_t>(put);
      }
      // A child that has stopped reading gets no more; what it did is the result.
      if (written == input.size() || (put < 0 && errno != EINTR && errno != EAGAIN)) {
        in.CloseWrite();
      }
    }
  }
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::optional<std::string>& fileKey) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe in;
  Pipe out;
  Pipe err;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t child = Spawn(program, std::move(argv), ChildEnvironment(fileKey), in, out, err);
  // With this copy gone, writing after the child has quit fails with EPIPE, which ends the
  // feeding.
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();
  ProgramResult result;
  Exchange(in, out, err, input, result);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("waitpid failed");
    }
  }
  // Only the low eight bits of an exit status survive, so exit(256) reads as 0.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace devicesieve
