// A named lock that marks one running instance of a program in the user's own
// session. The operating system releases it when the holder ends, however it
// ends. Nobody waits on it: a second instance only learns that it exists.
#pragma once

#include <string_view>

namespace devicesieve {

class InstanceLock {
 public:
  enum class State {
    kHeld,
    // Another process of the same user holds the lock.
    kHeldElsewhere,
    // The lock could not be made (no private directory, say); the caller runs
    // as if no other instance existed.
    kUnavailable,
  };

  // On POSIX systems the lock lives in $XDG_RUNTIME_DIR, a directory only the
  // user can write; without it, in a directory of the user's own under the
  // temporary directory, used only when it belongs to the user and nobody else
  // can write it. On Windows it is a named mutex of the user's session.
  explicit InstanceLock(std::string_view name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }

 private:
  // The lock file's descriptor; on Windows the mutex handle. -1 when none.
  int descriptor_ = -1;
  State state_ = State::kUnavailable;
};

}  // namespace devicesieve
