#include "ui/framework/instance_lock.h"

#include <windows.h>

#include <string>

namespace devicesieve {

// The lock is a named mutex in the session's own namespace; nobody ever waits
// on it, it only has to exist. Its handle is kept in descriptor_ by its low 32
// bits, which are all that a kernel handle carries on 64-bit Windows.
InstanceLock::InstanceLock(std::string_view name) {
  const std::string mutexName(name);
  HANDLE mutex = ::CreateMutexA(nullptr, FALSE, mutexName.c_str());
  if (mutex == nullptr)
    return;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    state_ = State::kHeldElsewhere;
    return;
  }
  descriptor_ = static_cast<int>(::HandleToLong(mutex));
  state_ = State::kHeld;
}

InstanceLock::~InstanceLock() {
  if (descriptor_ != -1)
    ::CloseHandle(::LongToHandle(descriptor_));
}

}  // namespace devicesieve
