// The system calls that the POSIX replacement of a file makes, gathered so that
// tests can make any of them fail; the replacement itself is in replace_file.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>

#include "file/replace_file.h"

namespace devicesieve {

// The system calls that the replacement makes on the files it writes, so that
// tests can make any of them fail, write only part of what they are given, or
// change the folder at the last moment. A default-constructed value makes the
// real calls. The calls report failure as the system does: -1 with errno set.
struct FileSystemCalls {
  static long SystemWrite(int fd, const void* data, std::size_t size);
  static int SystemChangeMode(int fd, unsigned int mode);
  static int SystemChangeOwner(int fd, uid_t owner, gid_t group);
  static int SystemTruncate(int fd, off_t length);
  static int SystemFsync(int fd);
  static int SystemClose(int fd);
  static int SystemRename(int folder, const char* from, const char* to);
  static int SystemChangeFlags(int fd, int flags);

  long (*write)(int fd, const void* data, std::size_t size) = SystemWrite;
  int (*changeMode)(int fd, unsigned int mode) = SystemChangeMode;
  int (*changeOwner)(int fd, uid_t owner, gid_t group) = SystemChangeOwner;
  int (*truncate)(int fd, off_t length) = SystemTruncate;
  int (*fsync)(int fd) = SystemFsync;
  int (*close)(int fd) = SystemClose;
  // Sets a file's inode flags (FS_IOC_SETFLAGS).
  int (*changeFlags)(int fd, int flags) = SystemChangeFlags;
  // Renames within the folder that holds the target, given an open descriptor of it.
  int (*rename)(int folder, const char* from, const char* to) = SystemRename;
  // Flushes the folder that holds the target, given a descriptor of it open for
  // reading; a folder that cannot be read is flushed with syncfs instead.
  int (*fsyncDirectory)(int fd) = SystemFsync;
};

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   const SaveContents& contents, const FileSystemCalls& calls,
                                   std::filesystem::path* keptCopy = nullptr);
ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents,
                                   const FileSystemCalls& calls,
                                   std::filesystem::path* keptCopy = nullptr);

}  // namespace devicesieve
