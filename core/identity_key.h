// Identity keys as people write them: a device named by two arguments "VID PID"
// or by one, "VID:PID", "VID_PID" or "VIDPID", each id 4 bytes of record text;
// and the identity key of a line as one folded number, for finding lines by it.
// Converting typed text to record bytes and reporting a bad spelling are left to
// the callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace devicesieve {

struct DeviceKey {
  std::string vid;
  std::string pid;

  // "VID_PID", as a record starts.
  std::string Text() const { return vid + "_" + pid; }

  friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
};

enum class KeySpellingOutcome {
  Parsed,
  // One argument of 4 bytes: a VID whose PID is missing.
  VidWithoutPid,
  // An argument that is no spelling of a key.
  NotAKey,
  // Of two arguments "VID PID", one is not 4 bytes long.
  IdNotFourBytes,
};

struct KeySpelling {
  KeySpellingOutcome outcome = KeySpellingOutcome::NotAKey;
  DeviceKey key;
};

// One argument: 9 bytes with ':' or '_' at byte 4, or 8 bytes. The separator is
// found by byte position, as a record's is, so ids may hold any bytes.
KeySpelling ParseKeyArgument(std::string_view argument);

struct KeyArguments {
  KeySpellingOutcome outcome = KeySpellingOutcome::Parsed;
  std::vector<DeviceKey> keys;
  // The argument that failed, when the outcome is not Parsed.
  std::size_t failed = 0;
};

// The keys that a list of arguments names: two arguments of which one is 4 bytes
// long are one key "VID PID" (both must be); otherwise every argument is a key of
// its own.
KeyArguments ParseKeyArguments(std::span<const std::string> arguments);

// A line has an identity key when it is at least 9 bytes long with an underscore
// at byte 4, as every record that add or the editor makes is.
bool HasIdentityKey(std::string_view line);

// The identity key of such a line (or of "VID_PID") as one number: the 8 id
// bytes with ASCII letters folded to lower case, so that two lines have the same
// number exactly when SameIdentityKey holds for them.
std::uint64_t FoldedIdentityKey(std::string_view line);

// The 8 id bytes as a number (in any order of the bytes) with ASCII letters
// folded to lower case: two such numbers are equal exactly when the ids are the
// same identity key. Inline, for the merge's lookups.
inline std::uint64_t FoldedIdBytes(std::uint64_t bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t low = bytes & (0x7F * kOnes);
  const std::uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
  const std::uint64_t aboveZ = low + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t upper = atLeastA & ~aboveZ & ~bytes & (0x80 * kOnes);
  return bytes | (upper >> 2);
}

// A normal record: 31 bytes, underscores at 4, 9, 14, 19, 22, 25 and 28, and
// decimal digits in the six number fields. The ids may hold any bytes.
bool IsNormalRecord(std::string_view line);

}  // namespace devicesieve
