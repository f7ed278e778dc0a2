#include "file/device_list_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

const FileKey kKey = *ParseFileKey("00112233a4b5c6d7");

TEST(LoadDeviceListFile, NamedPipeIsRefusedWithoutWaiting) {
  std::string pattern = (fs::temp_directory_path() / "devicesieve-pipe-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  const fs::path dir = pattern;
  const fs::path pipe = dir / "pipe.dsv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(LoadDeviceListFile(pipe, kKey).outcome, LoadOutcome::OpenFailed);
  fs::remove_all(dir);
}

TEST(LoadDeviceListFile, FileShorterThanItsLengthGivesReadFailed) {
  // Kernel attribute files report 4096 bytes (a length the rule accepts) but
  // hold far fewer: a real shortfall.
  for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                                "/sys/kernel/profiling"}) {
    std::error_code error;
    if (fs::file_size(candidate, error) != 4096 || error) {
      continue;
    }
    EXPECT_EQ(LoadDeviceListFile(candidate, kKey).outcome, LoadOutcome::ReadFailed) << candidate;
    return;
  }
  GTEST_SKIP() << "no kernel attribute file of 4096 bytes to read on this machine";
}

// Removes everything under the folder open as fd, one name at a time, so that
// paths too long for the system to take whole go too.
void RemoveContents(int fd) {
  DIR* listing = ::fdopendir(::dup(fd));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) {
      RemoveContents(child);
      ::close(child);
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
}

// A save takes a path longer than the system takes whole, one name at a time;
// a load of the same path must find the file too.
TEST(LoadDeviceListFile, PathLongerThanTheSystemTakesWholeLoadsWhatWasSaved) {
  std::string pattern = (fs::temp_directory_path() / "devicesieve-long-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  const int top = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(top, 0);
  const std::string folderName(200, 'f');
  fs::path path = pattern;
  int folder = ::dup(top);
  while (path.native().size() <= PATH_MAX) {
    ASSERT_EQ(::mkdirat(folder, folderName.c_str(), 0700), 0) << std::strerror(errno);
    const int inner = ::openat(folder, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = inner;
    path /= folderName;
  }
  ::close(folder);
  path /= "list.dsv";
  const std::vector<std::string> records = {"first record", "second record"};

  EXPECT_EQ(SaveDeviceListFile(path, records, kKey), SaveOutcome::Saved);
  const LoadResult loaded = LoadDeviceListFile(path, kKey);

  EXPECT_EQ(loaded.outcome, LoadOutcome::Loaded);
  EXPECT_EQ(std::vector<std::string>(loaded.records.begin(), loaded.records.end()), records);
  RemoveContents(top);
  ::close(top);
  ::rmdir(pattern.c_str());
}

}  // namespace
}  // namespace devicesieve
