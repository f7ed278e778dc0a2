/*
 * Holds the instance lock as an exclusive flock on a file in a directory private to the user. The
 * descriptor stays open for the object's life, because closing it gives the lock up. Without a
 * usable directory or file, state_ stays kUnavailable.
 */
#include "ui/framework/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace devicesieve {
namespace {

// A directory that belongs to the user and that nobody else can write.
bool IsPrivateDirectory(const std::filesystem::path& directory) {
  struct stat status {};
  // lstat does not follow links, so a symbolic link to a directory fails the S_ISDIR test.
  if (::lstat(directory.c_str(), &status) != 0)
    return false;
  return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::filesystem::path LockDirectory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0) {
    if (IsPrivateDirectory(runtime))
      return runtime;
  }
  std::error_code ignored;
  std::filesystem::path directory = std::filesystem::temp_directory_path(ignored);
  if (directory.empty())
    directory = "/tmp";
  directory /= "devicesieve-" + std::to_string(::getuid());
  // EEXIST is normal after an earlier run; the check that follows decides whether the existing
  // directory may be used.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
    return {};
  if (!IsPrivateDirectory(directory))
    return {};
  return directory;
}

}  // namespace

InstanceLock::InstanceLock(std::string_view name) {
  const std::filesystem::path directory = LockDirectory();
  if (directory.empty())
    return;
  const std::filesystem::path file = directory / (std::string(name) + ".lock");
  // O_CLOEXEC matters for the lock: a program started by exec would otherwise inherit the
  // descriptor and keep the lock after this process ends.
  descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor_ < 0)
    return;
  if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
    state_ = State::kHeld;
    return;
  }
  // LOCK_NB makes a lock held elsewhere fail with EWOULDBLOCK instead of waiting. errno is read
  // before close, which may overwrite it.
  state_ = errno == EWOULDBLOCK ? State::kHeldElsewhere : State::kUnavailable;
  ::close(descriptor_);
  descriptor_ = -1;
}

// The file itself stays on disk; only the flock marks a running instance, so a leftover file
// blocks nobody.
InstanceLock::~InstanceLock() {
  if (descriptor_ >= 0)
    ::close(descriptor_);
}

}  // namespace devicesieve
