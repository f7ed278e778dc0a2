#include "file/recovery_file.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "file/device_list_file.h"

#ifdef _WIN32
#include <stdlib.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace devicesieve {
namespace {

#ifdef _WIN32

std::optional<std::filesystem::path> StateFolder() {
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0')
    return std::nullopt;
  return std::filesystem::path(local) / L"deviceSieve";
}

bool PrepareFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return std::filesystem::is_directory(folder, error);
}

bool PrepareFile(const std::filesystem::path&) {
  return true;
}

#else

// A relative XDG_STATE_HOME is ignored, as the XDG base directory rules ask: it
// would name a different folder for every working directory.
std::optional<std::filesystem::path> StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/')
    return std::filesystem::path(state) / "devicesieve";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/')
    return std::nullopt;
  return std::filesystem::path(home) / ".local" / "state" / "devicesieve";
}

// The folders above are made as any would be; the program's own is private.
bool PrepareFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    return false;
  if ((status.st_mode & 0777) != 0700 && status.st_uid == ::geteuid())
    ::chmod(folder.c_str(), 0700);
  return true;
}

// A replacement keeps the bits of the file it replaces, so the file is made
// private before the list is written into it.
bool PrepareFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  const bool isPrivate = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return isPrivate;
}

#endif

}  // namespace

std::optional<std::filesystem::path> RecoveryFilePath() {
  const std::optional<std::filesystem::path> folder = StateFolder();
  if (!folder)
    return std::nullopt;
  return *folder / "unsaved.dsv";
}

SaveOutcome WriteRecoveryFile(const DeviceLines& lines, const FileKey& key) {
  const std::optional<std::filesystem::path> path = RecoveryFilePath();
  if (!path || !PrepareFolder(path->parent_path()))
    return SaveOutcome::CreateFailed;
  if (!PrepareFile(*path))
    return SaveOutcome::CreateFailed;
  return SaveDeviceListFile(*path, lines, key);
}

bool RecoveryFileExists() {
  const std::optional<std::filesystem::path> path = RecoveryFilePath();
  std::error_code error;
  return path && std::filesystem::is_regular_file(*path, error);
}

void RemoveRecoveryFile() {
  const std::optional<std::filesystem::path> path = RecoveryFilePath();
  if (!path)
    return;
  std::error_code error;
  std::filesystem::remove(*path, error);
}

}  // namespace devicesieve
