#include "file/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tv/tv.h"

namespace devicesieve {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

RegularFile OpenRegularFile(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return {FileDescriptor(-1), 0};
  }
  return {std::move(file), static_cast<std::uint64_t>(status.st_size)};
}

bool ReadWhole(int fd, std::span<unsigned char> buffer) {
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

// The cipher takes the key by address; it gets a copy of its own for each call.
void ApplyCipher(std::span<unsigned char> bytes, const FileKey& key, CipherDirection direction) {
  FileKey::Bytes keyBuffer = key.KeyBytes();
  const auto length = static_cast<std::uint32_t>(bytes.size());
  switch (direction) {
    case CipherDirection::Encipher:
      tvEncrypt(bytes.data(), length, keyBuffer.data());
      break;
    case CipherDirection::Decipher:
      tvDecrypt(bytes.data(), length, keyBuffer.data());
      break;
  }
  keyBuffer.fill(0);
}

SaveOutcome SaveOutcomeOf(ReplaceOutcome outcome) {
  switch (outcome) {
    case ReplaceOutcome::Replaced:
      return SaveOutcome::Saved;
    case ReplaceOutcome::CreateFailed:
      return SaveOutcome::CreateFailed;
    case ReplaceOutcome::WriteFailed:
      return SaveOutcome::WriteFailed;
  }
  return SaveOutcome::WriteFailed;
}

}  // namespace devicesieve
