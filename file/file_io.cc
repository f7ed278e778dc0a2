/*
 * Runs the cipher in place over a span, either in a given direction or as a piece at its offset,
 * and maps the result of replacing a file to a save outcome. Both cipher functions fill their key
 * copy with zeros after the call.
 */
#include "file/file_io.h"

#include "tv/tv.h"

namespace devicesieve {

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

void ApplyCipherAt(std::span<unsigned char> piece, const FileKey& key, std::uint64_t offset) {
  FileKey::Bytes keyBuffer = key.KeyBytes();
  tvCryptAt(piece.data(), static_cast<std::uint32_t>(piece.size()), keyBuffer.data(),
            static_cast<std::uint32_t>(offset));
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
  // Reached only by a value outside the enumerators, which then counts as a failure, not a save.
  return SaveOutcome::WriteFailed;
}

}  // namespace devicesieve
