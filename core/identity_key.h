// Identity keys as people write them: a device named by two arguments "VID PID"
// or by one, "VID:PID", "VID_PID" or "VIDPID", each id 4 bytes of record text;
// and the identity key of a line as one folded number, for finding lines by it.
// Converting typed text to record bytes and reporting a bad spelling are left to
// the callers.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_record.h"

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

// How IsNormalRecord reads a record, a word at a time; inline, so that loops
// over a million records do not call it.
namespace record_form {

// Whether byte i of a normal record is one of the underscores between its numbers.
constexpr bool IsNumberSeparator(std::size_t i) {
  return i == 9 || i == 14 || i == 19 || i == 22 || i == 25 || i == 28;
}

// Bytes 9 to 30 of a normal record, its numbers and the underscores before them,
// are read as three words of 8 bytes, from these places (the last two overlap).
constexpr std::size_t kNumberWords[] = {9, 17, 23};

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = kEveryByte * 0x80;

// The bytes of a word as they stand in memory, whatever the machine's byte order.
struct WordPattern {
  // '_' where an underscore stands, else 0.
  std::uint64_t separators = 0;
  // 0xFF where an underscore stands, and where a digit does.
  std::uint64_t separatorMask = 0;
  std::uint64_t digitMask = 0;
};

constexpr WordPattern PatternAt(std::size_t start) {
  std::array<unsigned char, 8> separators{};
  std::array<unsigned char, 8> separatorMask{};
  std::array<unsigned char, 8> digitMask{};
  for (std::size_t i = 0; i < 8; ++i) {
    const bool separator = IsNumberSeparator(start + i);
    separators[i] = separator ? '_' : 0;
    separatorMask[i] = separator ? 0xFF : 0;
    digitMask[i] = separator ? 0 : 0xFF;
  }
  return {std::bit_cast<std::uint64_t>(separators), std::bit_cast<std::uint64_t>(separatorMask),
          std::bit_cast<std::uint64_t>(digitMask)};
}

constexpr WordPattern kNumberPatterns[] = {PatternAt(kNumberWords[0]), PatternAt(kNumberWords[1]),
                                           PatternAt(kNumberWords[2])};

// Whether the word has underscores and decimal digits where the pattern wants
// them. A byte is a digit when it less '0' is below 10: adding 0x76 sets its
// high bit otherwise (a carry out of a byte comes only from one already wrong).
inline bool MatchesPattern(std::uint64_t word, const WordPattern& pattern) {
  const std::uint64_t wrongSeparators = (word ^ pattern.separators) & pattern.separatorMask;
  const std::uint64_t digits = (word ^ (kEveryByte * '0')) & pattern.digitMask;
  const std::uint64_t wrongDigits = ((digits + kEveryByte * 0x76) | digits) & kHighBits;
  return (wrongSeparators | (wrongDigits & pattern.digitMask)) == 0;
}

// The checks of IsNormalRecord after the length, a word at a time.
inline bool IsNormalRecordText(const char* line) {
  bool normal = line[kIdLength] == '_';
  for (std::size_t i = 0; i < std::size(kNumberWords); ++i) {
    std::uint64_t word = 0;
    std::memcpy(&word, line + kNumberWords[i], sizeof word);
    normal &= MatchesPattern(word, kNumberPatterns[i]);
  }
  return normal;
}

}  // namespace record_form

// A normal record: 31 bytes, underscores at 4, 9, 14, 19, 22, 25 and 28, and
// decimal digits in the six number fields. The ids may hold any bytes.
inline bool IsNormalRecord(std::string_view line) {
  return line.size() == kRecordLength && record_form::IsNormalRecordText(line.data());
}

}  // namespace devicesieve
