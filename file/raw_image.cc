/*
 * Reads a file whole and deciphers it in memory, or enciphers an image in pieces while its
 * replacement is written. Both directions apply one length limit before touching any contents.
 */
#include "file/raw_image.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "file/file_io.h"
#include "file/replace_file.h"

namespace devicesieve {
namespace {

bool FitsTheCipher(std::uint64_t length) {
  // The limit is inclusive: 4294967295 bytes pass, 4294967296 do not.
  return length <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

ImageResult ReadDecipheredImage(const std::filesystem::path& path, const FileKey& key) {
  const RegularFile file = OpenRegularFile(path);
  if (!file.IsOpen()) {
    return {LoadOutcome::OpenFailed, {}};
  }
  if (!FitsTheCipher(file.length)) {
    return {LoadOutcome::BadLength, {}};
  }
  ByteBuffer image(file.length);
  if (!ReadWhole(file.file, image)) {
    return {LoadOutcome::ReadFailed, {}};
  }
  ApplyCipher(image, key, CipherDirection::Decipher);
  return {LoadOutcome::Loaded, std::move(image)};
}

SaveOutcome SaveEncipheredImage(const std::filesystem::path& path,
                                std::span<const unsigned char> image, const FileKey& key,
                                std::filesystem::path* keptCopy) {
  if (!FitsTheCipher(image.size())) {
    return SaveOutcome::WriteFailed;
  }
  // Enciphered a piece at a time as it is written, never copied whole.
  const SaveContents contents(
      image.size(), [&](std::uint64_t offset, std::span<unsigned char> piece) {
        // A piece can be asked for again when a refused rename turns the save into one in place,
        // so no state is kept between calls.
        const auto at = static_cast<std::size_t>(offset);
        std::copy(image.begin() + at, image.begin() + at + piece.size(), piece.begin());
        // The offset gives the piece's place in the whole image; without it, later pieces would be
        // enciphered as if they began the file.
        ApplyCipherAt(piece, key, offset);
      });
  return SaveOutcomeOf(ReplaceFileContents(path, contents, keptCopy));
}

}  // namespace devicesieve
