#include "file/path_resolution.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace devicesieve {
namespace {

// The same limit the kernel puts on links followed in one path lookup.
constexpr int kMaxLinkHops = 40;

// In a sticky folder that anyone may write, another user's link may have been
// planted there to send a privileged save to a file of the planter's choosing.
bool IsSharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

bool MayFollowLink(int folder, const struct stat& link) {
  struct stat status {};
  if (::fstat(folder, &status) != 0) {
    return false;
  }
  return !IsSharedFolder(status) || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

// A link of the kernel's own: its text only describes what it leads to.
bool IsKernelLink(int link) {
  struct statfs fileSystem {};
  return ::fstatfs(link, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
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

Descriptor OpenStart(std::string_view path) {
  return !path.empty() && path.front() == '/'
             ? OpenRoot()
             : Descriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// What the folder is, read from the descriptor that the lookups went through.
// The folder is then opened for reading where it may be, since flushing it needs
// that. Its append-only and immutable attributes come from statx, which, unlike
// the ioctl, takes a descriptor that is open for lookups only; a system without
// statx has no such folders to report.
std::optional<Location> Found(Descriptor folder, std::filesystem::path folderPath,
                              std::string name) {
  Location location;
  struct stat status {};
  if (::fstat(folder.Get(), &status) != 0) {
    return std::nullopt;
  }
  struct statx attributes {};
  constexpr std::uint64_t kKeepsNames = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  location.folderKeepsNames =
      ::statx(folder.Get(), "", AT_EMPTY_PATH, STATX_TYPE, &attributes) == 0 &&
      (attributes.stx_attributes & attributes.stx_attributes_mask & kKeepsNames) != 0;
  location.folderShared = IsSharedFolder(status);
  Descriptor readable(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  location.folderReadable = readable.IsOpen();
  location.folder = readable.IsOpen() ? std::move(readable) : std::move(folder);
  location.folderPath = std::move(folderPath);
  location.name = std::move(name);
  return location;
}

}  // namespace

void Descriptor::Reset(int fd) {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = fd;
}

std::optional<Location> ResolveTarget(const std::filesystem::path& target) {
  const std::string& text = target.native();
  if (text.empty()) {
    return std::nullopt;
  }
  Descriptor folder = OpenStart(text);
  std::filesystem::path folderPath = text.front() == '/' ? "/" : "";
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
      if (IsKernelLink(entry.Get())) {
        // Followed by the kernel; one that leads nowhere has nothing to save to.
        entry = Descriptor(::openat(folder.Get(), name.c_str(), O_PATH | O_CLOEXEC));
        if (!entry.IsOpen() || ::fstat(entry.Get(), &status) != 0) {
          return std::nullopt;
        }
        if (last) {
          if (!S_ISREG(status.st_mode)) {
            return std::nullopt;
          }
          Location location;
          location.linkedFile = std::move(entry);
          location.name = name;
          return location;
        }
      } else {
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

int OpenNameByName(const std::string& path, int flags) {
  Descriptor folder = OpenStart(path);
  std::deque<std::string> pending;
  PushNames(pending, path);
  while (folder.IsOpen() && pending.size() > 1) {
    folder = Descriptor(
        ::openat(folder.Get(), pending.front().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    pending.pop_front();
  }
  if (!folder.IsOpen()) {
    return -1;
  }
  return ::openat(folder.Get(), pending.empty() ? "." : pending.front().c_str(), flags);
}

}  // namespace devicesieve
