#include "file/file_key.h"

#include <cstdlib>

#include "core/decimal_number.h"

namespace devicesieve {
namespace {

std::optional<std::uint8_t> HexDigitValue(char c) {
  if (IsDecimalDigit(c)) {
    return static_cast<std::uint8_t>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<std::uint8_t>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<std::uint8_t>(c - 'A' + 10);
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileKey> ParseFileKey(std::string_view hex) {
  if (hex.size() != FileKey::kSize * 2) {
    return std::nullopt;
  }
  FileKey::Bytes bytes{};
  for (std::size_t i = 0; i < FileKey::kSize; ++i) {
    const std::optional<std::uint8_t> high = HexDigitValue(hex[2 * i]);
    const std::optional<std::uint8_t> low = HexDigitValue(hex[2 * i + 1]);
    if (!high || !low) {
      return std::nullopt;
    }
    bytes[i] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return FileKey(bytes);
}

FileKeySetting ReadFileKeySetting() {
  if (const char* fromEnvironment = std::getenv(kFileKeyVariable)) {
    std::optional<FileKey> key = ParseFileKey(fromEnvironment);
    if (!key) {
      return {std::nullopt, std::string(kFileKeyVariable) +
                                " must be 16 hexadecimal digits (the 8 bytes of the file key)"};
    }
    return {key, {}};
  }
  std::optional<FileKey> key = ParseFileKey(DEVICESIEVE_DEFAULT_FILE_KEY);
  if (!key) {
    return {std::nullopt,
            "the build setting DEVICESIEVE_DEFAULT_FILE_KEY must be 16 hexadecimal digits"};
  }
  return {key, {}};
}

}  // namespace devicesieve
