// The system calls that the POSIX replacement of a file makes, gathered so that
// tests can make any of them fail; the replacement itself is in replace_file.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include "file/replace_file.h"

namespace devicesieve {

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

ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents,
                                   const FileSystemCalls& calls);

}  // namespace devicesieve
