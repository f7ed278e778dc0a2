/*
 * Turns hexadecimal text into the 8 key bytes and decides which text to use. The environment comes
 * first, and the build's default is parsed only when the variable is absent. Both go through the
 * same strict parser, and a failure carries a problem code that MessageOf maps to the windows'
 * text.
 */
#include "file/file_key.h"

#include <cstdlib>

#include "core/decimal_number.h"
#include "text/program_text.h"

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
  // Checking the exact length first keeps hex[2 * i + 1] in range throughout the loop.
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
    // The first digit of a pair is the high half: "a7" gives 10 << 4 | 7 = 167.
    bytes[i] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return FileKey(bytes);
}

FileKeySetting ReadFileKeySetting() {
  // An empty text from getenv fails the length check and ends as kMalformedVariable; only a null
  // pointer leads on to the default.
  if (const char* fromEnvironment = std::getenv(kFileKeyVariable)) {
    std::optional<FileKey> key = ParseFileKey(fromEnvironment);
    if (!key) {
      return {std::nullopt, FileKeyProblem::kMalformedVariable,
              std::string(kFileKeyVariable) +
                  " must be 16 hexadecimal digits (the 8 bytes of the file key)"};
    }
    return {key, FileKeyProblem::kNone, {}};
  }
  std::optional<FileKey> key = ParseFileKey(DEVICESIEVE_DEFAULT_FILE_KEY);
  if (!key) {
    return {std::nullopt, FileKeyProblem::kMalformedBuildSetting,
            "the build setting DEVICESIEVE_DEFAULT_FILE_KEY must be 16 hexadecimal digits"};
  }
  return {key, FileKeyProblem::kNone, {}};
}

const std::string& MessageOf(FileKeyProblem problem) {
  // Static, so that the returned references outlive the call.
  static const std::string kNone;
  static const std::string kMalformedVariable =
      ProgramText(u8"DEVICESIEVE_FILE_KEY 必须是 16 位十六进制数字（文件密钥的 8 个字节）");
  static const std::string kMalformedBuildSetting =
      ProgramText(u8"构建设置 DEVICESIEVE_DEFAULT_FILE_KEY 必须是 16 位十六进制数字");
  switch (problem) {
    case FileKeyProblem::kNone:
      return kNone;
    case FileKeyProblem::kMalformedVariable:
      return kMalformedVariable;
    case FileKeyProblem::kMalformedBuildSetting:
      return kMalformedBuildSetting;
  }
  return kNone;
}

}  // namespace devicesieve
