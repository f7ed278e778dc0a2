#include "file/replace_file.h"

#include <fcntl.h>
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
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file/file_system_calls.h"
#include "file/in_place_save.h"

namespace devicesieve {
namespace {

// The same limit the kernel puts on links followed in one path lookup.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxCreateAttempts = 100;
constexpr std::size_t kSuffixLength = 8;
// The longest file name that common Linux file systems take.
constexpr std::size_t kMaxNameLength = 255;
constexpr unsigned int kPermissionBits = 07777;
constexpr unsigned int kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr std::string_view kPreviousMark = ".previous";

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

// Owns an open descriptor and closes it at the end of its life.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset(std::exchange(other.fd_, -1));
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(-1); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  void Reset(int fd) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

  int fd_ = -1;
};

// Where the file to replace is: its folder, open, and its name in it. Every step
// after the resolution works relative to the folder, so that the path cannot be
// sent elsewhere in between. The path is only for telling the user where a copy
// of the previous contents stays.
struct Location {
  Descriptor folder;
  std::filesystem::path folderPath;
  std::string name;
};

// In a sticky folder that anyone may write, another user's link may have been
// planted there to send a privileged save to a file of the planter's choosing.
bool MayFollowLink(int folder, const struct stat& link) {
  struct stat status {};
  if (::fstat(folder, &status) != 0) {
    return false;
  }
  const bool shared = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

std::optional<std::string> ReadLink(int link) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(link, "", text.data(), text.size());
    if (length <= 0) {
      return std::nullopt;
    }
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// Puts the names of path in front of the names still to resolve. A path that
// ends in a separator names a folder, so "." stands in for its last name, which
// no regular file can have.
void PushNames(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) {
      names.emplace_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  if (!path.empty() && path.back() == '/') {
    names.emplace_back(".");
  }
  pending.insert(pending.begin(), names.begin(), names.end());
}

Descriptor OpenRoot() {
  return Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The folder has been opened for lookups only so far; flushing it needs it open
// for reading. A folder that cannot be read keeps its lookup descriptor, and a
// flush of it then fails.
Location Found(Descriptor folder, std::filesystem::path folderPath, std::string name) {
  Descriptor readable(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return {readable.IsOpen() ? std::move(readable) : std::move(folder), std::move(folderPath),
          std::move(name)};
}

// Resolves target one name at a time, as the kernel would, but checks each link
// before it is followed. Gives nothing when the path cannot be looked up for a
// reason other than a missing last name, a link is refused, the links are too
// many, or the last name cannot be a regular file.
std::optional<Location> ResolveTarget(const std::filesystem::path& target) {
  const std::string& text = target.native();
  if (text.empty()) {
    return std::nullopt;
  }
  const bool absolute = text.front() == '/';
  Descriptor folder =
      absolute ? OpenRoot() : Descriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::filesystem::path folderPath = absolute ? "/" : "";
  std::deque<std::string> pending;
  PushNames(pending, text);
  int hops = 0;
  while (folder.IsOpen() && !pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (last && (name == "." || name == "..")) {
      return std::nullopt;
    }
    if (name == ".") {
      continue;
    }
    Descriptor entry(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.IsOpen()) {
      if (last && errno == ENOENT) {
        return Found(std::move(folder), std::move(folderPath), name);
      }
      return std::nullopt;
    }
    struct stat status {};
    if (::fstat(entry.Get(), &status) != 0) {
      return std::nullopt;
    }
    if (S_ISLNK(status.st_mode)) {
      if (++hops > kMaxLinkHops || !MayFollowLink(folder.Get(), status)) {
        return std::nullopt;
      }
      const std::optional<std::string> linked = ReadLink(entry.Get());
      if (!linked) {
        return std::nullopt;
      }
      if (linked->front() == '/') {
        folder = OpenRoot();
        folderPath = "/";
      }
      PushNames(pending, *linked);
      continue;
    }
    if (last) {
      return Found(std::move(folder), std::move(folderPath), name);
    }
    if (!S_ISDIR(status.st_mode)) {
      return std::nullopt;
    }
    folder = std::move(entry);
    folderPath /= name;
  }
  return std::nullopt;
}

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

// Gives the new file what the target has: owner and group first, since changing
// them clears set-id bits and file capabilities, then the attributes, then the
// permission bits. False when any of it cannot be done.
bool TakeOverTarget(const FileSystemCalls& calls, const Location& location,
                    const struct stat& target, int fd) {
  struct stat created {};
  if (::fstat(fd, &created) != 0) {
    return false;
  }
  if ((created.st_uid != target.st_uid || created.st_gid != target.st_gid) &&
      calls.changeOwner(fd, target.st_uid, target.st_gid) != 0) {
    return false;
  }
  const Descriptor source(::openat(location.folder.Get(), location.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (!source.IsOpen() || ::fstat(source.Get(), &opened) != 0 || opened.st_ino != target.st_ino ||
      opened.st_dev != target.st_dev) {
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
  // Close can be where a delayed write error finally shows.
  if (!file.Close()) {
    return ReplaceOutcome::WriteFailed;
  }
  renameError = file.RenameOverTarget();
  if (renameError != 0) {
    return ReplaceOutcome::WriteFailed;
  }
  // The new contents are in place now, but until the folder is flushed the rename
  // itself may not survive a crash, so the save is not reported as done.
  if (calls.fsyncDirectory(location.folder.Get()) != 0) {
    return ReplaceOutcome::WriteFailed;
  }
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
  // A file bind-mounted in place cannot be renamed over, but it can be written.
  if (renameError == EBUSY || renameError == EXDEV) {
    return std::nullopt;
  }
  return outcome;
}

// The target's own inode, open for reading and writing, with the copy of its
// previous contents beside it in the same folder.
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
    if (!CreateBeside(calls_, location_, kPreviousMark, 0600, copy_)) {
      return MeansFolderNotWritable(errno) ? CopyOutcome::FolderNotWritable : CopyOutcome::Failed;
    }
    if (WriteAll(calls_, copy_->Descriptor(), SaveContents(previous)) &&
        calls_.fsync(copy_->Descriptor()) == 0 && copy_->Close() &&
        calls_.fsyncDirectory(location_.folder.Get()) == 0) {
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

// Writes the target's own inode, which must still be a writable regular file.
ReplaceOutcome ReplaceInPlace(const FileSystemCalls& calls, const Location& location,
                              const SaveContents& contents, std::filesystem::path* keptCopy) {
  const Descriptor file(::openat(location.folder.Get(), location.name.c_str(),
                                 O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & kAnyWriteBit) == 0) {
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
  struct stat status {};
  if (::fstatat(location->folder.Get(), location->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
      0) {
    if (errno != ENOENT) {
      return ReplaceOutcome::CreateFailed;
    }
    const SignalHold hold;
    return CreateTarget(calls, *location, contents);
  }
  if (!IsWritableRegularFile(*location, status)) {
    return ReplaceOutcome::CreateFailed;
  }
  const SignalHold hold;
  if (const std::optional<ReplaceOutcome> renamed =
          ReplaceByRename(calls, *location, status, contents)) {
    return *renamed;
  }
  return ReplaceInPlace(calls, *location, contents, keptCopy);
}

}  // namespace devicesieve
