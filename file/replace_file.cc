#include "file/replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "file/file_system_calls.h"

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

struct ResolvedTarget {
  std::filesystem::path path;
  // Empty when the target does not exist yet.
  std::optional<unsigned int> existingMode;
};

// Follows target through any chain of links to the file that is to be replaced.
// Gives nothing when a link cannot be read, the chain is too long or loops, or
// the path cannot be looked up for a reason other than a missing file.
std::optional<ResolvedTarget> ResolveTarget(const std::filesystem::path& target) {
  std::filesystem::path path = target;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        return std::nullopt;
      }
      return ResolvedTarget{path, std::nullopt};
    }
    if (!S_ISLNK(status.st_mode)) {
      return ResolvedTarget{path, status.st_mode};
    }
    std::error_code error;
    std::filesystem::path linked = std::filesystem::read_symlink(path, error);
    if (error) {
      return std::nullopt;
    }
    // An absolute link replaces the whole path. A relative one is read from the
    // link's directory, joined without folding "..", so that the kernel resolves
    // it through any linked directories exactly as it would the link itself.
    path = path.parent_path() / linked;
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

// A hidden name beside the target, so that the rename stays within one file
// system. A very long target name is shortened so that the temporary name still
// fits the file system's limit.
std::filesystem::path TemporaryPath(const std::filesystem::path& resolved) {
  std::string name = resolved.filename().string();
  name.resize(std::min(name.size(), kMaxNameLength - 2 - kSuffixLength));
  return resolved.parent_path() / ("." + name + "." + RandomSuffix());
}

// Owns the temporary file until it has been renamed over the target: whatever
// goes wrong before then, the destructor closes and removes it.
class TemporaryFile {
 public:
  TemporaryFile(const FileSystemCalls& calls, std::filesystem::path path, int fd)
      : calls_(calls), path_(std::move(path)), fd_(fd) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  ~TemporaryFile() {
    if (fd_ >= 0) {
      calls_.close(fd_);
    }
    if (!renamed_) {
      ::unlink(path_.c_str());
    }
  }

  int Descriptor() const { return fd_; }

  // The descriptor is given up whatever close reports, since retrying a failed
  // close could close a descriptor that another thread has just been given.
  bool Close() { return calls_.close(std::exchange(fd_, -1)) == 0; }

  bool RenameTo(const std::filesystem::path& target) {
    if (calls_.rename(path_.c_str(), target.c_str()) != 0) {
      return false;
    }
    renamed_ = true;
    return true;
  }

 private:
  const FileSystemCalls& calls_;
  std::filesystem::path path_;
  int fd_;
  bool renamed_ = false;
};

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

bool SyncDirectory(const FileSystemCalls& calls, const std::filesystem::path& resolved) {
  std::filesystem::path directory = resolved.parent_path();
  if (directory.empty()) {
    directory = ".";
  }
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const int result = calls.fsyncDirectory(fd);
  ::close(fd);
  return result == 0;
}

}  // namespace

long FileSystemCalls::SystemWrite(int fd, const void* data, std::size_t size) {
  return static_cast<long>(::write(fd, data, size));
}

int FileSystemCalls::SystemChangeMode(int fd, unsigned int mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode));
}

int FileSystemCalls::SystemFsync(int fd) {
  return ::fsync(fd);
}

int FileSystemCalls::SystemClose(int fd) {
  return ::close(fd);
}

int FileSystemCalls::SystemRename(const char* from, const char* to) {
  return ::rename(from, to);
}

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents) {
  return ReplaceFileContents(target, contents, FileSystemCalls{});
}

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents,
                                   const FileSystemCalls& calls) {
  const std::optional<ResolvedTarget> resolved = ResolveTarget(target);
  if (!resolved || resolved->path.filename().empty()) {
    return ReplaceOutcome::CreateFailed;
  }
  const std::optional<unsigned int> existingMode = resolved->existingMode;
  if (existingMode) {
    if (!S_ISREG(*existingMode)) {
      return ReplaceOutcome::CreateFailed;
    }
    // A file with no write bit is read-only to everyone, the superuser included,
    // as a read-only file is on Windows; access alone would let the superuser in.
    if ((*existingMode & kAnyWriteBit) == 0) {
      return ReplaceOutcome::CreateFailed;
    }
    if (::access(resolved->path.c_str(), W_OK) != 0) {
      return ReplaceOutcome::CreateFailed;
    }
  }

  // A replacement starts private and gets the old file's bits before any content
  // is written; a new file gets 0666 less the umask, as any created file would.
  const mode_t createMode = existingMode ? 0600 : 0666;
  std::filesystem::path temporaryPath;
  int fd = -1;
  for (int attempt = 0; attempt < kMaxCreateAttempts && fd < 0; ++attempt) {
    temporaryPath = TemporaryPath(resolved->path);
    fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0 && errno != EEXIST) {
      return ReplaceOutcome::CreateFailed;
    }
  }
  if (fd < 0) {
    return ReplaceOutcome::CreateFailed;
  }

  TemporaryFile temporary(calls, temporaryPath, fd);
  if (existingMode &&
      calls.changeMode(temporary.Descriptor(), *existingMode & kPermissionBits) != 0) {
    return ReplaceOutcome::WriteFailed;
  }
  if (!WriteAll(calls, temporary.Descriptor(), contents)) {
    return ReplaceOutcome::WriteFailed;
  }
  if (calls.fsync(temporary.Descriptor()) != 0) {
    return ReplaceOutcome::WriteFailed;
  }
  // Close can be where a delayed write error finally shows.
  if (!temporary.Close()) {
    return ReplaceOutcome::WriteFailed;
  }
  if (!temporary.RenameTo(resolved->path)) {
    return ReplaceOutcome::WriteFailed;
  }

  // The new contents are in place now, but until the directory is flushed the
  // rename itself may not survive a crash, so the save is not reported as done.
  if (!SyncDirectory(calls, resolved->path)) {
    return ReplaceOutcome::WriteFailed;
  }
  return ReplaceOutcome::Replaced;
}

}  // namespace devicesieve
