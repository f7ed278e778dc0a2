/*
 * Checks ReplaceFileContents from the outside: a test prepares a file and its folder, saves new
 * contents, then compares the returned outcome, the bytes, the mode and the names left in the
 * folder. Failures are injected through FileSystemCalls, whose members are swapped for plain
 * functions that keep their state in globals such as writeCalls, so a test resets those before a
 * save whose fake counts calls. Work that needs another user, a resource limit, a signal or a
 * mount namespace goes to a forked child, which reports through its exit status. An unchanged
 * inode number shows that a save was made in place.
 */
#include "file/file_system_calls.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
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
    // 7 shares no factor with 256, so the sequence repeats only after 256 bytes. With seed 1 it
    // runs 1, 8, 15 and so on, and at i = 37 the sum 260 wraps to 4. Different seeds give contents
    // that differ from the first byte.
    bytes[i] = static_cast<unsigned char>(seed + i * 7);
  }
  return bytes;
}

// Opening the stream truncates an existing file but keeps its inode, so hard links made earlier
// still share the file. The stream is a temporary that closes at the end of its statement, before
// the mode is set. The mode is set explicitly, so the umask has no part in it, and a path that
// does not exist makes fs::permissions throw.
void WriteFile(const fs::path& path, const Bytes& bytes, unsigned int mode) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// A file that cannot be opened reads as empty, so a test that expects empty contents has to check
// separately that the file exists.
Bytes ReadFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Follows links, unlike IdentityOf. The failure value ~0u lies outside the 07777 mask, so it can
// never equal a real mode.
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
  // A map sorts by relative path, so two snapshots compare equal whatever order the directory is
  // read in. Owners, inodes and extended attributes are not recorded; tests that care about those
  // use IdentityOf and AttributesOf.
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().lexically_relative(directory).string();
    // Links have to be handled first, because is_regular_file and is_directory look at what a link
    // points to. A link would then be described by its target, and a swapped link could go
    // unnoticed.
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
      continue;
    }
    // The mode is written in decimal: a file with mode 0640 that holds "old" becomes "416 file
    // old".
    std::string description = std::to_string(PermissionBits(entry.path())) + " ";
    if (entry.is_regular_file()) {
      const Bytes bytes = ReadFile(entry.path());
      description += "file " + std::string(bytes.begin(), bytes.end());
    } else {
      // Pipes and the like are named but not opened, since reading a pipe without a writer would
      // block the test.
      description += entry.is_directory() ? "directory" : "other";
    }
    entries[name] = description;
  }
  return entries;
}

// Lists one level only, hidden names included, so a leftover temporary file shows up even when its
// name starts with a dot. Directory order is unspecified, hence the sort before tests compare
// against a fixed list.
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
  // The iterator holds a descriptor of its own while it lists the directory, and that one is
  // counted too. It is there on every call, so the number is meaningful only when compared with
  // another result of this function.
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The umask belongs to the whole process, so it has to be put back before the next test runs.
// umask() returns the mask it replaces, which is what the destructor restores; a copy would
// restore it a second time, so copying is deleted.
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

// Reports a full disk without touching the file, in the way the system call does: -1 with the
// reason in errno.
long FailingWrite(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

// The first call is a genuine short write of at most 7 bytes and the later ones fail, so the save
// stops with a partly written file. Relies on writeCalls being 0 when the save starts.
long WriteSevenBytesThenFail(int fd, const void* data, std::size_t size) {
  if (writeCalls++ > 0) {
    return FailingWrite(fd, data, size);
  }
  return FileSystemCalls::SystemWrite(fd, data, std::min<std::size_t>(size, 7));
}

// Each call is a valid short write, so a caller that does not loop over the rest would leave a
// file of one byte. A size of 0 stays 0.
long WriteOneByte(int fd, const void* data, std::size_t size) {
  return FileSystemCalls::SystemWrite(fd, data, std::min<std::size_t>(size, 1));
}

// The first call fails with EINTR before writing a byte; from the second call on the writes are
// real. Only a caller that retries after EINTR gets its contents out.
long InterruptedOnceWrite(int fd, const void* data, std::size_t size) {
  if (writeCalls++ > 0) {
    return FileSystemCalls::SystemWrite(fd, data, size);
  }
  errno = EINTR;
  return -1;
}

// The counter is 0, 2, 4 on calls 1, 3, 5, which write one byte each; the calls between them are
// interrupted. A caller that stops once everything is out needs 1999 calls for 1000 bytes.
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
  // Calls 1 to 999 return 0, which is neither an error nor progress. Call 1000 records a test
  // failure and then returns an error so that the caller's loop ends.
  if (++writeCalls < 1000) {
    return 0;
  }
  ADD_FAILURE() << "write was retried although it made no progress";
  errno = EIO;
  return -1;
}

// Claims one byte more than it was given, for example 4001 for 4000, and writes nothing. A caller
// that subtracted this from an unsigned remainder would wrap round to a huge count.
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
  // Set after the real close, so that the close cannot overwrite the reported error.
  errno = EIO;
  return -1;
}

// The error is a template argument, so each value yields a plain function with the signature of
// the rename hook and no global is needed. The number matters to the save: EIO is expected to fail
// it, while EBUSY, EXDEV and EPERM are expected to send it in place.
template <int kError>
int FailingRename(int, const char*, const char*) {
  errno = kError;
  return -1;
}

// Gives each test an empty directory of its own and a write counter of 0, then removes the
// directory with whatever the test left in it.
class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeCalls = 0;
    // mkdtemp replaces the six X characters in the buffer it is given, so the pattern has to be a
    // modifiable string, and only after the call does it hold the real name.
    std::string pattern = (fs::temp_directory_path() / "replace_file_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    directory_ = pattern;
  }

  void TearDown() override {
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not turn into a failure of the test.
    std::error_code error;
    fs::remove_all(directory_, error);
  }

  fs::path directory_;
};

TEST_F(ReplaceFileTest, CreatesMissingFileWithUmaskAppliedToItsMode) {
  // A new file starts from 0666, and taking away the mask's 002 leaves the 0664 expected below.
  // Setting the mask here makes the result independent of the environment the tests run in.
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
  // Every mode in the list has the owner's write bit, which WriteFile needs on the next turn to
  // reopen the file that the previous turn left.
  for (const unsigned int mode : {0640u, 0604u, 0755u, 0666u}) {
    SCOPED_TRACE(mode);
    // The new contents are shorter than the old, so nothing of the old may remain.
    WriteFile(target, PatternBytes(5000, 3), mode);
    // These 26 bytes replace 5000, so a save that only overwrote the beginning would leave 4974
    // old bytes behind and fail the comparison.
    const Bytes contents = BytesOf("1234_abcd_640_480_1_2_3_4\n");

    ASSERT_EQ(ReplaceFileContents(target, contents), ReplaceOutcome::Replaced);

    EXPECT_EQ(ReadFile(target), contents);
    EXPECT_EQ(PermissionBits(target), mode);
    EXPECT_EQ(Names(directory_), std::vector<std::string>{"devices.lst"});
  }
}

// With nothing to write, a save could easily skip its work, so both starting points are tried: the
// existing file must lose its 3 bytes, and the missing one must come into being. The regular-file
// check matters for the second, as ReadFile could not tell empty from absent.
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
  // 255 bytes is the longest file name Linux accepts. A temporary name built by adding characters
  // to the target's name would be refused, so this fails if the save derives one without
  // shortening it.
  const fs::path target = directory_ / std::string(255, 'n');
  WriteFile(target, BytesOf("old"), 0644);

  ASSERT_EQ(ReplaceFileContents(target, BytesOf("new")), ReplaceOutcome::Replaced);

  EXPECT_EQ(ReadFile(target), BytesOf("new"));
  EXPECT_EQ(Names(directory_), std::vector<std::string>{target.filename().string()});
}

// Keeps the links and the file in separate folders, so that a test can tell whether the save left
// something beside the link or beside the file the link leads to.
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
  // Listed once before the first save, both as the loop's work list and as the state that the
  // folder must still have after every save. The chain link goes through the relative one, so that
  // save follows two links.
  const std::vector<std::string> linkNames = Names(links_);

  unsigned char seed = 0;
  for (const std::string& linkName : linkNames) {
    SCOPED_TRACE(linkName);
    const fs::path link = links_ / linkName;
    const fs::path linked = fs::read_symlink(link);
    // The seed differs for each link because all three lead to one file; with equal contents, a
    // save that did nothing would pass on the strength of the previous turn.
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
  // The text of a relative link counts from the folder that holds the link, not from the working
  // directory, so the new file must appear in data_ and the link must stay as it is.
  fs::create_symlink("../data/new.lst", link);

  ASSERT_EQ(ReplaceFileContents(link, BytesOf("new")), ReplaceOutcome::Replaced);

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(data_ / "new.lst"), BytesOf("new"));
  EXPECT_EQ(Names(links_), std::vector<std::string>{"dangling"});
}

// Puts the limit between two chains: 40 links must be followed and 41 refused. Linux itself gives
// up on a path after 40 links too.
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
    // Built from the end towards the start. For 40 links, link 39 points to the file and the loop
    // makes 38 down to 0, so a save through "0" passes through exactly 40 links.
    for (int i = c.links - 2; i >= 0; --i) {
      fs::create_symlink(std::to_string(i + 1), chain / std::to_string(i));
    }
    const Bytes before = ReadFile(file_);

    EXPECT_EQ(ReplaceFileContents(chain / "0", BytesOf("new")), c.expected);

    EXPECT_EQ(ReadFile(file_), c.expected == ReplaceOutcome::Replaced ? BytesOf("new") : before);
  }
}

TEST_F(ReplaceFileTest, TargetThatCannotBeWrittenIsCreateFailedAndUntouched) {
  // prepare builds its scene inside the directory it is given and returns the path to save to.
  // Each case gets a directory of its own, so the scenes can reuse names such as "folder" and
  // "devices.lst".
  struct Case {
    const char* name;
    fs::path (*prepare)(const fs::path& directory);
  };
  const Case cases[] = {
      {"directory missing",
       [](const fs::path& directory) { return directory / "missing" / "devices.lst"; }},
      {"parent is a file",
       [](const fs::path& directory) {
         // The path continues below a regular file, so looking it up fails although "plain" itself
         // exists and is writable.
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
         // The link can be followed, but it ends at a directory, which cannot take file contents;
         // the link and the folder must both survive.
         fs::create_symlink("folder", directory / "link");
         return directory / "link";
       }},
      {"link loop",
       [](const fs::path& directory) {
         // The two links point to each other, so following them never reaches a file and has to be
         // cut off by a limit.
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
         // 0500 has read and execute for the owner but no write bit in any class, so the execute
         // bit must not be mistaken for permission to write.
         WriteFile(directory / "devices.lst", BytesOf("old"), 0500);
         return directory / "devices.lst";
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path directory = directory_ / c.name;
    fs::create_directory(directory);
    const fs::path target = c.prepare(directory);
    // Taken after prepare, so that the scene itself is part of the expected state and only changes
    // made by the save show.
    const auto before = Snapshot(directory);

    EXPECT_EQ(ReplaceFileContents(target, BytesOf("new")), ReplaceOutcome::CreateFailed);

    EXPECT_EQ(Snapshot(directory), before);
  }
}

// A write bit for others only: access() refuses the owner, but the superuser may
// write, as the file is not read-only.
TEST_F(ReplaceFileTest, WriteBitForOthersOnlyLetsOnlyTheSuperuserReplace) {
  const fs::path target = directory_ / "devices.lst";
  // 0464 is read for the owner, read and write for the group, and read for others. The system
  // checks only the first class that matches, so the owner is refused even as a member of the
  // group.
  WriteFile(target, BytesOf("old"), 0464);
  const auto before = Snapshot(directory_);

  const ReplaceOutcome outcome = ReplaceFileContents(target, BytesOf("new"));

  // The expected result depends on who runs the tests, and both are asserted: the superuser's save
  // goes through and keeps 0464, while an ordinary user's save must leave the directory as it was.
  if (::geteuid() == 0) {
    EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
    EXPECT_EQ(ReadFile(target), BytesOf("new"));
    EXPECT_EQ(PermissionBits(target), 0464u);
    return;
  }
  EXPECT_EQ(outcome, ReplaceOutcome::CreateFailed);
  EXPECT_EQ(Snapshot(directory_), before);
}

// Breaks one step of the save at a time and expects the same three things after each: the
// WriteFailed outcome, no descriptor left open, and a directory identical to the one before, so
// neither a changed target nor a temporary file.
TEST_F(ReplaceFileTest, FailureAtAnyStepIsWriteFailedAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    // A case names only the call it breaks; the members it leaves out keep the defaults of
    // FileSystemCalls.
    FileSystemCalls calls;
  };
  const Case cases[] = {
      {"write fails", {.write = FailingWrite}},
      {"write fails after some bytes", {.write = WriteSevenBytesThenFail}},
      {"write makes no progress", {.write = NoProgressWrite}},
      {"write claims more than asked", {.write = OverlongWrite}},
      {"fsync fails", {.fsync = FailingFsync}},
      {"close fails", {.close = FailingClose}},
      {"rename fails", {.rename = FailingRename<EIO>}},
  };
  const fs::path target = directory_ / "devices.lst";
  const Bytes contents = PatternBytes(4000, 5);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // WriteSevenBytesThenFail and NoProgressWrite go by the number of earlier calls, so a count
    // carried over from the previous case would change what they do.
    writeCalls = 0;
    WriteFile(target, PatternBytes(2000, 9), 0640);
    const auto before = Snapshot(directory_);
    // Counted after the preparation and right before the save, so the difference measured below
    // belongs to the save alone.
    const std::size_t descriptors = OpenDescriptorCount();

    EXPECT_EQ(ReplaceFileContents(target, contents, c.calls), ReplaceOutcome::WriteFailed);

    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(Snapshot(directory_), before);
  }
}

// Once the rename is done the previous file is gone: a failed flush of the
// folder cannot make the save a failure.
TEST_F(ReplaceFileTest, FolderFlushFailingAfterTheRenameStillReportsTheSave) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    const fs::path target = directory_ / "devices.lst";
    // The second turn would otherwise find the file that the first one saved. Removing a file that
    // is not there is not an error for fs::remove.
    fs::remove(target);
    if (existing) {
      WriteFile(target, PatternBytes(2000, 9), 0640);
    }
    const Bytes contents = PatternBytes(4000, 5);

    EXPECT_EQ(ReplaceFileContents(target, contents, {.fsyncDirectory = FailingFsync}),
              ReplaceOutcome::Replaced);

    EXPECT_EQ(ReadFile(target), contents);
    EXPECT_EQ(Names(directory_), std::vector<std::string>{"devices.lst"});
  }
}

// With no earlier file to fall back on, the failed save must leave an empty folder: neither the
// target nor a temporary file.
TEST_F(ReplaceFileTest, FailedWriteOfMissingTargetCreatesNothing) {
  EXPECT_EQ(
      ReplaceFileContents(directory_ / "devices.lst", BytesOf("new"), {.write = FailingWrite}),
      ReplaceOutcome::WriteFailed);

  EXPECT_TRUE(Names(directory_).empty());
}

// A write may store fewer bytes than asked or be interrupted by a signal, and neither is a
// failure. The save has to carry on from the byte it reached; restarting would duplicate data and
// stopping would lose it.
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
    // Without the reset, the first call of a case would no longer be the first one that its fake
    // sees, and "interrupted once" might never interrupt.
    writeCalls = 0;
    WriteFile(target, BytesOf("old"), 0644);
    // Each case saves a different pattern, so the file cannot match because of what an earlier
    // case wrote.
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
  // MNT_DETACH takes the mount out of the tree at once, even when something in it is still in use.
  // This runs when the test body ends, before TearDown removes the directory that contains the
  // mount point.
  ~ScopedMount() { ::umount2(mountPoint_.c_str(), MNT_DETACH); }

 private:
  fs::path mountPoint_;
};

// Uses a real full disk in place of a fake: 256 KiB of new contents cannot fit on a 64 KiB file
// system. The 1000 bytes of the old file must come through unharmed.
TEST_F(ReplaceFileTest, FullFileSystemIsWriteFailedAndKeepsTheOldFile) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a small file system to fill up needs the superuser";
  }
  const fs::path mountPoint = directory_ / "small";
  fs::create_directory(mountPoint);
  // Even the superuser can be refused a mount, for instance inside a container, so a failure here
  // skips the test.
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "could not mount a 64 KiB tmpfs at " << mountPoint << ": "
                 << std::strerror(errno);
  }
  // Created only once the mount has succeeded, so that the destructor does not unmount where
  // nothing was mounted.
  const ScopedMount mounted(mountPoint);
  const fs::path target = mountPoint / "devices.lst";
  // Written after the mount, since a file made earlier would be hidden underneath it and would not
  // be on the small file system.
  WriteFile(target, PatternBytes(1000, 11), 0640);
  const auto before = Snapshot(mountPoint);

  EXPECT_EQ(ReplaceFileContents(target, PatternBytes(256 * 1024, 13)), ReplaceOutcome::WriteFailed);

  EXPECT_EQ(Snapshot(mountPoint), before);
}

// The user that tests switch a child process to, to act as another user would.
constexpr uid_t kOtherUser = 65534;
// A child that could not become the other user exits with this.
constexpr int kChildSetupFailed = 120;

bool IsSuperuser() {
  return ::geteuid() == 0;
}

// Runs work in a child process, as kOtherUser with its group when asked, and
// gives the child's wait status. The child never returns into the test.
enum class RunAs { Self, OtherUser };
int WaitStatusOf(RunAs runAs, const std::function<int()>& work) {
  // The child works on a copy of memory: changes to globals or captured variables, and expectation
  // failures recorded there, do not reach the parent. Results have to come back through the exit
  // status or the file system.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The groups are dropped first and the user last, because a process that has given up the
    // superuser's id may no longer change its groups. The calls set the real, effective and saved
    // ids together, so the child keeps no way back. _exit then ends it without running the
    // fixture's TearDown.
    if (runAs == RunAs::OtherUser &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
         ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)) {
      ::_exit(kChildSetupFailed);
    }
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// The outcome that a child reported as its exit status, or -1 when it did not exit.
int ExitStatusOf(RunAs runAs, const std::function<int()>& work) {
  const int status = WaitStatusOf(runAs, work);
  // A real exit status lies between 0 and 255, so -1 cannot be confused with one; it stands for a
  // child ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Turns an outcome into a number that can travel as an exit status, so that a result from a child
// and an expected value are compared in the same form.
int Code(ReplaceOutcome outcome) {
  return static_cast<int>(outcome);
}

// What a save must keep or may change, seen from outside. A changed inode means that the name now
// belongs to another file, which tells a rename from a write in place.
struct FileIdentity {
  ino_t inode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  unsigned int mode = 0;
};

// Uses lstat, so a link is described itself and not what it points to. A path that does not exist
// gives all zeros, which lets callers ask before the target has been created.
FileIdentity IdentityOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return {};
  }
  return {status.st_ino, status.st_uid, status.st_gid, status.st_mode & 07777u};
}

// Every extended attribute of a file, ACLs included, with its value.
std::map<std::string, std::string> AttributesOf(const fs::path& path) {
  std::map<std::string, std::string> attributes;
  std::string names(65536, '\0');
  // The names come back packed one after another, each ended by a zero byte. On a file system
  // without extended attributes the call fails, listed is -1 and the result is an empty map. 65536
  // bytes is the most that Linux returns for a list or for a single value.
  const ssize_t listed = ::llistxattr(path.c_str(), names.data(), names.size());
  for (std::size_t start = 0; listed > 0 && start < static_cast<std::size_t>(listed);) {
    const std::string name = names.c_str() + start;
    std::string value(65536, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    attributes[name] = value;
    // Steps over the name and its zero byte. For "user.a" and "user.b", listed is 14 and start
    // takes the values 0 and 7 before the loop ends at 14.
    start += name.size() + 1;
  }
  return attributes;
}

// Runs a command of the acl package; empty when it worked, else why the case is skipped.
std::string RunAclCommand(const std::string& command) {
  // The shell first looks for setfacl and runs the command only if it is found, so a missing tool
  // and a refusal by the file system both end in a nonzero status. Callers put paths in single
  // quotes because the case folders have spaces in their names.
  if (std::system(("command -v setfacl >/dev/null && " + command + " 2>/dev/null").c_str()) != 0) {
    return "setfacl is missing or the file system takes no ACLs";
  }
  return {};
}

// The path a save must take, seen from outside: a rename gives the name a new
// inode, a write in place keeps it.
enum class SavePath { Rename, InPlace };

// mkdtemp creates the directory for its owner only, so a child that runs as another user could not
// reach the target at all. Opening it to 0755 lets others pass through and read, but not create
// names in it.
class ReplaceFileKeepsWhatTheFileIsTest : public ReplaceFileTest {
 protected:
  void SetUp() override {
    ReplaceFileTest::SetUp();
    // Lets another user reach the folders inside.
    fs::permissions(directory_, static_cast<fs::perms>(0755));
  }
};

// Runs one table of situations through the same checks: the path the save took, then the owner,
// group, mode, attributes, names and contents afterwards. A rename is expected where the new file
// can be given everything the old one had, and a write in place where it cannot.
TEST_F(ReplaceFileKeepsWhatTheFileIsTest, EachCaseTakesItsPathAndKeepsOwnerModeAttributesAndLinks) {
  enum class Needs { Nothing, Superuser };
  struct Case {
    const char* name;
    // Prepares the target and its folder; gives why the case cannot run here, or nothing.
    std::string (*prepare)(const fs::path& folder, const fs::path& target);
    // saver is the user whose rights the save runs with, and needs says whether preparing the case
    // or becoming that user takes the superuser.
    RunAs saver;
    SavePath expected;
    Needs needs;
  };
  const Case cases[] = {
      {"one link, folder writable, same owner",
       [](const fs::path&, const fs::path&) { return std::string(); }, RunAs::Self,
       SavePath::Rename, Needs::Nothing},
      {"second hard link",
       [](const fs::path& folder, const fs::path& target) {
         // A rename would detach the target from this second name, which would then keep the old
         // contents. Only a write in place updates both.
         fs::create_hard_link(target, folder / "other name.dsv");
         return std::string();
       },
       RunAs::Self, SavePath::InPlace, Needs::Nothing},
      {"folder not writable, file writable",
       [](const fs::path&, const fs::path& target) {
         // The file is opened to everyone while its folder stays as the superuser made it. With a
         // usual umask the other user can then write the file but cannot add a temporary file
         // beside it.
         fs::permissions(target, static_cast<fs::perms>(0666));
         return std::string();
       },
       RunAs::OtherUser, SavePath::InPlace, Needs::Superuser},
      {"other owner, fchown allowed",
       [](const fs::path&, const fs::path& target) {
         // A refused chown gives its reason as text, which makes the case count as skipped, not
         // failed.
         return ::chown(target.c_str(), kOtherUser, kOtherUser) == 0 ? std::string()
                                                                     : std::strerror(errno);
       },
       RunAs::Self, SavePath::Rename, Needs::Superuser},
      // fchown clears the set-group-id bit; the mode set after it brings it back.
      {"other owner and set-group-id bit",
       [](const fs::path&, const fs::path& target) {
         if (::chown(target.c_str(), kOtherUser, kOtherUser) != 0) {
           return std::string(std::strerror(errno));
         }
         // The mode is set after the chown because a change of owner may clear the set-group-id
         // bit.
         fs::permissions(target, static_cast<fs::perms>(02664));
         return std::string();
       },
       RunAs::Self, SavePath::Rename, Needs::Superuser},
      {"other owner, fchown refused",
       [](const fs::path& folder, const fs::path& target) {
         // Here the other user may create and rename files in the folder, but the new file would
         // belong to that user and cannot be handed to the superuser. Keeping the owner therefore
         // requires the write in place.
         fs::permissions(folder, static_cast<fs::perms>(0777));
         fs::permissions(target, static_cast<fs::perms>(0666));
         return std::string();
       },
       RunAs::OtherUser, SavePath::InPlace, Needs::Superuser},
      {"extended attribute",
       [](const fs::path&, const fs::path& target) {
         // The value is stored without a terminating zero, 7 bytes in all. AttributesOf reads it
         // back by length, so the comparison covers exactly these bytes.
         static constexpr std::string_view kValue = "bench 4";
         return ::setxattr(target.c_str(), "user.devicesieve.origin", kValue.data(), kValue.size(),
                           0) == 0
                    ? std::string()
                    : std::string("user extended attributes: ") + std::strerror(errno);
       },
       RunAs::Self, SavePath::Rename, Needs::Nothing},
      {"access ACL",
       [](const fs::path&, const fs::path& target) {
         return RunAclCommand("setfacl -m u:65534:rw '" + target.string() + "'");
       },
       RunAs::Self, SavePath::Rename, Needs::Nothing},
      // The temporary file inherits an ACL that the target does not have.
      {"default ACL on the folder",
       [](const fs::path& folder, const fs::path&) {
         // A default ACL applies to files created in the folder from now on. The target was
         // written before this, so it has none, and the save must take the inherited one off its
         // new file.
         return RunAclCommand("setfacl -d -m u:65534:rwx '" + folder.string() + "'");
       },
       RunAs::Self, SavePath::Rename, Needs::Nothing},
  };

  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs == Needs::Superuser && !IsSuperuser()) {
      skipped.push_back(std::string(c.name) + ": needs the superuser");
      continue;
    }
    const fs::path folder = directory_ / c.name;
    fs::create_directory(folder);
    const fs::path target = folder / "devices.dsv";
    WriteFile(target, PatternBytes(3000, 21), 0664);
    if (const std::string reason = c.prepare(folder, target); !reason.empty()) {
      skipped.push_back(std::string(c.name) + ": " + reason);
      continue;
    }
    // Recorded after prepare, because the chown, mode and attributes set there are what the save
    // has to preserve.
    const FileIdentity before = IdentityOf(target);
    const auto attributesBefore = AttributesOf(target);
    const std::vector<std::string> namesBefore = Names(folder);
    const Bytes contents = PatternBytes(1000, 22);

    // Every case runs in a child, even for the same user, so that both kinds of saver are checked
    // in the same way.
    EXPECT_EQ(ExitStatusOf(c.saver, [&] { return Code(ReplaceFileContents(target, contents)); }),
              Code(ReplaceOutcome::Replaced));

    const FileIdentity after = IdentityOf(target);
    EXPECT_EQ(ReadFile(target), contents);
    // During a rename the old and the new file exist side by side, so their inode numbers cannot
    // be the same by chance. Comparing two truth values checks both directions: an unwanted rename
    // fails as well as an unwanted write in place.
    EXPECT_EQ(after.inode == before.inode, c.expected == SavePath::InPlace);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(AttributesOf(target), attributesBefore);
    EXPECT_EQ(Names(folder), namesBefore);
    // In the hard link case this reads the second name too, which shows that both names still lead
    // to one file.
    for (const std::string& name : namesBefore) {
      EXPECT_EQ(ReadFile(folder / name), contents) << name;
    }
  }
  // Reported only after the loop, so one case that cannot run here does not keep the others from
  // being checked.
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& reason : skipped) {
      list += "\n  " + reason;
    }
    GTEST_SKIP() << "cases skipped:" << list;
  }
}

// A single file bind-mounted over another cannot be renamed over (EBUSY), but it
// can be written in place, which reaches the mounted file.
TEST_F(ReplaceFileKeepsWhatTheFileIsTest, BindMountedFileIsWrittenInPlace) {
  if (!IsSuperuser()) {
    GTEST_SKIP() << "a bind mount in a mount namespace of its own needs the superuser";
  }
  const fs::path mounted = directory_ / "mounted.dsv";
  const fs::path target = directory_ / "devices.dsv";
  WriteFile(mounted, PatternBytes(500, 1), 0644);
  WriteFile(target, PatternBytes(500, 2), 0644);
  const Bytes contents = PatternBytes(800, 3);
  // Differs from kChildSetupFailed, so that a refused namespace or mount can be told from an
  // outcome and skips the test.
  constexpr int kNoNamespace = 121;

  const int status = ExitStatusOf(RunAs::Self, [&] {
    // The child gets its own view of the mounts, and marking it private keeps the bind mount from
    // spreading to the parent's. The mount goes away with the child, so nothing has to be
    // unmounted.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(mounted.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return kNoNamespace;
    }
    return Code(ReplaceFileContents(target, contents));
  });
  if (status == kNoNamespace) {
    GTEST_SKIP() << "could not bind-mount a file in a mount namespace of its own";
  }

  EXPECT_EQ(status, Code(ReplaceOutcome::Replaced));
  EXPECT_EQ(ReadFile(mounted), contents);
  // In the parent's view nothing covers the target, so it must still hold its own 500 bytes. The
  // new 800 bytes went to the file that was mounted over it in the child.
  EXPECT_EQ(ReadFile(target), PatternBytes(500, 2));
  EXPECT_EQ(Names(directory_), (std::vector<std::string>{"devices.dsv", "mounted.dsv"}));
}

// These errors mean that the rename way is closed, not that the disk is failing, so the save must
// still succeed. The inode has to stay the same, and the temporary file that was to be renamed
// must be gone.
TEST_F(ReplaceFileTest, WhereTheRenameCannotKeepTheFileTheSaveIsMadeInPlace) {
  struct Case {
    const char* name;
    FileSystemCalls calls;
  };
  const Case cases[] = {
      {"permission bits cannot be set", {.changeMode = FailingChangeMode}},
      {"rename busy (a bind-mounted file)", {.rename = FailingRename<EBUSY>}},
      {"rename across file systems", {.rename = FailingRename<EXDEV>}},
      {"rename refused (another user's file in a sticky folder)", {.rename = FailingRename<EPERM>}},
  };
  const fs::path target = directory_ / "devices.dsv";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewrites the same file on every turn without changing its inode; the number is still read
    // afresh afterwards, as the baseline for this case alone.
    WriteFile(target, PatternBytes(2000, 9), 0640);
    const ino_t inode = IdentityOf(target).inode;
    const Bytes contents = PatternBytes(700, 10);

    EXPECT_EQ(ReplaceFileContents(target, contents, c.calls), ReplaceOutcome::Replaced);

    EXPECT_EQ(ReadFile(target), contents);
    EXPECT_EQ(IdentityOf(target).inode, inode);
    EXPECT_EQ(PermissionBits(target), 0640u);
    EXPECT_EQ(Names(directory_), std::vector<std::string>{"devices.dsv"});
  }
}

// Calls of the current test to the injected ftruncate and fsync.
int truncateCalls = 0;
int fsyncCalls = 0;

// Bit i of kFailing makes call i + 1 fail. A failing write first damages the
// file with half of its bytes, so that only a real restore puts it right.
template <unsigned kFailing>
long WriteFailingOn(int fd, const void* data, std::size_t size) {
  // With kFailing 6, the second and third bits are set: call 1 goes through, calls 2 and 3 fail,
  // and call 4 goes through again. The count must stay below the number of bits in an unsigned, as
  // a larger shift is undefined.
  if (((kFailing >> writeCalls++) & 1u) == 0) {
    return FileSystemCalls::SystemWrite(fd, data, size);
  }
  // The result of this partial write is ignored, and errno is set afterwards so that the caller
  // sees EIO whatever the write did.
  FileSystemCalls::SystemWrite(fd, data, size / 2);
  errno = EIO;
  return -1;
}

template <unsigned kFailing>
int TruncateFailingOn(int fd, off_t length) {
  // A failing call leaves the length alone. After new contents shorter than the old ones, the tail
  // of the old file is then still there for the restore to deal with.
  if (((kFailing >> truncateCalls++) & 1u) == 0) {
    return FileSystemCalls::SystemTruncate(fd, length);
  }
  errno = EIO;
  return -1;
}

template <unsigned kFailing>
int FsyncFailingOn(int fd) {
  if (((kFailing >> fsyncCalls++) & 1u) == 0) {
    return FileSystemCalls::SystemFsync(fd);
  }
  errno = EIO;
  return -1;
}

// One bit for each call number, to be joined with |. kCall2 | kCall3 is 6, which fails the second
// and third calls.
constexpr unsigned kCall1 = 1u << 0;
constexpr unsigned kCall2 = 1u << 1;
constexpr unsigned kCall3 = 1u << 2;

// A second hard link sends the save in place. Its calls come in this order: the
// copy of the previous contents (write 1, fsync 1, close, folder fsync), the new
// contents (write 2, ftruncate 1, fsync 2), and on failure the restore (write 3,
// ftruncate 2, fsync 3).
TEST_F(ReplaceFileTest, InPlaceFailuresRestoreThePreviousContentsOrKeepTheirCopy) {
  // Untouched means that the copy failed, so the target was never written. Restored means that it
  // was written and put back. CopyKept means that putting it back failed too, so the copy beside
  // it is the only good version. The first two must look the same from outside.
  enum class After { Untouched, Restored, CopyKept };
  struct Case {
    const char* name;
    FileSystemCalls calls;
    ReplaceOutcome expected;
    After after;
  };
  const Case cases[] = {
      {"copy: write fails",
       {.write = WriteFailingOn<kCall1>},
       ReplaceOutcome::CreateFailed,
       After::Untouched},
      {"copy: fsync fails",
       {.fsync = FsyncFailingOn<kCall1>},
       ReplaceOutcome::CreateFailed,
       After::Untouched},
      {"copy: close fails",
       {.close = FailingClose},
       ReplaceOutcome::CreateFailed,
       After::Untouched},
      {"copy: folder fsync fails",
       {.fsyncDirectory = FailingFsync},
       ReplaceOutcome::CreateFailed,
       After::Untouched},
      {"write fails",
       {.write = WriteFailingOn<kCall2>},
       ReplaceOutcome::WriteFailed,
       After::Restored},
      {"ftruncate fails",
       {.truncate = TruncateFailingOn<kCall1>},
       ReplaceOutcome::WriteFailed,
       After::Restored},
      {"fsync fails",
       {.fsync = FsyncFailingOn<kCall2>},
       ReplaceOutcome::WriteFailed,
       After::Restored},
      {"write and the restore's write fail",
       {.write = WriteFailingOn<kCall2 | kCall3>},
       ReplaceOutcome::WriteFailed,
       After::CopyKept},
      {"ftruncate and the restore's ftruncate fail",
       {.truncate = TruncateFailingOn<kCall1 | kCall2>},
       ReplaceOutcome::WriteFailed,
       After::CopyKept},
      {"fsync and the restore's fsync fail",
       {.fsync = FsyncFailingOn<kCall2 | kCall3>},
       ReplaceOutcome::WriteFailed,
       After::CopyKept},
  };
  // In the "write fails" case, write 1 copies these 3000 bytes, write 2 puts 500 of the 1000 new
  // bytes over the start of the file and fails, and write 3 has to bring the 3000 bytes back.
  const Bytes previous = PatternBytes(3000, 31);
  // Shorter than the previous contents, so that a missed ftruncate would show.
  const Bytes contents = PatternBytes(1000, 32);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three fakes pick the failing call by its number, so each case has to start counting from
    // zero.
    writeCalls = truncateCalls = fsyncCalls = 0;
    const fs::path folder = directory_ / c.name;
    fs::create_directory(folder);
    const fs::path target = folder / "devices.dsv";
    WriteFile(target, previous, 0640);
    fs::create_hard_link(target, folder / "other name.dsv");
    const auto before = Snapshot(folder);
    const ino_t inode = IdentityOf(target).inode;
    const std::size_t descriptors = OpenDescriptorCount();
    // Filled in by the save when it leaves a copy behind; it has to stay empty otherwise, so that
    // a caller can tell whether there is a copy to point the user to.
    fs::path keptCopy;

    EXPECT_EQ(ReplaceFileContents(target, contents, c.calls, &keptCopy), c.expected);

    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(IdentityOf(target).inode, inode);
    if (c.after != After::CopyKept) {
      EXPECT_EQ(Snapshot(folder), before);
      EXPECT_TRUE(keptCopy.empty()) << keptCopy;
      continue;
    }
    ASSERT_EQ(keptCopy.parent_path(), folder);
    // rfind with position 0 matches only at the very start, so a result of 0 means that the name
    // has this prefix. The next check leaves room for exactly 8 more characters.
    EXPECT_EQ(keptCopy.filename().string().rfind(".devices.dsv.previous.", 0), 0u) << keptCopy;
    EXPECT_EQ(keptCopy.filename().string().size(),
              std::string(".devices.dsv.previous.").size() + 8);
    EXPECT_EQ(ReadFile(keptCopy), previous);
    // The copy is readable by its owner only, although the target has 0640, so the previous
    // contents are not opened to others under a new name.
    EXPECT_EQ(PermissionBits(keptCopy), 0600u);
    // The target, its second hard link and the copy; a further file would be a leftover.
    EXPECT_EQ(Names(folder).size(), 3u);
  }
}

// Which write calls of the current test fail, counting from 1; a failing one
// first damages the file with half of its bytes, as WriteFailingOn does.
int firstFailingWrite = 0;
int lastFailingWrite = 0;
std::vector<std::size_t> writeSizes;

long WriteFailingInRange(int fd, const void* data, std::size_t size) {
  // Counts from 1, unlike WriteFailingOn, and records the size of failing calls too. With both
  // bounds at 0 the condition below is true for every call, so nothing fails.
  const int call = ++writeCalls;
  writeSizes.push_back(size);
  if (call < firstFailingWrite || call > lastFailingWrite) {
    return FileSystemCalls::SystemWrite(fd, data, size);
  }
  FileSystemCalls::SystemWrite(fd, data, size / 2);
  errno = EIO;
  return -1;
}

// Contents of several pieces go out one piece a write, and a failure of any one
// of those writes, alone or with every write after it (the restore's included),
// leaves the file with its previous bytes, or their copy beside it.
TEST_F(ReplaceFileTest, AFailedWriteOfAnyPieceLeavesThePreviousContents) {
  // The sizes are built from the piece size itself, so the test holds if that is changed. The
  // previous contents make 3 pieces and the new ones 4, each ending in a short piece of 100 or 7
  // bytes.
  constexpr std::size_t kPiece = SaveContents::kPieceSize;
  const Bytes previous = PatternBytes(2 * kPiece + 100, 51);
  const Bytes contents = PatternBytes(3 * kPiece + 7, 52);
  const std::vector<std::size_t> previousPieces = {kPiece, kPiece, 100};
  const std::vector<std::size_t> newPieces = {kPiece, kPiece, kPiece, 7};
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "through a temporary file");
    const fs::path folder = directory_ / (inPlace ? "in place" : "renamed");
    fs::create_directory(folder);
    const fs::path target = folder / "devices.dsv";
    WriteFile(target, previous, 0640);
    if (inPlace) {
      fs::create_hard_link(target, folder / "other name.dsv");
    }
    const FileSystemCalls calls{.write = WriteFailingInRange};

    // In place, the copy of the previous contents is written first.
    std::vector<std::size_t> expectedSizes = inPlace ? previousPieces : std::vector<std::size_t>{};
    expectedSizes.insert(expectedSizes.end(), newPieces.begin(), newPieces.end());
    // A first run without failures records the order and size of the writes. The loop below relies
    // on that order to know what each failing call was writing.
    writeCalls = firstFailingWrite = lastFailingWrite = 0;
    writeSizes.clear();
    ASSERT_EQ(ReplaceFileContents(target, contents, calls), ReplaceOutcome::Replaced);
    EXPECT_EQ(writeSizes, expectedSizes);
    EXPECT_EQ(ReadFile(target), contents);

    const int writes = static_cast<int>(expectedSizes.size());
    // In place there are 7 writes: 1 to 3 make the copy and 4 to 7 store the new contents. A
    // failure at 3 is therefore CreateFailed with the target untouched, and one at 4 is
    // WriteFailed. By rename there is no copy, so this is 0.
    const int copyWrites = inPlace ? static_cast<int>(previousPieces.size()) : 0;
    for (int failing = 1; failing <= writes; ++failing) {
      for (const bool andAllAfter : {false, true}) {
        SCOPED_TRACE(testing::Message() << "write " << failing << (andAllAfter ? " on" : ""));
        // Puts the previous bytes back through the same inode, so the second hard link made above
        // stays attached for the whole loop.
        WriteFile(target, previous, 0640);
        const auto before = Snapshot(folder);
        writeCalls = 0;
        firstFailingWrite = failing;
        // With a single failing call the restore's writes go through. With the upper bound at the
        // largest int the restore fails as well, which is the one situation where a copy may
        // remain.
        lastFailingWrite = andAllAfter ? std::numeric_limits<int>::max() : failing;
        fs::path keptCopy;

        const ReplaceOutcome outcome = ReplaceFileContents(target, contents, calls, &keptCopy);

        const bool copyFailed = failing <= copyWrites;
        EXPECT_EQ(outcome, copyFailed ? ReplaceOutcome::CreateFailed : ReplaceOutcome::WriteFailed);
        if (inPlace && !copyFailed && andAllAfter) {
          // The restore failed as well: the copy stays, named.
          ASSERT_FALSE(keptCopy.empty());
          EXPECT_EQ(ReadFile(keptCopy), previous);
          // Removed so that the folder holds only its own names again when the next turn begins.
          fs::remove(keptCopy);
          continue;
        }
        EXPECT_TRUE(keptCopy.empty()) << keptCopy;
        EXPECT_EQ(Snapshot(folder), before);
      }
    }
  }
}

// Without a copy on disk, an ordinary failure is still undone from memory.
TEST_F(ReplaceFileKeepsWhatTheFileIsTest, InPlaceFailureInAFolderWithoutWriteAccessIsRestored) {
  if (!IsSuperuser()) {
    GTEST_SKIP() << "saving as another user needs the superuser";
  }
  const fs::path target = directory_ / "devices.dsv";
  // The other user may write this file, but the folder belongs to the superuser with mode 0755, so
  // neither a temporary file nor a copy can be created beside it.
  WriteFile(target, PatternBytes(3000, 41), 0666);
  const auto before = Snapshot(directory_);

  // With no copy, the first write is the new contents' and the second the restore's.
  EXPECT_EQ(ExitStatusOf(RunAs::OtherUser,
                         [&] {
                           // The fork hands the child the count of 0 that SetUp stored. The
                           // failing write first overwrites 2500 of the 3000 previous bytes, so
                           // the comparison below passes only if they were really written back.
                           return Code(ReplaceFileContents(target, PatternBytes(5000, 42),
                                                           {.write = WriteFailingOn<kCall1>}));
                         }),
            Code(ReplaceOutcome::WriteFailed));

  EXPECT_EQ(Snapshot(directory_), before);
}

// Links in a sticky folder that anyone may write: the tests make their own.
class ReplaceThroughSharedFolderTest : public ReplaceFileKeepsWhatTheFileIsTest {
 protected:
  void SetUp() override {
    ReplaceFileKeepsWhatTheFileIsTest::SetUp();
    // A skip in SetUp also keeps the test body from running, so the tests of this fixture need no
    // check of their own.
    if (!IsSuperuser()) {
      GTEST_SKIP() << "planting a link as another user needs the superuser";
    }
    shared_ = directory_ / "shared";
    fs::create_directory(shared_);
    // 01777 is the mode of /tmp: everyone may add names, but the sticky bit lets only the owner of
    // a name or of the folder remove it. It is set separately because the umask would trim the
    // mode given at creation.
    fs::permissions(shared_, static_cast<fs::perms>(01777));
    victimFolder_ = directory_ / "victim";
    fs::create_directory(victimFolder_);
    victim_ = victimFolder_ / "devices.dsv";
    // The file is open to everyone, so its permission bits would not stop a save. Where one is
    // refused, the link must be the reason.
    WriteFile(victim_, PatternBytes(600, 51), 0666);
  }

  fs::path shared_;
  fs::path victimFolder_;
  fs::path victim_;
};

TEST_F(ReplaceThroughSharedFolderTest, LinkIsFollowedOnlyWhenItsOwnerIsTrusted) {
  // The planter creates the link and the saver then saves through it. With toFolder, the link
  // stands in the middle of the saved path and not at its end.
  struct Case {
    const char* name;
    RunAs planter;
    RunAs saver;
    // The link's name in the shared folder, what it points to, and the path saved.
    const char* link;
    bool toFolder;
    ReplaceOutcome expected;
  };
  // In a sticky shared folder a link counts only if it belongs to the saver or to the folder's
  // owner. In the third case the superuser is both, and in the last the link belongs to the saver
  // but not to the folder's owner.
  const Case cases[] = {
      {"another user's link", RunAs::OtherUser, RunAs::Self, "planted.dsv", false,
       ReplaceOutcome::CreateFailed},
      {"another user's link to a folder", RunAs::OtherUser, RunAs::Self, "planted", true,
       ReplaceOutcome::CreateFailed},
      {"the folder owner's link", RunAs::Self, RunAs::Self, "owned.dsv", false,
       ReplaceOutcome::Replaced},
      {"the saver's own link", RunAs::OtherUser, RunAs::OtherUser, "own.dsv", false,
       ReplaceOutcome::Replaced},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(victim_, PatternBytes(600, 51), 0666);
    const fs::path link = shared_ / c.link;
    const fs::path pointed = c.toFolder ? victimFolder_ : victim_;
    // symlink returns 0 on success, which becomes the child's exit status. The link has to be made
    // in the child, since its owner is the user who creates it.
    ASSERT_EQ(ExitStatusOf(c.planter, [&] { return ::symlink(pointed.c_str(), link.c_str()); }), 0);
    // For a link to a folder the path is planted/devices.dsv, which checks that links on the way
    // to the file are held to the same rule as one at the end.
    const fs::path saved = c.toFolder ? link / "devices.dsv" : link;
    const auto sharedBefore = Snapshot(shared_);
    const Bytes contents = PatternBytes(300, 52);

    EXPECT_EQ(ExitStatusOf(c.saver, [&] { return Code(ReplaceFileContents(saved, contents)); }),
              Code(c.expected));

    EXPECT_EQ(Snapshot(shared_), sharedBefore);
    EXPECT_EQ(ReadFile(victim_),
              c.expected == ReplaceOutcome::Replaced ? contents : PatternBytes(600, 51));
    EXPECT_EQ(Names(victimFolder_), std::vector<std::string>{"devices.dsv"});
  }
}

// The name that the rename replaces, swapped at the last moment for a link to
// another file.
fs::path swappedName;
// Kept in globals because the rename hook is a plain function and has no other way to learn the
// two paths. The test sets both before it saves.
fs::path otherFile;

// Runs at the last step, when the save has already looked at the name and written its temporary
// file. The real rename then finds a link where the file was.
int RenameAfterSwappingTheNameForALink(int folder, const char* from, const char* to) {
  fs::remove(swappedName);
  fs::create_symlink(otherFile, swappedName);
  return FileSystemCalls::SystemRename(folder, from, to);
}

TEST_F(ReplaceFileTest, NameSwappedForALinkBeforeTheRenameLeavesTheOtherFileAlone) {
  swappedName = directory_ / "devices.dsv";
  otherFile = directory_ / "other.dsv";
  WriteFile(swappedName, PatternBytes(400, 61), 0644);
  WriteFile(otherFile, PatternBytes(400, 62), 0644);
  const Bytes contents = PatternBytes(500, 63);

  EXPECT_EQ(
      ReplaceFileContents(swappedName, contents, {.rename = RenameAfterSwappingTheNameForALink}),
      ReplaceOutcome::Replaced);

  // A rename replaces the name itself and does not follow a link there. The other file must keep
  // its bytes, and the name must end up as a regular file with the new contents.
  EXPECT_EQ(ReadFile(otherFile), PatternBytes(400, 62));
  EXPECT_FALSE(fs::is_symlink(swappedName));
  EXPECT_EQ(ReadFile(swappedName), contents);
  EXPECT_EQ(Names(directory_), (std::vector<std::string>{"devices.dsv", "other.dsv"}));
}

// A second hard link sends the save in place; one link lets it rename.
enum class Links { One, Two };

// The second name is fixed and creating it fails if it already exists, so each case has to use a
// folder of its own.
void PrepareTarget(const fs::path& target, const Bytes& bytes, Links links) {
  WriteFile(target, bytes, 0644);
  if (links == Links::Two) {
    fs::create_hard_link(target, target.parent_path() / "other name.dsv");
  }
}

// Over the limit goes the new contents, or, in place, the copy of the previous
// contents (a file grown past the limit by someone else).
TEST_F(ReplaceFileTest, FileSizeLimitIsWriteFailedAndLeavesOnlyThePreviousFile) {
  // With 1000 bytes allowed, the contents of 4000 do not fit and those of 500 do. In the second
  // case the copy and the restore stay within the limit, so the undo works; in the third the copy
  // already exceeds it, and that too is expected to be WriteFailed.
  constexpr rlim_t kLimit = 1000;
  struct Case {
    const char* name;
    Links links;
    std::size_t previousSize;
    std::size_t newSize;
  };
  const Case cases[] = {
      {"rename, new contents over the limit", Links::One, 500, 4000},
      {"in place, new contents over the limit", Links::Two, 500, 4000},
      {"in place, previous contents over the limit", Links::Two, 4000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = directory_ / c.name;
    fs::create_directory(folder);
    const fs::path target = folder / "devices.dsv";
    PrepareTarget(target, PatternBytes(c.previousSize, 71), c.links);
    const auto before = Snapshot(folder);

    // Without the signal ignored, the child would die of SIGXFSZ part-way.
    EXPECT_EQ(ExitStatusOf(RunAs::Self,
                           [&] {
                             PrepareProcessForSaves(SaveSignals::Delivered);
                             // Both the soft and the hard limit are lowered, which an ordinary
                             // process cannot reverse. It is done in the child, so the tests that
                             // follow keep their limits and signal settings.
                             const rlimit limit{kLimit, kLimit};
                             if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                               return kChildSetupFailed;
                             }
                             return Code(ReplaceFileContents(target, PatternBytes(c.newSize, 72)));
                           }),
              Code(ReplaceOutcome::WriteFailed));

    EXPECT_EQ(Snapshot(folder), before);
  }
}

long RaiseInterruptThenWrite(int fd, const void* data, std::size_t size) {
  // raise returns only after an unblocked signal has been handled, so unless the save holds SIGINT
  // back the process dies here, before the write. The signal is raised on every write, the copy's
  // and the restore's included.
  std::raise(SIGINT);
  return FileSystemCalls::SystemWrite(fd, data, size);
}

template <unsigned kFailing>
long RaiseInterruptThenWriteFailingOn(int fd, const void* data, std::size_t size) {
  std::raise(SIGINT);
  return WriteFailingOn<kFailing>(fd, data, size);
}

TEST_F(ReplaceFileTest, InterruptDuringSaveTakesEffectOnceTheSaveIsDoneOrUndone) {
  enum class Contents { New, Previous };
  struct Case {
    const char* name;
    Links links;
    long (*write)(int fd, const void* data, std::size_t size);
    Contents after;
  };
  // The failing write is the one that stores the new contents: the first when the save renames,
  // and the second in place, where the copy comes first. The third write, the restore, then runs
  // with an interrupt already pending.
  const Case cases[] = {
      {"rename, completed", Links::One, RaiseInterruptThenWrite, Contents::New},
      {"rename, write fails", Links::One, RaiseInterruptThenWriteFailingOn<kCall1>,
       Contents::Previous},
      {"in place, completed", Links::Two, RaiseInterruptThenWrite, Contents::New},
      {"in place, write fails and is undone", Links::Two, RaiseInterruptThenWriteFailingOn<kCall2>,
       Contents::Previous},
  };
  const Bytes previous = PatternBytes(900, 81);
  const Bytes contents = PatternBytes(700, 82);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = directory_ / c.name;
    fs::create_directory(folder);
    const fs::path target = folder / "devices.dsv";
    PrepareTarget(target, previous, c.links);
    const std::vector<std::string> names = Names(folder);

    // The raw wait status is needed here, since ExitStatusOf would reduce a death by signal to -1
    // and lose which signal it was.
    const int status = WaitStatusOf(RunAs::Self, [&] {
      // The child inherits signal settings, and a parent may have set SIGINT to be ignored. The
      // default action makes the held interrupt end the process when it is let through.
      std::signal(SIGINT, SIG_DFL);
      PrepareProcessForSaves(SaveSignals::HeldDuringSave);
      writeCalls = 0;
      // The outcome is not looked at, because the child is expected to die before it could report
      // it. Reaching the return below gives a normal exit, which the signal check in the parent
      // rejects.
      ReplaceFileContents(target, contents, {.write = c.write});
      return 0;
    });

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(ReadFile(target), c.after == Contents::New ? contents : previous);
    EXPECT_EQ(Names(folder), names);
  }
}

// The cases that a test could not run here, one a line, for its skip message.
std::string SkipNote(const std::vector<std::string>& skipped) {
  std::string list;
  for (const std::string& reason : skipped) {
    list += "\n  " + reason;
  }
  return list;
}

// A folder that its user may write but not read (a drop box) cannot be opened
// for a flush; the save goes on and is flushed all the same.
TEST_F(ReplaceFileKeepsWhatTheFileIsTest, FolderTheSaverMayWriteButNotReadTakesEverySave) {
  if (!IsSuperuser()) {
    GTEST_SKIP() << "saving as another user needs the superuser";
  }
  enum class Target { OneLink, TwoLinks, Missing };
  struct Case {
    const char* name;
    uid_t folderOwner;
    unsigned int folderMode;
    Target target;
    SavePath expected;
  };
  // 0300 gives the owner write and search but no read; 0733 gives the same to everyone but its
  // owner, here the superuser. In both, the other user can create and rename names but cannot open
  // the folder to flush it.
  const Case cases[] = {
      {"0300, one link", kOtherUser, 0300, Target::OneLink, SavePath::Rename},
      {"0300, second link", kOtherUser, 0300, Target::TwoLinks, SavePath::InPlace},
      {"0300, new file", kOtherUser, 0300, Target::Missing, SavePath::Rename},
      {"0733 drop box, one link", 0, 0733, Target::OneLink, SavePath::Rename},
      {"0733 drop box, new file", 0, 0733, Target::Missing, SavePath::Rename},
  };
  const Bytes contents = PatternBytes(1500, 92);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = directory_ / c.name;
    fs::create_directory(folder);
    const fs::path target = folder / "devices.dsv";
    std::vector<std::string> namesAfter = {"devices.dsv"};
    if (c.target != Target::Missing) {
      PrepareTarget(target, PatternBytes(900, 91),
                    c.target == Target::OneLink ? Links::One : Links::Two);
      ASSERT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0);
      namesAfter = Names(folder);
    }
    // The owner and mode change only after the target is in place. The parent is still the
    // superuser, so it can go on listing the folder for its checks.
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    fs::permissions(folder, static_cast<fs::perms>(c.folderMode));
    const ino_t inode = IdentityOf(target).inode;

    EXPECT_EQ(
        ExitStatusOf(RunAs::OtherUser, [&] { return Code(ReplaceFileContents(target, contents)); }),
        Code(ReplaceOutcome::Replaced));

    EXPECT_EQ(ReadFile(target), contents);
    if (c.target != Target::Missing) {
      // A target that was missing had no inode to compare with, so only its contents and name are
      // checked.
      EXPECT_EQ(IdentityOf(target).inode == inode, c.expected == SavePath::InPlace);
    }
    EXPECT_EQ(Names(folder), namesAfter);
  }
}

// /dev/fd/N and /proc/PID/fd/N lead to a file whatever their text says: the save
// goes to that file, as a load of the same path reads it, and never creates one.
TEST_F(ReplaceFileTest, KernelLinkToAnOpenFileSavesThatFileWhereItIs) {
  // folderOfLinks holds one entry for each open descriptor of the calling process. The save
  // therefore runs in this process, where the number taken from open() is valid.
  struct Case {
    const char* name;
    const char* folderOfLinks;
    bool deleted;
    ReplaceOutcome expected;
  };
  const Case cases[] = {
      {"/proc/self/fd, open file", "/proc/self/fd", false, ReplaceOutcome::Replaced},
      {"/dev/fd, open file", "/dev/fd", false, ReplaceOutcome::Replaced},
      {"/dev/fd, deleted file", "/dev/fd", true, ReplaceOutcome::CreateFailed},
      {"/proc/self/fd, deleted file", "/proc/self/fd", true, ReplaceOutcome::CreateFailed},
  };
  const fs::path target = directory_ / "devices.dsv";
  const Bytes previous = PatternBytes(1200, 93);
  const Bytes contents = PatternBytes(800, 94);
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fs::is_directory(c.folderOfLinks)) {
      skipped.push_back(std::string(c.name) + ": " + c.folderOfLinks + " is missing");
      continue;
    }
    WriteFile(target, previous, 0644);
    const ino_t inode = IdentityOf(target).inode;
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (c.deleted) {
      // The file lives on through the open descriptor, but no name leads to it. The link's text
      // then ends in " (deleted)", so a save that went by the text would create a file of that
      // name.
      fs::remove(target);
    }

    const ReplaceOutcome outcome =
        ReplaceFileContents(fs::path(c.folderOfLinks) / std::to_string(fd), contents);

    EXPECT_EQ(outcome, c.expected);
    // Read through the descriptor, as a deleted file has no path left. The buffer is larger than
    // either pattern, so surplus bytes at the end would show; a failed read counts as empty.
    Bytes held(4096);
    held.resize(
        static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(fd, held.data(), held.size(), 0))));
    ::close(fd);
    EXPECT_EQ(held, c.expected == ReplaceOutcome::Replaced ? contents : previous);
    if (c.deleted) {
      EXPECT_TRUE(Names(directory_).empty());
      continue;
    }
    // The file has a single link and its folder is writable, so a plain path would allow a rename.
    // Through a kernel link the save must stay on the very file that is open.
    EXPECT_EQ(IdentityOf(target).inode, inode);
    EXPECT_EQ(Names(directory_), std::vector<std::string>{"devices.dsv"});
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "cases skipped:" << SkipNote(skipped);
  }
}

// /proc/PID/root leads to the root of PID's mount namespace, which its text
// ("/") does not tell: a save through it must reach the file seen there.
TEST_F(ReplaceFileKeepsWhatTheFileIsTest, KernelLinkIntoAnotherMountNamespaceSavesTheFileThere) {
  if (!IsSuperuser()) {
    GTEST_SKIP() << "a mount namespace of its own needs the superuser";
  }
  const fs::path folder = directory_ / "F";
  fs::create_directory(folder);
  const fs::path target = folder / "devices.dsv";
  const Bytes hostBytes = PatternBytes(700, 95);
  const Bytes contents = PatternBytes(600, 96);
  WriteFile(target, hostBytes, 0644);
  // Two pipes keep parent and child in step: the child reports when its mount is ready, and the
  // parent reports when the save is over. The child has to live until then, because its /proc
  // entry is the way into its namespace.
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // A file of the namespace's own over the folder, then wait for the save.
    char ready = 'n';
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0) {
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      // 'r' is sent only if the file was created, all 9 bytes were written and the close
      // succeeded; otherwise 'n' tells the parent not to save.
      ready = fd >= 0 && ::write(fd, "namespace", 9) == 9 && ::close(fd) == 0 ? 'r' : 'n';
    }
    char done = 0;
    // The read blocks until the parent has finished. Only then does the child compare the file in
    // its own view, where the tmpfs covers the folder, and check that nothing was left beside it.
    if (::write(toParent[1], &ready, 1) != 1 || ::read(toChild[0], &done, 1) != 1) {
      ::_exit(kChildSetupFailed);
    }
    ::_exit(ReadFile(target) == contents && Names(folder).size() == 1 ? 0 : 1);
  }
  char ready = 0;
  ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
  ReplaceOutcome outcome = ReplaceOutcome::CreateFailed;
  if (ready == 'r') {
    // relative_path() drops the leading slash. Joining an absolute path would discard everything
    // to its left, and the save would go to the file in the parent's own namespace.
    outcome = ReplaceFileContents(
        fs::path("/proc") / std::to_string(pid) / "root" / target.relative_path(), contents);
  }
  const char done = 'd';
  // Sent even when the child was not ready, since it waits for this byte either way and waitpid
  // below would otherwise not return.
  EXPECT_EQ(::write(toChild[1], &done, 1), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (const int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
    ::close(fd);
  }
  if (ready != 'r') {
    GTEST_SKIP() << "could not mount a tmpfs in a mount namespace of its own";
  }

  EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the namespace's file does not hold the new contents alone: " << status;
  // The same path in the parent's namespace names another file. If it had changed, the save would
  // have followed the text "/" of the link and not the link itself.
  EXPECT_EQ(ReadFile(target), hostBytes);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"devices.dsv"});
}

// Sets inode flags on a file or folder (as chattr does) for its lifetime, and
// puts the previous ones back. Error() says why it could not, when it could not.
class ScopedInodeFlags {
 public:
  ScopedInodeFlags(const fs::path& path, int flags)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    // The flags are read first for two reasons: the wanted ones are added to them, and the
    // destructor puts them back. If either step fails, active_ stays false and the destructor
    // changes nothing.
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &previous_) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    int wanted = previous_ | flags;
    int given = 0;
    if (::ioctl(fd_, FS_IOC_SETFLAGS, &wanted) != 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &given) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    // A file system may accept the request and still drop a flag it does not know, so the flags
    // are read back. Such a drop is reported as an error, yet active_ is still set so that what
    // did take is undone.
    if ((given & flags) != flags) {
      error_ = "the flags did not take";
    }
    active_ = true;
  }
  ScopedInodeFlags(const ScopedInodeFlags&) = delete;
  ScopedInodeFlags& operator=(const ScopedInodeFlags&) = delete;
  // Works through the descriptor, so the flags go back to the inode they were set on even if a
  // rename has since given its name to another file. It must run before TearDown, because an
  // immutable folder cannot be emptied.
  ~ScopedInodeFlags() {
    if (active_) {
      ::ioctl(fd_, FS_IOC_SETFLAGS, &previous_);
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Empty when the flags are set.
  const std::string& Error() const { return error_; }

 private:
  int fd_;
  int previous_ = 0;
  bool active_ = false;
  std::string error_;
};

// Gives -1 when the file cannot be opened or its file system has no such flags.
int InodeFlagsOf(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int flags = -1;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    flags = -1;
  }
  ::close(fd);
  return flags;
}

// An append-only or immutable folder's names can be neither removed nor
// replaced: a rename or a copy would leave a file of the save's behind for good.
TEST_F(ReplaceFileTest, FolderThatKeepsItsNamesIsSavedInPlaceAndTakesNoNewFile) {
  if (!IsSuperuser()) {
    GTEST_SKIP() << "making a folder append-only or immutable needs the superuser";
  }
  enum class Target { OneLink, TwoLinks, Missing };
  struct Case {
    const char* name;
    int folderFlag;
    Target target;
    FileSystemCalls calls;
    ReplaceOutcome expected;
  };
  // An append-only folder accepts new names but gives none up, and an immutable one accepts none
  // either. The files inside can still be written, so an existing target is saved in place, while
  // a missing one must be refused without leaving anything behind.
  const Case cases[] = {
      {"append-only, one link", FS_APPEND_FL, Target::OneLink, {}, ReplaceOutcome::Replaced},
      {"append-only, second link", FS_APPEND_FL, Target::TwoLinks, {}, ReplaceOutcome::Replaced},
      {"append-only, new file", FS_APPEND_FL, Target::Missing, {}, ReplaceOutcome::CreateFailed},
      // With no copy, the first write is the new contents' and the second the restore's.
      {"append-only, write fails",
       FS_APPEND_FL,
       Target::OneLink,
       {.write = WriteFailingOn<kCall1>},
       ReplaceOutcome::WriteFailed},
      {"immutable, one link", FS_IMMUTABLE_FL, Target::OneLink, {}, ReplaceOutcome::Replaced},
      {"immutable, second link", FS_IMMUTABLE_FL, Target::TwoLinks, {}, ReplaceOutcome::Replaced},
      {"immutable, new file", FS_IMMUTABLE_FL, Target::Missing, {}, ReplaceOutcome::CreateFailed},
  };
  const Bytes contents = PatternBytes(1100, 98);
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = directory_ / c.name;
    fs::create_directory(folder);
    const fs::path target = folder / "devices.dsv";
    if (c.target != Target::Missing) {
      // The target has to exist before the flag is set, since an immutable folder takes no new
      // names.
      PrepareTarget(target, PatternBytes(1300, 97),
                    c.target == Target::OneLink ? Links::One : Links::Two);
    }
    const ino_t inode = IdentityOf(target).inode;
    const auto before = Snapshot(folder);
    // Lives until the end of the turn, so the folder is released again whether the case was
    // checked or skipped.
    const ScopedInodeFlags flags(folder, c.folderFlag);
    if (!flags.Error().empty()) {
      skipped.push_back(std::string(c.name) + ": " + flags.Error());
      continue;
    }
    writeCalls = 0;

    EXPECT_EQ(ReplaceFileContents(target, contents, c.calls), c.expected);

    if (c.expected != ReplaceOutcome::Replaced) {
      EXPECT_EQ(Snapshot(folder), before);
      continue;
    }
    EXPECT_EQ(ReadFile(target), contents);
    EXPECT_EQ(IdentityOf(target).inode, inode);
    // The folder is flat, so its snapshot has one entry for each name, and equal counts mean that
    // no copy or temporary file was added.
    EXPECT_EQ(Names(folder).size(), before.size());
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "the file system of " << directory_
                 << " takes no append-only or immutable folders:" << SkipNote(skipped);
  }
}

// A hard link has no owner of its own: whoever made it, a second name in a
// sticky folder that anyone may write is refused.
TEST_F(ReplaceThroughSharedFolderTest, FileWithASecondLinkIsRefusedWhoeverOwnsIt) {
  fs::permissions(victim_, static_cast<fs::perms>(0600));
  // Planted as another user would, where the system does not protect hard links.
  ASSERT_EQ(::link(victim_.c_str(), (shared_ / "planted.dsv").c_str()), 0);
  // Both names of this file are made by the saver, to show that the refusal rests on the second
  // link and not on the owner.
  WriteFile(shared_ / "own.dsv", PatternBytes(400, 53), 0644);
  ASSERT_EQ(::link((shared_ / "own.dsv").c_str(), (shared_ / "own too.dsv").c_str()), 0);
  WriteFile(shared_ / "single.dsv", PatternBytes(400, 54), 0644);
  struct Case {
    const char* name;
    ReplaceOutcome expected;
  };
  // single.dsv is the counterpart: same folder, same owner, but one link, so the save goes
  // through.
  const Case cases[] = {
      {"planted.dsv", ReplaceOutcome::CreateFailed},
      {"own.dsv", ReplaceOutcome::CreateFailed},
      {"single.dsv", ReplaceOutcome::Replaced},
  };
  const Bytes contents = PatternBytes(300, 55);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(shared_);

    EXPECT_EQ(ReplaceFileContents(shared_ / c.name, contents), c.expected);

    if (c.expected == ReplaceOutcome::Replaced) {
      EXPECT_EQ(ReadFile(shared_ / c.name), contents);
      EXPECT_EQ(Names(shared_).size(), before.size());
    } else {
      EXPECT_EQ(Snapshot(shared_), before);
    }
  }
  // The first case was aimed at this file through its second name. Its bytes must be those that
  // SetUp wrote.
  EXPECT_EQ(ReadFile(victim_), PatternBytes(600, 51));
}

int FailingChangeFlags(int, int) {
  errno = EPERM;
  return -1;
}

// The flags of a file that its owner may change (no dump, no atime, ...) go with
// a save by rename; where they cannot be given, the save is made in place.
TEST_F(ReplaceFileTest, RenameKeepsTheInodeFlagsOrTheSaveIsMadeInPlace) {
  // Only these two flags are compared in the end, so others that the file system sets by itself do
  // not disturb the result.
  constexpr int kKept = FS_NODUMP_FL | FS_NOATIME_FL;
  struct Case {
    const char* name;
    int targetFlags;
    int folderFlags;
    FileSystemCalls calls;
    SavePath expected;
  };
  const Case cases[] = {
      {"no dump and no atime", kKept, 0, {}, SavePath::Rename},
      // The temporary file inherits the folder's no-atime flag, which the target lacks.
      {"folder's no atime, file without it", 0, FS_NOATIME_FL, {}, SavePath::Rename},
      {"flags cannot be given", kKept, 0, {.changeFlags = FailingChangeFlags}, SavePath::InPlace},
  };
  const Bytes contents = PatternBytes(900, 100);
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = directory_ / c.name;
    fs::create_directory(folder);
    const fs::path target = folder / "devices.dsv";
    WriteFile(target, PatternBytes(1000, 99), 0644);
    // Optional, because a case may set no flags on the target, and built in place, because the
    // class cannot be copied. It has to outlive the save, or the flags would be gone before the
    // save could carry them over.
    std::optional<ScopedInodeFlags> targetFlags;
    if (c.targetFlags != 0 && !targetFlags.emplace(target, c.targetFlags).Error().empty()) {
      skipped.push_back(std::string(c.name) + ": " + targetFlags->Error());
      continue;
    }
    // Set after the target was written, so the target does not inherit the folder's flag and only
    // the temporary file does. With flags of 0 this still finds out whether the file system
    // supports them at all.
    const ScopedInodeFlags folderFlags(folder, c.folderFlags);
    if (!folderFlags.Error().empty()) {
      skipped.push_back(std::string(c.name) + ": " + folderFlags.Error());
      continue;
    }
    const ino_t inode = IdentityOf(target).inode;

    EXPECT_EQ(ReplaceFileContents(target, contents, c.calls), ReplaceOutcome::Replaced);

    EXPECT_EQ(ReadFile(target), contents);
    EXPECT_EQ(IdentityOf(target).inode == inode, c.expected == SavePath::InPlace);
    // After a rename this reads the new file, on which only the save can have set flags;
    // targetFlags still holds the old one. In the second case the result must be 0, so the
    // inherited no-atime flag must have been cleared.
    EXPECT_EQ(InodeFlagsOf(target) & kKept, c.targetFlags);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"devices.dsv"});
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "the file system of " << directory_
                 << " takes no such inode flags:" << SkipNote(skipped);
  }
}

}  // namespace
}  // namespace devicesieve
