// The application when its POSIX instance lock cannot be made: it runs as if no
// other instance existed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/ui/scripted_window_system.h"
#include "ui/device_sieve_app.h"
#include "ui/framework/instance_lock.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

class ScopedVariable {
 public:
  // The old value is copied before setenv runs, which may invalidate the pointer from getenv. The
  // name itself is kept as a pointer and must outlive the object.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* found = std::getenv(name))
      saved_ = found;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    // An empty saved_ means there is nothing to put back, so the variable is removed rather than
    // left at the test's value.
    if (saved_.empty()) {
      ::unsetenv(name_);
      return;
    }
    ::setenv(name_, saved_.c_str(), 1);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::string saved_;
};

TEST(ApplicationLockTest, InitInstanceRunsWhenNoLockCanBeMade) {
  // mkdtemp replaces the XXXXXX in place, so the string must be writable, and root is taken from
  // it only afterwards.
  std::string pattern = (fs::temp_directory_path() / "devicesieve-applock-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  const fs::path root = pattern;
  {
    // No usable runtime directory, and in place of the fallback directory a file.
    fs::permissions(root, fs::perms::all);
    const fs::path temporary = root / "tmp";
    fs::create_directory(temporary);
    std::ofstream(temporary / ("devicesieve-" + std::to_string(::getuid())));
    const ScopedVariable runtime("XDG_RUNTIME_DIR", root.c_str());
    const ScopedVariable tmpdir("TMPDIR", temporary.c_str());
    // Proves the setup first: were the lock available, the dialog run below would show nothing
    // about a failed lock.
    ASSERT_EQ(InstanceLock(kSingleInstanceName).state(), InstanceLock::State::kUnavailable);
    ScriptedUiScope ui;
    CdeviceSieveApp app;
    ui.System().QueueScript(kMainDialogId, {user::PressEscape()});
    // InitInstance returns false even after a dialog run, so the count of runs is what shows that
    // the application started.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(ui.System().Runs().size(), 1u);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace devicesieve
