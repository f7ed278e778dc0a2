// The file layer's own helpers for reading a file whole, running the cipher over
// an image and naming the outcome of a replacement; shared by the device-list
// reader and writer and the raw image access. Internal to file/: what the bytes
// mean is left to the callers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "file/file_key.h"
#include "file/file_outcomes.h"
#include "file/replace_file.h"

namespace devicesieve {

// Owns an open file (a descriptor on POSIX systems, a handle on Windows) and
// closes it at the end of its life.
class OpenFile {
 public:
  // The platform's value for the file, widened to an integer. Both platforms'
  // "no file" values (-1 and INVALID_HANDLE_VALUE) become kNone.
  using Native = std::intptr_t;
  static constexpr Native kNone = -1;

  explicit OpenFile(Native native) : native_(native) {}
  OpenFile(OpenFile&& other) noexcept : native_(other.native_) { other.native_ = kNone; }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();

  Native Get() const { return native_; }
  bool IsOpen() const { return native_ != kNone; }

 private:
  Native native_;
};

struct RegularFile {
  // Holds no file when the path could not be opened or is not a regular file.
  OpenFile file;
  std::uint64_t length = 0;

  bool IsOpen() const { return file.IsOpen(); }
};

// Opens a path for reading without blocking, so that a named pipe given as a path
// is refused rather than waited on; anything but a regular file (a directory, a
// device) is refused. The path is handed to the system in its own form, wide
// characters on Windows, so that every file name works.
RegularFile OpenRegularFile(const std::filesystem::path& path);

// Fills the buffer from the file, retrying short reads; false when the file ends
// first or a read fails.
bool ReadWhole(const OpenFile& file, std::span<unsigned char> buffer);

enum class CipherDirection { Encipher, Decipher };

// Transforms the bytes in place under the key. The cipher takes at most 4 GiB - 1
// bytes in one call; callers refuse longer images before they get here.
void ApplyCipher(std::span<unsigned char> bytes, const FileKey& key, CipherDirection direction);

// Transforms a piece of an image in place as ApplyCipher transforms the whole
// image, the piece starting at offset within it; enciphering and deciphering are
// the same here. The piece must end within 4 GiB - 1.
void ApplyCipherAt(std::span<unsigned char> piece, const FileKey& key, std::uint64_t offset);

SaveOutcome SaveOutcomeOf(ReplaceOutcome outcome);

}  // namespace devicesieve
