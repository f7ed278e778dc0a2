// The deciphered image of a file as a whole, for inspection and repair: read and
// written under the file key without the length rule, the signature or the slots.
// Making sense of the bytes, and refusing what a device list cannot hold, is left
// to the caller.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "core/bulk_memory.h"
#include "file/file_key.h"
#include "file/file_outcomes.h"

namespace devicesieve {

struct ImageResult {
  // Loaded; OpenFailed when the path cannot be opened or is not a regular file;
  // ReadFailed when reading fails; BadLength for a file of 4 GiB or more, which
  // the cipher cannot take whole. Never BadFormat.
  LoadOutcome outcome = LoadOutcome::Loaded;
  // The deciphered bytes, of any length, when the outcome is Loaded; else empty.
  ByteBuffer image;
};

// Reads the whole file and deciphers it. The file is never changed.
ImageResult ReadDecipheredImage(const std::filesystem::path& path, const FileKey& key);

// Enciphers the image as it is and puts it in place of the file with the same
// safe replacement as SaveDeviceListFile. An image of 4 GiB or more is refused
// with WriteFailed and the file is left as it was. keptCopy is as for
// SaveDeviceListFile.
SaveOutcome SaveEncipheredImage(const std::filesystem::path& path,
                                std::span<const unsigned char> image, const FileKey& key,
                                std::filesystem::path* keptCopy = nullptr);

}  // namespace devicesieve
