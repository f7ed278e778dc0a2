#include "file/replace_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file/file_system_calls.h"
#include "file/in_place_save.h"
#include "file/path_resolution.h"

namespace devicesieve {
namespace {

constexpr int kMaxCreateAttempts = 100;
constexpr std::size_t kSuffixLength = 8;
// The longest file name that common Linux file systems take.
constexpr std::size_t kMaxNameLength = 255;
constexpr unsigned int kPermissionBits = 07777;
constexpr unsigned int kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr std::string_view kPreviousMark = ".previous";
// The inode flags that a file's owner may change (see chattr): those a temporary
// file must be given to stand for the target. Append-only and immutable are left
// out: a file with either cannot be saved to anyway.
constexpr int kUserFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                           FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                           FS_NOCOMP_FL | FS_PROJINHERIT_FL | FS_DAX_FL;

std::atomic<bool> holdSignalsDuringSave{false};

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime when the program asked
// for it; one that arrived meanwhile takes effect when the old mask returns.
class SignalHold {
 public:
  SignalHold() {
    if (!holdSignalsDuringSave) {
      return;
    }
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      sigaddset(&held, signal);
    }
    active_ = ::sigprocmask(SIG_BLOCK, &held, &previous_) == 0;
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  ~SignalHold() {
    if (active_) {
      ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
  }

 private:
  sigset_t previous_{};
  bool active_ = false;
};

// Random bits from the kernel, or the clock when it has none to give yet, mixed
// with a counter. Such names are unlikely to collide, and a collision only costs
// another attempt, because the file is created exclusively.
std::string RandomSuffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<long>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  bits ^= counter.fetch_add(1) * 0x9e3779b97f4a7c15u;
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix.push_back(kAlphabet[bits % kAlphabet.size()]);
    bits /= kAlphabet.size();
  }
  return suffix;
}

// A hidden name beside the target, ".NAME" + mark + ".XXXXXXXX", so that a
// rename stays within one file system. A very long target name is shortened so
// that the whole name still fits the file system's limit.
std::string NameBeside(std::string_view target, std::string_view mark) {
  std::string name(target.substr(0, kMaxNameLength - 2 - mark.size() - kSuffixLength));
  return "." + name + std::string(mark) + "." + RandomSuffix();
}

// The file a save makes beside the target: the new contents on their way to the
// target's name, or the copy of the previous contents. Unless it is renamed or
// kept, the destructor closes and removes it.
class FileBeside {
 public:
  FileBeside(const FileSystemCalls& calls, const Location& location, std::string name, int fd)
      : calls_(calls), location_(location), name_(std::move(name)), fd_(fd) {}
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  ~FileBeside() {
    if (fd_ >= 0) {
      calls_.close(fd_);
    }
    if (!kept_) {
      ::unlinkat(location_.folder.Get(), name_.c_str(), 0);
    }
  }

  int Descriptor() const { return fd_; }

  // The descriptor is given up whatever close reports, since retrying a failed
  // close could close a descriptor that another thread has just been given.
  bool Close() { return calls_.close(std::exchange(fd_, -1)) == 0; }

  // Gives errno of the failed rename, or 0.
  int RenameOverTarget() {
    if (calls_.rename(location_.folder.Get(), name_.c_str(), location_.name.c_str()) != 0) {
      return errno;
    }
    kept_ = true;
    return 0;
  }

  std::filesystem::path Keep() {
    kept_ = true;
    return location_.folderPath / name_;
  }

 private:
  const FileSystemCalls& calls_;
  const Location& location_;
  std::string name_;
  int fd_;
  bool kept_ = false;
};

// Flushes the folder that holds the target, so that a name made or replaced in
// it lasts. A folder that the saver may not read cannot be opened for that: the
// whole file system is flushed instead, through file, a file in the folder.
int FlushFolder(const FileSystemCalls& calls, const Location& location, int file) {
  return location.folderReadable ? calls.fsyncDirectory(location.folder.Get()) : ::syncfs(file);
}

// Errors that say the folder takes no new files from this user, as opposed to
// a failure that would stop any save.
bool MeansFolderNotWritable(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// A new file beside the target, created exclusively and never through a link,
// and given to file. False with errno set when none could be made.
bool CreateBeside(const FileSystemCalls& calls, const Location& location, std::string_view mark,
                  mode_t mode, std::optional<FileBeside>& file) {
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    std::string name = NameBeside(location.name, mark);
    const int fd = ::openat(location.folder.Get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      file.emplace(calls, location, std::move(name), fd);
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

// A write that reports no progress, or more than it was given, counts as a
// failure, so a misbehaving file system cannot keep this loop spinning.
bool WriteAll(const FileSystemCalls& calls, int fd, std::span<const unsigned char> contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const std::size_t remaining = contents.size() - written;
    const long result = calls.write(fd, contents.data() + written, remaining);
    if (result < 0 && errno == EINTR) {
      continue;
    }
    if (result <= 0 || static_cast<std::size_t>(result) > remaining) {
      return false;
    }
    written += static_cast<std::size_t>(result);
  }
  return true;
}

// The contents piece by piece, each piece written whole before the next is made.
bool WriteAll(const FileSystemCalls& calls, int fd, const SaveContents& contents) {
  return contents.ForEachPiece(
      [&](std::span<const unsigned char> piece) { return WriteAll(calls, fd, piece); });
}

// The file's whole contents, read through its descriptor from the start; nothing
// when a read fails.
std::optional<std::vector<unsigned char>> ReadWhole(int fd, const struct stat& status) {
  std::vector<unsigned char> contents(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == contents.size()) {
      contents.resize(contents.size() * 2);
    }
    const ssize_t result =
        ::pread(fd, contents.data() + size, contents.size() - size, static_cast<off_t>(size));
    if (result < 0 && errno == EINTR) {
      continue;
    }
    if (result < 0) {
      return std::nullopt;
    }
    if (result == 0) {
      contents.resize(size);
      return contents;
    }
    size += static_cast<std::size_t>(result);
  }
}

// The names of a file's extended attributes, ACLs included. A file system
// without them gives none.
std::optional<std::vector<std::string>> AttributeNames(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      return errno == ENOTSUP ? std::optional<std::vector<std::string>>(std::in_place)
                              : std::nullopt;
    }
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t listed = ::flistxattr(fd, list.data(), list.size());
    if (listed < 0 && errno == ERANGE) {
      continue;  // An attribute was added in between.
    }
    if (listed < 0) {
      return std::nullopt;
    }
    std::vector<std::string> names;
    for (std::size_t start = 0; start < static_cast<std::size_t>(listed);) {
      const std::size_t end = list.find('\0', start);
      names.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }
}

std::optional<std::string> AttributeValue(int fd, const std::string& name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) {
      return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
}

// Makes the extended attributes of to equal to those of from: each of from's is
// set, and any that to has beyond them (a default ACL of the folder, inherited)
// is removed.
bool CopyAttributes(int from, int to) {
  const std::optional<std::vector<std::string>> wanted = AttributeNames(from);
  const std::optional<std::vector<std::string>> present = AttributeNames(to);
  if (!wanted || !present) {
    return false;
  }
  for (const std::string& name : *present) {
    if (std::find(wanted->begin(), wanted->end(), name) == wanted->end() &&
        ::fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  for (const std::string& name : *wanted) {
    const std::optional<std::string> value = AttributeValue(from, name);
    if (!value || ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) {
      return false;
    }
  }
  return true;
}

// A file's inode flags; a file system without them gives none.
std::optional<int> InodeFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    return flags;
  }
  if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL) {
    return 0;
  }
  return std::nullopt;
}

// Gives the new file (to) the flags of the target (from) that a user may change,
// and takes away those it has beyond them (inherited from the folder). Checked,
// since a file system may leave out a flag it does not keep without saying so.
bool CopyInodeFlags(const FileSystemCalls& calls, int from, int to) {
  const std::optional<int> wanted = InodeFlags(from);
  const std::optional<int> present = InodeFlags(to);
  if (!wanted || !present) {
    return false;
  }
  if ((*wanted & kUserFlags) == (*present & kUserFlags)) {
    return true;
  }
  const int flags = (*present & ~kUserFlags) | (*wanted & kUserFlags);
  const std::optional<int> given =
      calls.changeFlags(to, flags) == 0 ? InodeFlags(to) : std::nullopt;
  return given && (*given & kUserFlags) == (*wanted & kUserFlags);
}

// Gives the new file what the target has: its inode flags first, since some take
// only on an empty file and changing the owner may take away the right to set
// them; then owner and group, since changing them clears set-id bits and file
// capabilities; then the attributes, then the permission bits. False when any of
// it cannot be done.
bool TakeOverTarget(const FileSystemCalls& calls, const Location& location,
                    const struct stat& target, int fd) {
  struct stat created {};
  if (::fstat(fd, &created) != 0) {
    return false;
  }
  const Descriptor source(::openat(location.folder.Get(), location.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (!source.IsOpen() || ::fstat(source.Get(), &opened) != 0 || opened.st_ino != target.st_ino ||
      opened.st_dev != target.st_dev || !CopyInodeFlags(calls, source.Get(), fd)) {
    return false;
  }
  if ((created.st_uid != target.st_uid || created.st_gid != target.st_gid) &&
      calls.changeOwner(fd, target.st_uid, target.st_gid) != 0) {
    return false;
  }
  return CopyAttributes(source.Get(), fd) &&
         calls.changeMode(fd, target.st_mode & kPermissionBits) == 0;
}

// Writes, flushes and closes the new file, then renames it over the target's
// name. A failed rename's errno goes to renameError.
ReplaceOutcome WriteAndRename(const FileSystemCalls& calls, const Location& location,
                              FileBeside& file, const SaveContents& contents, int& renameError) {
  renameError = 0;
  if (!WriteAll(calls, file.Descriptor(), contents) || calls.fsync(file.Descriptor()) != 0) {
    return ReplaceOutcome::WriteFailed;
  }
  // A folder that cannot be read is flushed through the file, after the rename.
  const Descriptor flushThrough(
      location.folderReadable ? -1 : ::fcntl(file.Descriptor(), F_DUPFD_CLOEXEC, 0));
  // Close can be where a delayed write error finally shows.
  if (!file.Close()) {
    return ReplaceOutcome::WriteFailed;
  }
  renameError = file.RenameOverTarget();
  if (renameError != 0) {
    return ReplaceOutcome::WriteFailed;
  }
  // The new contents are in place now, and the previous file is gone: reporting a
  // failure would be untrue. Should the flush fail, only a crash could lose the
  // rename, as it could any other write of the system's that failed to flush.
  FlushFolder(calls, location, flushThrough.Get());
  return ReplaceOutcome::Replaced;
}

ReplaceOutcome CreateTarget(const FileSystemCalls& calls, const Location& location,
                            const SaveContents& contents) {
  // A new file gets 0666 less the umask, as any created file would.
  std::optional<FileBeside> file;
  if (!CreateBeside(calls, location, "", 0666, file)) {
    return ReplaceOutcome::CreateFailed;
  }
  int renameError = 0;
  return WriteAndRename(calls, location, *file, contents, renameError);
}

// Replaces the target through a temporary file renamed over it, when that keeps
// everything the target is: gives nothing when the save should be made in
// place instead, and has then changed nothing.
std::optional<ReplaceOutcome> ReplaceByRename(const FileSystemCalls& calls,
                                              const Location& location, const struct stat& target,
                                              const SaveContents& contents) {
  // A rename would part the target from its other names.
  if (target.st_nlink != 1) {
    return std::nullopt;
  }
  // It starts private and gets the target's bits before any content is written.
  std::optional<FileBeside> file;
  if (!CreateBeside(calls, location, "", 0600, file)) {
    if (MeansFolderNotWritable(errno)) {
      return std::nullopt;
    }
    return ReplaceOutcome::CreateFailed;
  }
  if (!TakeOverTarget(calls, location, target, file->Descriptor())) {
    return std::nullopt;
  }
  int renameError = 0;
  const ReplaceOutcome outcome = WriteAndRename(calls, location, *file, contents, renameError);
  // A file bind-mounted in place cannot be renamed over, nor another user's file
  // in a sticky folder, say, but either can be written.
  if (renameError == EBUSY || renameError == EXDEV || renameError == EPERM) {
    return std::nullopt;
  }
  return outcome;
}

// The target's own inode, open for reading and writing, with the copy of its
// previous contents beside it in the same folder: none in a folder whose names
// cannot be removed (the copy would stay for good) nor for a file reached through
// a link of the kernel's own (its folder is not known).
class PosixInPlaceFile final : public InPlaceFile {
 public:
  PosixInPlaceFile(const FileSystemCalls& calls, const Location& location, int fd,
                   const struct stat& status)
      : calls_(calls), location_(location), fd_(fd), status_(status) {}

  std::optional<std::vector<unsigned char>> ReadContents() override {
    return ReadWhole(fd_, status_);
  }

  // Flushed with its name, so that the copy would be there after a crash.
  CopyOutcome MakePreviousCopy(std::span<const unsigned char> previous) override {
    if (location_.linkedFile.IsOpen() || location_.folderKeepsNames) {
      return CopyOutcome::FolderNotWritable;
    }
    if (!CreateBeside(calls_, location_, kPreviousMark, 0600, copy_)) {
      return MeansFolderNotWritable(errno) ? CopyOutcome::FolderNotWritable : CopyOutcome::Failed;
    }
    if (!WriteAll(calls_, copy_->Descriptor(), SaveContents(previous))) {
      const bool overLimit = errno == EFBIG;
      copy_.reset();
      return overLimit ? CopyOutcome::OverSizeLimit : CopyOutcome::Failed;
    }
    // A folder that cannot be read is flushed through the copy, before it is closed.
    const int copy = copy_->Descriptor();
    if (calls_.fsync(copy) == 0 && (location_.folderReadable || ::syncfs(copy) == 0) &&
        copy_->Close() &&
        (!location_.folderReadable || calls_.fsyncDirectory(location_.folder.Get()) == 0)) {
      return CopyOutcome::Made;
    }
    copy_.reset();
    return CopyOutcome::Failed;
  }

  bool WriteOver(const SaveContents& contents) override {
    return ::lseek(fd_, 0, SEEK_SET) == 0 && WriteAll(calls_, fd_, contents) &&
           calls_.truncate(fd_, static_cast<off_t>(contents.Size())) == 0 && calls_.fsync(fd_) == 0;
  }

  void RemovePreviousCopy() override { copy_.reset(); }

  std::filesystem::path KeepPreviousCopy() override { return copy_->Keep(); }

 private:
  const FileSystemCalls& calls_;
  const Location& location_;
  int fd_;
  struct stat status_;
  std::optional<FileBeside> copy_;
};

// Opens the file that a link of the kernel's own led to, for reading and
// writing, through the descriptor that the resolution holds.
Descriptor OpenLinkedFile(const Location& location) {
  const std::string path = "/proc/self/fd/" + std::to_string(location.linkedFile.Get());
  return Descriptor(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

// Writes the target's own inode, which must still be a writable regular file
// with a name somewhere: writing one that has none would report as saved
// contents that nobody can open again.
ReplaceOutcome ReplaceInPlace(const FileSystemCalls& calls, const Location& location,
                              const SaveContents& contents, std::filesystem::path* keptCopy) {
  const Descriptor file = location.linkedFile.IsOpen()
                              ? OpenLinkedFile(location)
                              : Descriptor(::openat(location.folder.Get(), location.name.c_str(),
                                                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & kAnyWriteBit) == 0 || status.st_nlink == 0) {
    return ReplaceOutcome::CreateFailed;
  }
  PosixInPlaceFile inPlace(calls, location, file.Get(), status);
  return WriteInPlace(inPlace, contents, keptCopy);
}

// A file without any write bit is read-only to everyone, the superuser included,
// as a read-only file is on Windows; access alone would let the superuser in.
bool IsWritableRegularFile(const Location& location, const struct stat& status) {
  return S_ISREG(status.st_mode) && (status.st_mode & kAnyWriteBit) != 0 &&
         ::faccessat(location.folder.Get(), location.name.c_str(), W_OK, 0) == 0;
}

}  // namespace

long FileSystemCalls::SystemWrite(int fd, const void* data, std::size_t size) {
  return static_cast<long>(::write(fd, data, size));
}

int FileSystemCalls::SystemChangeMode(int fd, unsigned int mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode));
}

int FileSystemCalls::SystemChangeOwner(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}

int FileSystemCalls::SystemTruncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}

int FileSystemCalls::SystemFsync(int fd) {
  return ::fsync(fd);
}

int FileSystemCalls::SystemClose(int fd) {
  return ::close(fd);
}

int FileSystemCalls::SystemChangeFlags(int fd, int flags) {
  return ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
}

int FileSystemCalls::SystemRename(int folder, const char* from, const char* to) {
  return ::renameat(folder, from, folder, to);
}

void PrepareProcessForSaves(SaveSignals handling) {
  ::signal(SIGXFSZ, SIG_IGN);
  holdSignalsDuringSave = handling == SaveSignals::HeldDuringSave;
}

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents,
                                   std::filesystem::path* keptCopy) {
  return ReplaceFileContents(target, SaveContents(contents), FileSystemCalls{}, keptCopy);
}

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   const SaveContents& contents, std::filesystem::path* keptCopy) {
  return ReplaceFileContents(target, contents, FileSystemCalls{}, keptCopy);
}

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents,
                                   const FileSystemCalls& calls, std::filesystem::path* keptCopy) {
  return ReplaceFileContents(target, SaveContents(contents), calls, keptCopy);
}

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   const SaveContents& contents, const FileSystemCalls& calls,
                                   std::filesystem::path* keptCopy) {
  const std::optional<Location> location = ResolveTarget(target);
  if (!location) {
    return ReplaceOutcome::CreateFailed;
  }
  if (location->linkedFile.IsOpen()) {
    // As in any save in place, a signal part-way would leave the file cut short.
    const SignalHold hold;
    return ReplaceInPlace(calls, *location, contents, keptCopy);
  }
  struct stat status {};
  if (::fstatat(location->folder.Get(), location->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
      0) {
    // A new file that failed part-way could not be removed from a folder that
    // keeps its names.
    if (errno != ENOENT || location->folderKeepsNames) {
      return ReplaceOutcome::CreateFailed;
    }
    const SignalHold hold;
    return CreateTarget(calls, *location, contents);
  }
  // A hard link has no owner of its own: in a folder where anyone may make one,
  // a second link may lead to another user's file.
  if (!IsWritableRegularFile(*location, status) ||
      (location->folderShared && status.st_nlink > 1)) {
    return ReplaceOutcome::CreateFailed;
  }
  const SignalHold hold;
  if (!location->folderKeepsNames) {
    if (const std::optional<ReplaceOutcome> renamed =
            ReplaceByRename(calls, *location, status, contents)) {
      return *renamed;
    }
  }
  return ReplaceInPlace(calls, *location, contents, keptCopy);
}

}  // namespace devicesieve
