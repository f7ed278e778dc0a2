/*
 * Checks which directory the instance lock puts its file in and what state a second lock of the
 * same name gets. The fixture points both environment variables at directories of its own, and
 * each test then alters those directories or the runtime variable before it constructs a lock. The
 * runtime directory is used only when it is private, otherwise a per-user directory under the
 * temporary one, and with neither the lock is unavailable. All locks live in this one process, so
 * a conflict arises between two InstanceLock objects.
 */
#include "ui/framework/instance_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/ui/scoped_environment.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "devicesieve-test-instance";

// The descriptors the process has open, to see that a lock leaves none behind.
long OpenDescriptorCount() {
  // Reading the directory takes a descriptor too, which is counted in each call, so only the
  // difference between two counts means anything.
  const auto entries = fs::directory_iterator("/proc/self/fd");
  return std::distance(fs::begin(entries), fs::end(entries));
}

// Uses lstat, so a link reports its own mode and not its target's. A failure gives 0, which would
// pass a test for absent bits, so such a caller checks first that the file exists.
unsigned ModeOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return 0;
  return status.st_mode & 07777;
}

// A private root for each test holding "runtime", the runtime directory, and
// "tmp", the temporary directory, with both variables pointing at them; what
// the test sets up in them decides where the lock may go.
class InstanceLockTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable string of its
    // own.
    std::string pattern = (fs::temp_directory_path() / "devicesieve-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    // Set only once the directory exists; TearDown takes an empty root_ as nothing to remove.
    root_ = pattern;
    fs::create_directory(Runtime());
    // Sets the mode to exactly 0700 whatever the umask left, since a runtime directory open to
    // others is refused.
    fs::permissions(Runtime(), fs::perms::owner_all);
    fs::create_directory(Temporary());
    runtimeVariable_.emplace("XDG_RUNTIME_DIR", Runtime().string());
    tmpdirVariable_.emplace("TMPDIR", Temporary().string());
  }
  void TearDown() override {
    runtimeVariable_.reset();
    tmpdirVariable_.reset();
    std::error_code ignored;
    if (!root_.empty())
      fs::remove_all(root_, ignored);
  }

  fs::path Runtime() const { return root_ / "runtime"; }
  fs::path Temporary() const { return root_ / "tmp"; }
  // Where the lock goes when the runtime directory is refused.
  fs::path Fallback() const { return Temporary() / ("devicesieve-" + std::to_string(::getuid())); }
  static std::string LockFileName() { return std::string(kName) + ".lock"; }

  void SetRuntimeVariable(const std::optional<std::string>& value) {
    // Ends the old scope before the new one starts, so the two do not overlap.
    runtimeVariable_.reset();
    runtimeVariable_.emplace("XDG_RUNTIME_DIR", value);
  }

  fs::path root_;

 private:
  std::optional<ScopedEnvironmentVariable> runtimeVariable_;
  std::optional<ScopedEnvironmentVariable> tmpdirVariable_;
};

TEST_F(InstanceLockTest, IsHeldThenHeldElsewhereUntilTheHolderEnds) {
  {
    const InstanceLock first(kName);
    ASSERT_EQ(first.state(), InstanceLock::State::kHeld);
    EXPECT_TRUE(fs::is_regular_file(Runtime() / LockFileName()));
    EXPECT_EQ(ModeOf(Runtime() / LockFileName()) & 077, 0u) << "only the user may open it";
    // Counted while the first lock is held, so that its descriptor is in both counts.
    const long descriptorsBefore = OpenDescriptorCount();
    {
      const InstanceLock second(kName);
      EXPECT_EQ(second.state(), InstanceLock::State::kHeldElsewhere);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore) << "the refused lock keeps no descriptor";
    // The refused lock closed its own descriptor, which must not free the first.
    EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kHeldElsewhere);
    EXPECT_EQ(InstanceLock("devicesieve-test-other").state(), InstanceLock::State::kHeld)
        << "another name is another lock";
  }
  EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kHeld);
}

TEST_F(InstanceLockTest, UsesOnlyAPrivateRuntimeDirectory) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  fs::create_directory_symlink(elsewhere, root_ / "link");
  const struct {
    const char* name;
    std::optional<std::string> variable;
    fs::perms runtimeMode;
    bool usesRuntime;
  } kCases[] = {
      {"private", Runtime().string(), fs::perms::owner_all, true},
      {"writable by everyone", Runtime().string(), fs::perms::all, false},
      {"writable by everyone, sticky", Runtime().string(), fs::perms::all | fs::perms::sticky_bit,
       false},
      {"writable by the group", Runtime().string(), fs::perms::owner_all | fs::perms::group_all,
       false},
      {"a link to a private directory", (root_ / "link").string(), fs::perms::owner_all, false},
      {"missing", (root_ / "missing").string(), fs::perms::owner_all, false},
      {"empty", "", fs::perms::owner_all, false},
      {"unset", std::nullopt, fs::perms::owner_all, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Traces of the row before would answer the checks below. Removing the whole fallback
    // directory also makes the lock create it again, so the 0700 check covers its creation.
    fs::remove_all(Fallback());
    fs::remove(Runtime() / LockFileName());
    fs::permissions(Runtime(), c.runtimeMode);
    SetRuntimeVariable(c.variable);
    {
      const InstanceLock lock(kName);
      EXPECT_EQ(lock.state(), InstanceLock::State::kHeld);
      EXPECT_EQ(fs::exists(Runtime() / LockFileName()), c.usesRuntime);
      EXPECT_EQ(fs::exists(Fallback() / LockFileName()), !c.usesRuntime);
      EXPECT_FALSE(fs::exists(elsewhere / LockFileName()));
      if (!c.usesRuntime) {
        EXPECT_EQ(ModeOf(Fallback()), 0700u);
      }
    }
  }
}

TEST_F(InstanceLockTest, AFallbackLockIsHeldElsewhereAsWell) {
  // With the variable unset both locks work out the same fallback path from the user id, so they
  // meet on one file.
  SetRuntimeVariable(std::nullopt);
  const InstanceLock first(kName);
  ASSERT_EQ(first.state(), InstanceLock::State::kHeld);
  EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kHeldElsewhere);
}

TEST_F(InstanceLockTest, IsUnavailableWithoutAPrivateDirectory) {
  SetRuntimeVariable(std::nullopt);
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  const struct {
    const char* name;
    // A plain function pointer: the fallback path is known only at run time, so it is passed in
    // and the lambdas capture nothing.
    void (*prepare)(const fs::path& fallback, const fs::path& elsewhere);
  } kCases[] = {
      {"fallback writable by everyone",
       [](const fs::path& fallback, const fs::path&) {
         fs::create_directory(fallback);
         // Set separately because the umask would trim the mode of a newly created directory.
         fs::permissions(fallback, fs::perms::all);
       }},
      {"fallback is a file",
       [](const fs::path& fallback, const fs::path&) { std::ofstream(fallback).put('x'); }},
      {"fallback is a link to a private directory",
       [](const fs::path& fallback, const fs::path& target) {
         fs::create_directory_symlink(target, fallback);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Fallback());
    c.prepare(Fallback(), elsewhere);
    EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kUnavailable);
    EXPECT_FALSE(fs::exists(elsewhere / LockFileName()));
    // Only the first row leaves a real directory here. symlink_status does not follow the link,
    // whose target the check above covers.
    if (fs::is_directory(fs::symlink_status(Fallback()))) {
      EXPECT_FALSE(fs::exists(Fallback() / LockFileName()));
    }
  }
}

// The link dangles, so opening through it with creation would make the target appear. The runtime
// directory itself is in order, and the refusal is final: falling back to the temporary directory
// would have given kHeld.
TEST_F(InstanceLockTest, ALinkPlantedAsTheLockFileIsNotFollowed) {
  const fs::path target = root_ / "target";
  fs::create_symlink(target, Runtime() / LockFileName());
  EXPECT_EQ(InstanceLock(kName).state(), InstanceLock::State::kUnavailable);
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace devicesieve
