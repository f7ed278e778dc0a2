#include "file/file_system_calls.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Cycles through every byte value, so that zero bytes and high bytes are written too.
Bytes PatternBytes(std::size_t size, unsigned char seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>(seed + i * 7);
  }
  return bytes;
}

void WriteFile(const fs::path& path, const Bytes& bytes, unsigned int mode) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  fs::permissions(path, static_cast<fs::perms>(mode));
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

unsigned int PermissionBits(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return ~0u;
  }
  return status.st_mode & 07777;
}

// Everything under a directory, without following links: each entry's kind, its
// permission bits, and a file's bytes or a link's target. Two equal snapshots
// mean that nothing was touched and no stray file was left behind.
std::map<std::string, std::string> Snapshot(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().lexically_relative(directory).string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
      continue;
    }
    std::string description = std::to_string(PermissionBits(entry.path())) + " ";
    if (entry.is_regular_file()) {
      const Bytes bytes = ReadFile(entry.path());
      description += "file " + std::string(bytes.begin(), bytes.end());
    } else {
      description += entry.is_directory() ? "directory" : "other";
    }
    entries[name] = description;
  }
  return entries;
}

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A descriptor left open on a failure path would leak on every failed save.
std::size_t OpenDescriptorCount() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Calls of the current test to the injected write, for fakes that change their
// behaviour after the first call.
int writeCalls = 0;

long FailingWrite(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

long WriteSevenBytesThenFail(int fd, const void* data, std::size_t size) {
  if (writeCalls++ > 0) {
    return FailingWrite(fd, data, size);
  }
  return FileSystemCalls::SystemWrite(fd, data, std::min<std::size_t>(size, 7));
}

long WriteOneByte(int fd, const void* data, std::size_t size) {
  return FileSystemCalls::SystemWrite(fd, data, std::min<std::size_t>(size, 1));
}

long InterruptedOnceWrite(int fd, const void* data, std::size_t size) {
  if (writeCalls++ > 0) {
    return FileSystemCalls::SystemWrite(fd, data, size);
  }
  errno = EINTR;
  return -1;
}

long InterruptedEveryOtherWrite(int fd, const void* data, std::size_t size) {
  if (writeCalls++ % 2 == 0) {
    return WriteOneByte(fd, data, size);
  }
  errno = EINTR;
  return -1;
}

// Gives up with an error after many calls, so that a caller that keeps retrying
// fails the test instead of hanging it.
long NoProgressWrite(int, const void*, std::size_t) {
  if (++writeCalls < 1000) {
    return 0;
  }
  ADD_FAILURE() << "write was retried although it made no progress";
  errno = EIO;
  return -1;
}

long OverlongWrite(int, const void*, std::size_t size) {
  return static_cast<long>(size) + 1;
}

int FailingChangeMode(int, unsigned int) {
  errno = EPERM;
  return -1;
}

int FailingFsync(int) {
  errno = EIO;
  return -1;
}

// Like a real close that reports a delayed write error: the descriptor is gone
// all the same.
int FailingClose(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}

int FailingRename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeCalls = 0;
    std::string pattern = (fs::temp_directory_path() / "replace_file_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    directory_ = pattern;
  }

  void TearDown() override {
    std::error_code error;
    fs::remove_all(directory_, error);
  }

  fs::path directory_;
};

TEST_F(ReplaceFileTest, CreatesMissingFileWithUmaskAppliedToItsMode) {
  const ScopedUmask umask(002);
  const fs::path target = directory_ / "devices.lst";
  const Bytes contents = PatternBytes(3000, 1);

  ASSERT_EQ(ReplaceFileContents(target, contents), ReplaceOutcome::Replaced);

  EXPECT_EQ(ReadFile(target), contents);
  EXPECT_EQ(PermissionBits(target), 0664u);
  EXPECT_EQ(Names(directory_), std::vector<std::string>{"devices.lst"});
}

TEST_F(ReplaceFileTest, ReplacesExistingFileKeepingItsPermissionBits) {
  // The umask would give a new file 0600; the old file's bits must win.
  const ScopedUmask umask(077);
  const fs::path target = directory_ / "devices.lst";
  for (const unsigned int mode : {0640u, 0604u, 0755u, 0666u}) {
    SCOPED_TRACE(mode);
    // The new contents are shorter than the old, so nothing of the old may remain.
    WriteFile(target, PatternBytes(5000, 3), mode);
    const Bytes contents = BytesOf("1234_abcd_640_480_1_2_3_4\n");

    ASSERT_EQ(ReplaceFileContents(target, contents), ReplaceOutcome::Replaced);

    EXPECT_EQ(ReadFile(target), contents);
    EXPECT_EQ(PermissionBits(target), mode);
    EXPECT_EQ(Names(directory_), std::vector<std::string>{"devices.lst"});
  }
}

TEST_F(ReplaceFileTest, EmptyContentsLeaveAnEmptyFile) {
  const fs::path existing = directory_ / "existing.lst";
  WriteFile(existing, BytesOf("old"), 0644);
  const fs::path missing = directory_ / "missing.lst";

  for (const fs::path& target : {existing, missing}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(ReplaceFileContents(target, {}), ReplaceOutcome::Replaced);
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(fs::file_size(target), 0u);
  }
}

TEST_F(ReplaceFileTest, TargetWithLongestPossibleNameIsReplaced) {
  const fs::path target = directory_ / std::string(255, 'n');
  WriteFile(target, BytesOf("old"), 0644);

  ASSERT_EQ(ReplaceFileContents(target, BytesOf("new")), ReplaceOutcome::Replaced);

  EXPECT_EQ(ReadFile(target), BytesOf("new"));
  EXPECT_EQ(Names(directory_), std::vector<std::string>{target.filename().string()});
}

class ReplaceThroughLinkTest : public ReplaceFileTest {
 protected:
  void SetUp() override {
    ReplaceFileTest::SetUp();
    data_ = directory_ / "data";
    links_ = directory_ / "links";
    file_ = data_ / "devices.lst";
    fs::create_directory(data_);
    fs::create_directory(links_);
    WriteFile(file_, BytesOf("old contents"), 0640);
  }

  fs::path data_;
  fs::path links_;
  fs::path file_;
};

TEST_F(ReplaceThroughLinkTest, ReplacesThePointedToFileAndKeepsTheLink) {
  fs::create_symlink(file_, links_ / "absolute");
  fs::create_symlink("../data/devices.lst", links_ / "relative");
  fs::create_symlink("relative", links_ / "chain");
  const std::vector<std::string> linkNames = Names(links_);

  unsigned char seed = 0;
  for (const std::string& linkName : linkNames) {
    SCOPED_TRACE(linkName);
    const fs::path link = links_ / linkName;
    const fs::path linked = fs::read_symlink(link);
    const Bytes contents = PatternBytes(100, ++seed);

    ASSERT_EQ(ReplaceFileContents(link, contents), ReplaceOutcome::Replaced);

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), linked);
    EXPECT_EQ(ReadFile(file_), contents);
    EXPECT_EQ(PermissionBits(file_), 0640u);
    EXPECT_EQ(Names(data_), std::vector<std::string>{"devices.lst"});
    EXPECT_EQ(Names(links_), linkNames);
  }
}

TEST_F(ReplaceThroughLinkTest, DanglingLinkCreatesTheFileItPointsTo) {
  const fs::path link = links_ / "dangling";
  fs::create_symlink("../data/new.lst", link);

  ASSERT_EQ(ReplaceFileContents(link, BytesOf("new")), ReplaceOutcome::Replaced);

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(data_ / "new.lst"), BytesOf("new"));
  EXPECT_EQ(Names(links_), std::vector<std::string>{"dangling"});
}

TEST_F(ReplaceThroughLinkTest, FollowsAtMostFortyLinks) {
  struct Case {
    int links;
    ReplaceOutcome expected;
  };
  for (const Case& c :
       {Case{40, ReplaceOutcome::Replaced}, Case{41, ReplaceOutcome::CreateFailed}}) {
    SCOPED_TRACE(c.links);
    const fs::path chain = links_ / std::to_string(c.links);
    fs::create_directory(chain);
    // Link i points to link i + 1; the last one points to the file.
    fs::create_symlink(file_, chain / std::to_string(c.links - 1));
    for (int i = c.links - 2; i >= 0; --i) {
      fs::create_symlink(std::to_string(i + 1), chain / std::to_string(i));
    }
    const Bytes before = ReadFile(file_);

    EXPECT_EQ(ReplaceFileContents(chain / "0", BytesOf("new")), c.expected);

    EXPECT_EQ(ReadFile(file_), c.expected == ReplaceOutcome::Replaced ? BytesOf("new") : before);
  }
}

TEST_F(ReplaceFileTest, TargetThatCannotBeWrittenIsCreateFailedAndUntouched) {
  struct Case {
    const char* name;
    fs::path (*prepare)(const fs::path& directory);
  };
  const Case cases[] = {
      {"directory missing",
       [](const fs::path& directory) { return directory / "missing" / "devices.lst"; }},
      {"parent is a file",
       [](const fs::path& directory) {
         WriteFile(directory / "plain", BytesOf("plain"), 0644);
         return directory / "plain" / "devices.lst";
       }},
      {"target is a directory",
       [](const fs::path& directory) {
         fs::create_directory(directory / "folder");
         return directory / "folder";
       }},
      {"link to a directory",
       [](const fs::path& directory) {
         fs::create_directory(directory / "folder");
         fs::create_symlink("folder", directory / "link");
         return directory / "link";
       }},
      {"link loop",
       [](const fs::path& directory) {
         fs::create_symlink("b", directory / "a");
         fs::create_symlink("a", directory / "b");
         return directory / "a";
       }},
      {"target is a pipe",
       [](const fs::path& directory) {
         ::mkfifo((directory / "pipe").c_str(), 0666);
         return directory / "pipe";
       }},
      // Without any write bit a file is read-only even for the superuser.
      {"read-only 0444",
       [](const fs::path& directory) {
         WriteFile(directory / "devices.lst", BytesOf("old"), 0444);
         return directory / "devices.lst";
       }},
      {"read-only 0500",
       [](const fs::path& directory) {
         WriteFile(directory / "devices.lst", BytesOf("old"), 0500);
         return directory / "devices.lst";
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path directory = directory_ / c.name;
    fs::create_directory(directory);
    const fs::path target = c.prepare(directory);
    const auto before = Snapshot(directory);

    EXPECT_EQ(ReplaceFileContents(target, BytesOf("new")), ReplaceOutcome::CreateFailed);

    EXPECT_EQ(Snapshot(directory), before);
  }
}

// A write bit for others only: access() refuses the owner, but the superuser may
// write, as the file is not read-only.
TEST_F(ReplaceFileTest, WriteBitForOthersOnlyLetsOnlyTheSuperuserReplace) {
  const fs::path target = directory_ / "devices.lst";
  WriteFile(target, BytesOf("old"), 0464);
  const auto before = Snapshot(directory_);

  const ReplaceOutcome outcome = ReplaceFileContents(target, BytesOf("new"));

  if (::geteuid() == 0) {
    EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
    EXPECT_EQ(ReadFile(target), BytesOf("new"));
    EXPECT_EQ(PermissionBits(target), 0464u);
    return;
  }
  EXPECT_EQ(outcome, ReplaceOutcome::CreateFailed);
  EXPECT_EQ(Snapshot(directory_), before);
}

TEST_F(ReplaceFileTest, FailureAtAnyStepIsWriteFailedAndLeavesNoTemporaryFile) {
  enum class TargetAfter { Unchanged, Replaced };
  struct Case {
    const char* name;
    FileSystemCalls calls;
    TargetAfter targetAfter;
  };
  const Case cases[] = {
      {"write fails", {.write = FailingWrite}, TargetAfter::Unchanged},
      {"write fails after some bytes", {.write = WriteSevenBytesThenFail}, TargetAfter::Unchanged},
      {"write makes no progress", {.write = NoProgressWrite}, TargetAfter::Unchanged},
      {"write claims more than asked", {.write = OverlongWrite}, TargetAfter::Unchanged},
      {"mode change fails", {.changeMode = FailingChangeMode}, TargetAfter::Unchanged},
      {"fsync fails", {.fsync = FailingFsync}, TargetAfter::Unchanged},
      {"close fails", {.close = FailingClose}, TargetAfter::Unchanged},
      {"rename fails", {.rename = FailingRename}, TargetAfter::Unchanged},
      // The rename has happened: the new contents are there, but not known to last.
      {"directory fsync fails", {.fsyncDirectory = FailingFsync}, TargetAfter::Replaced},
  };
  const fs::path target = directory_ / "devices.lst";
  const Bytes contents = PatternBytes(4000, 5);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeCalls = 0;
    WriteFile(target, PatternBytes(2000, 9), 0640);
    const auto before = Snapshot(directory_);
    const std::size_t descriptors = OpenDescriptorCount();

    EXPECT_EQ(ReplaceFileContents(target, contents, c.calls), ReplaceOutcome::WriteFailed);

    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    if (c.targetAfter == TargetAfter::Unchanged) {
      EXPECT_EQ(Snapshot(directory_), before);
      continue;
    }
    EXPECT_EQ(ReadFile(target), contents);
    EXPECT_EQ(PermissionBits(target), 0640u);
    EXPECT_EQ(Names(directory_), std::vector<std::string>{"devices.lst"});
  }
}

TEST_F(ReplaceFileTest, FailedWriteOfMissingTargetCreatesNothing) {
  EXPECT_EQ(
      ReplaceFileContents(directory_ / "devices.lst", BytesOf("new"), {.write = FailingWrite}),
      ReplaceOutcome::WriteFailed);

  EXPECT_TRUE(Names(directory_).empty());
}

TEST_F(ReplaceFileTest, ShortAndInterruptedWritesStillWriteEveryByte) {
  struct Case {
    const char* name;
    long (*write)(int fd, const void* data, std::size_t size);
  };
  const Case cases[] = {
      {"one byte at a time", WriteOneByte},
      {"interrupted once", InterruptedOnceWrite},
      {"interrupted every other call", InterruptedEveryOtherWrite},
  };
  const fs::path target = directory_ / "devices.lst";

  unsigned char seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeCalls = 0;
    WriteFile(target, BytesOf("old"), 0644);
    const Bytes contents = PatternBytes(1000, ++seed);

    ASSERT_EQ(ReplaceFileContents(target, contents, {.write = c.write}), ReplaceOutcome::Replaced);

    EXPECT_EQ(ReadFile(target), contents);
    EXPECT_EQ(Names(directory_), std::vector<std::string>{"devices.lst"});
  }
}

// Unmounts on every way out of the test, so that the temporary directory can go.
class ScopedMount {
 public:
  explicit ScopedMount(fs::path mountPoint) : mountPoint_(std::move(mountPoint)) {}
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  ~ScopedMount() { ::umount2(mountPoint_.c_str(), MNT_DETACH); }

 private:
  fs::path mountPoint_;
};

TEST_F(ReplaceFileTest, FullFileSystemIsWriteFailedAndKeepsTheOldFile) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a small file system to fill up needs the superuser";
  }
  const fs::path mountPoint = directory_ / "small";
  fs::create_directory(mountPoint);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "could not mount a 64 KiB tmpfs at " << mountPoint << ": "
                 << std::strerror(errno);
  }
  const ScopedMount mounted(mountPoint);
  const fs::path target = mountPoint / "devices.lst";
  WriteFile(target, PatternBytes(1000, 11), 0640);
  const auto before = Snapshot(mountPoint);

  EXPECT_EQ(ReplaceFileContents(target, PatternBytes(256 * 1024, 13)), ReplaceOutcome::WriteFailed);

  EXPECT_EQ(Snapshot(mountPoint), before);
}

}  // namespace
}  // namespace devicesieve
