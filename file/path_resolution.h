// Finds, on POSIX systems, the file that a path names, one name at a time: for
// a save, checking every link before it is followed and telling what kind of
// folder the file is in; for a load, where the whole path is too long for the
// system to take at once. What is done with the file is left to the callers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace devicesieve {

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
  void Reset(int fd);

  int fd_ = -1;
};

// Where the file to replace is: its folder, open, and its name in it. Every step
// after the resolution works relative to the folder, so that the path cannot be
// sent elsewhere in between. The path is only for telling the user where a copy
// of the previous contents stays.
struct Location {
  // Open for reading where the saver may read the folder, else for lookups only,
  // which no flush can take.
  Descriptor folder;
  bool folderReadable = false;
  // Append-only or immutable: the folder's names can be neither removed nor
  // replaced, so nothing can be put in the file's place nor cleaned up.
  bool folderKeepsNames = false;
  // Sticky and writable by anyone: a file with a second link may have been
  // linked there by another user.
  bool folderShared = false;
  std::filesystem::path folderPath;
  std::string name;
  // Set when the last name is a link of the kernel's own (such as /dev/fd/N)
  // that leads to a file: that file, open for lookups only. Such a file may have
  // no name at all, or none that this process can reach, so it is written where
  // it is; folder and name are then unused.
  Descriptor linkedFile;
};

// Resolves target one name at a time, as the kernel would, but checks each link
// before it is followed: at most 40 links, relative ones from the link's own
// folder; in a sticky folder that anyone may write a link is followed only when
// it belongs to this process's user or to the folder's owner. A link of the
// kernel's own (one in /proc, whose text may not lead where the link does) is
// followed as the kernel follows it. Gives nothing when the path cannot be looked
// up for a reason other than a missing last name, a link is refused, the links
// are too many, or the last name cannot be a regular file.
std::optional<Location> ResolveTarget(const std::filesystem::path& target);

// Opens path with the flags given (O_PATH or an access mode among them), going
// from folder to folder so that a path longer than the system takes whole can be
// opened; links are followed as the kernel follows them. -1 with errno set when
// it cannot be opened.
int OpenNameByName(const std::string& path, int flags);

}  // namespace devicesieve
