#include "file/device_list_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace
}  // namespace devicesieve
