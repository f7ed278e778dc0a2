// The Windows instance lock, a named mutex: held once per name in the session,
// refused while another holder lives, and unavailable when the name cannot be
// used, in which case the application runs all the same.
#include "ui/framework/instance_lock.h"

#include "ui/win32/win32_api.h"

#include <gtest/gtest.h>

#include "tests/ui/scripted_window_system.h"
#include "ui/device_sieve_app.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

constexpr char kName[] = "devicesieve-test-instance";

DWORD HandleCount() {
  DWORD count = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &count);
  return count;
}

TEST(InstanceLockWin32Test, IsHeldThenHeldElsewhereUntilTheHolderEnds) {
  {
    const InstanceLock first(kName);
    ASSERT_EQ(first.state(), InstanceLock::State::kHeld);
    const DWORD handlesBefore = HandleCount();
    EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kHeldElsewhere);
    EXPECT_EQ(HandleCount(), handlesBefore) << "the refused lock keeps no handle";
    // The refused lock closed its own handle, which must not free the first.
    EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kHeldElsewhere);
    EXPECT_EQ(InstanceLock("devicesieve-test-other").state(), InstanceLock::State::kHeld)
        << "another name is another lock";
  }
  EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kHeld);
}

TEST(InstanceLockWin32Test, ANameTakenByAnotherKindOfObjectOrNoNamespaceIsUnavailable) {
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, kName);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kUnavailable);
  ::CloseHandle(event);
  EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kHeld);
  EXPECT_EQ(InstanceLock("no-such-namespace\\devicesieve").state(),
            InstanceLock::State::kUnavailable);
}

TEST(InstanceLockWin32Test, TheApplicationRunsWhenNoLockCanBeMade) {
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, kSingleInstanceName);
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(InstanceLock(kSingleInstanceName).state(), InstanceLock::State::kUnavailable);
  {
    ScriptedUiScope ui;
    CdeviceSieveApp app;
    ui.System().QueueScript(kMainDialogId, {user::PressEscape()});
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(ui.System().Runs().size(), 1u);
  }
  ::CloseHandle(event);
}

}  // namespace
}  // namespace devicesieve
