#include "file/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file/path_resolution.h"

namespace devicesieve {

OpenFile::~OpenFile() {
  if (IsOpen()) {
    ::close(static_cast<int>(native_));
  }
}

// A path too long for the system to take whole, which a save takes name by name,
// is opened name by name as well.
RegularFile OpenRegularFile(const std::filesystem::path& path) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENAMETOOLONG) {
    fd = OpenNameByName(path.native(), kFlags);
  }
  OpenFile file(fd);
  struct stat status {};
  if (!file.IsOpen() || ::fstat(static_cast<int>(file.Get()), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return {OpenFile(OpenFile::kNone), 0};
  }
  return {std::move(file), static_cast<std::uint64_t>(status.st_size)};
}

bool ReadWhole(const OpenFile& file, std::span<unsigned char> buffer) {
  const int fd = static_cast<int>(file.Get());
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace devicesieve
