// Puts new contents in place of a file so that a failed save never destroys the
// previous one: the bytes go to a temporary file beside the target, which is
// flushed and then renamed over it. What to write, and how to tell the user about
// the outcome, is left to the callers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace devicesieve {

// CreateFailed: nothing was touched, because the target is not a writable
// regular file or no temporary file could be made beside it. WriteFailed:
// writing, flushing or renaming failed; the temporary file is gone and, unless
// only the final flush of the directory failed, the target is as it was.
enum class ReplaceOutcome { Replaced, CreateFailed, WriteFailed };

// The system calls that the replacement makes once its temporary file exists, so
// that tests can make any of them fail or write only part of what it is given.
// A default-constructed value makes the real calls. The calls report failure as
// the system does: -1 with errno set.
struct FileSystemCalls {
  static long SystemWrite(int fd, const void* data, std::size_t size);
  static int SystemChangeMode(int fd, unsigned int mode);
  static int SystemFsync(int fd);
  static int SystemClose(int fd);
  static int SystemRename(const char* from, const char* to);

  long (*write)(int fd, const void* data, std::size_t size) = SystemWrite;
  int (*changeMode)(int fd, unsigned int mode) = SystemChangeMode;
  int (*fsync)(int fd) = SystemFsync;
  int (*close)(int fd) = SystemClose;
  int (*rename)(const char* from, const char* to) = SystemRename;
  // Flushes the directory that holds the target, given an open descriptor of it.
  int (*fsyncDirectory)(int fd) = SystemFsync;
};

// Replaces the contents of target. A symbolic link is followed (through a chain of
// links, relative ones from the link's own directory) and the file it points to is
// replaced, or created when missing; the link stays as it is. An existing file
// keeps its permission bits; a new one gets 0666 less the umask. A file without
// any write permission bit counts as read-only even for the superuser.
ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents);

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents,
                                   const FileSystemCalls& calls);

}  // namespace devicesieve
