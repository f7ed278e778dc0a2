// The file layer's own helpers for reading a file whole, running the cipher over
// an image and naming the outcome of a replacement; shared by the device-list
// reader and writer and the raw image access. Internal to file/: what the bytes
// mean is left to the callers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "file/device_list_file.h"
#include "file/file_key.h"
#include "file/replace_file.h"

namespace devicesieve {

// Owns an open file descriptor and closes it at the end of its life.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor();

  int Get() const { return fd_; }

 private:
  int fd_;
};

struct RegularFile {
  // Holds no descriptor (a negative one) when the path could not be opened or is
  // not a regular file.
  FileDescriptor file;
  std::uint64_t length = 0;

  bool IsOpen() const { return file.Get() >= 0; }
};

// Opens a path for reading without blocking, so that a named pipe given as a path
// is refused rather than waited on; anything but a regular file is refused.
RegularFile OpenRegularFile(const std::filesystem::path& path);

// Fills the buffer from the file, retrying short reads; false when the file ends
// first or a read fails.
bool ReadWhole(int fd, std::span<unsigned char> buffer);

enum class CipherDirection { Encipher, Decipher };

// Transforms the bytes in place under the key. The cipher takes at most 4 GiB - 1
// bytes in one call; callers refuse longer images before they get here.
void ApplyCipher(std::span<unsigned char> bytes, const FileKey& key, CipherDirection direction);

SaveOutcome SaveOutcomeOf(ReplaceOutcome outcome);

}  // namespace devicesieve
