// The end of the program from outside: SIGTERM and SIGHUP, and the session
// manager's request to save before the session ends. Each reaches the
// application's main window as HandleEndSession, from the event loop and never
// from the signal handler; a signal then ends every event loop, so that every
// modal run returns and the program ends as if its window had been closed.
#pragma once

#include <memory>

class QSocketNotifier;

namespace devicesieve {

class SessionEndWatcher {
 public:
  // Installs the signal handlers; one watcher at a time.
  SessionEndWatcher();
  // Puts the signals' default handling back.
  ~SessionEndWatcher();
  SessionEndWatcher(const SessionEndWatcher&) = delete;
  SessionEndWatcher& operator=(const SessionEndWatcher&) = delete;

 private:
  void OnSignal();

  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace devicesieve
