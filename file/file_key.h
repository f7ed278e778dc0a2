// The file key: the 8 bytes under which every device-list file is enciphered and
// deciphered. Its value is a setting, read from the environment or, where that is
// unset, from the build; the key is never printed, logged or shown. What is wrong
// with an unusable setting is told in English for the terminal and in Chinese for
// the windows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devicesieve {

inline constexpr const char* kFileKeyVariable = "DEVICESIEVE_FILE_KEY";

class FileKey {
 public:
  static constexpr std::size_t kSize = 8;
  using Bytes = std::array<std::uint8_t, kSize>;

  explicit FileKey(const Bytes& bytes) : bytes_(bytes) {}

  // The key as the cipher takes it: two 32-bit words one after the other, each
  // low byte first, which is simply the 8 bytes in order.
  const Bytes& KeyBytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// 16 hexadecimal digits, either case, for the 8 bytes in key order; anything
// else gives nothing.
std::optional<FileKey> ParseFileKey(std::string_view hex);

enum class FileKeyProblem { kNone, kMalformedVariable, kMalformedBuildSetting };

struct FileKeySetting {
  std::optional<FileKey> key;
  FileKeyProblem problem = FileKeyProblem::kNone;
  // Says in English what is wrong and names the setting when there is no key;
  // never holds the value.
  std::string error;
};

// The problem as the windows report it, in code page 936; names the setting and
// never holds its value. Empty for kNone.
const std::string& MessageOf(FileKeyProblem problem);

// Reads DEVICESIEVE_FILE_KEY; where it is unset, the build's default. A malformed
// value is an error, never replaced by the default.
FileKeySetting ReadFileKeySetting();

}  // namespace devicesieve
