#include "core/identity_key.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/device_record.h"

namespace devicesieve {
namespace {

constexpr std::size_t kKeyWithSeparator = 2 * kIdLength + 1;

bool IsSeparator(char c) {
  return c == ':' || c == '_';
}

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
bool MatchesPattern(std::uint64_t word, const WordPattern& pattern) {
  const std::uint64_t wrongSeparators = (word ^ pattern.separators) & pattern.separatorMask;
  const std::uint64_t digits = (word ^ (kEveryByte * '0')) & pattern.digitMask;
  const std::uint64_t wrongDigits = ((digits + kEveryByte * 0x76) | digits) & kHighBits;
  return (wrongSeparators | (wrongDigits & pattern.digitMask)) == 0;
}

// The checks of IsNormalRecord after the length, a word at a time.
bool IsNormalRecordText(const char* line) {
  bool normal = line[kIdLength] == '_';
  for (std::size_t i = 0; i < std::size(kNumberWords); ++i) {
    std::uint64_t word = 0;
    std::memcpy(&word, line + kNumberWords[i], sizeof word);
    normal &= MatchesPattern(word, kNumberPatterns[i]);
  }
  return normal;
}

std::uint64_t FoldedByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? byte - 'A' + 'a' : byte;
}

}  // namespace

KeySpelling ParseKeyArgument(std::string_view argument) {
  if (argument.size() == kIdLength) {
    return {KeySpellingOutcome::VidWithoutPid, {}};
  }
  if (argument.size() == 2 * kIdLength) {
    return {KeySpellingOutcome::Parsed,
            {std::string(argument.substr(0, kIdLength)), std::string(argument.substr(kIdLength))}};
  }
  if (argument.size() == kKeyWithSeparator && IsSeparator(argument[kIdLength])) {
    return {
        KeySpellingOutcome::Parsed,
        {std::string(argument.substr(0, kIdLength)), std::string(argument.substr(kIdLength + 1))}};
  }
  return {KeySpellingOutcome::NotAKey, {}};
}

KeyArguments ParseKeyArguments(std::span<const std::string> arguments) {
  KeyArguments result;
  if (arguments.size() == 2 &&
      (arguments[0].size() == kIdLength || arguments[1].size() == kIdLength)) {
    for (std::size_t i = 0; i < 2; ++i) {
      if (arguments[i].size() != kIdLength) {
        return {KeySpellingOutcome::IdNotFourBytes, {}, i};
      }
    }
    result.keys.push_back({arguments[0], arguments[1]});
    return result;
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    KeySpelling spelling = ParseKeyArgument(arguments[i]);
    if (spelling.outcome != KeySpellingOutcome::Parsed) {
      return {spelling.outcome, {}, i};
    }
    result.keys.push_back(std::move(spelling.key));
  }
  return result;
}

bool HasIdentityKey(std::string_view line) {
  return line.size() >= kKeyWithSeparator && line[kIdLength] == '_';
}

std::uint64_t FoldedIdentityKey(std::string_view line) {
  if (line.size() < kKeyWithSeparator) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < kKeyWithSeparator; ++i) {
      if (i != kIdLength) {
        key = (key << 8) | (i < line.size() ? FoldedByte(line[i]) : 0);
      }
    }
    return key;
  }
  // The 8 id bytes at once: each byte from 'A' to 'Z' gains 0x20, found without
  // a branch per byte (a byte of 0x80 or above is never a letter).
  std::uint32_t vid = 0;
  std::uint32_t pid = 0;
  std::memcpy(&vid, line.data(), kIdLength);
  std::memcpy(&pid, line.data() + kIdLength + 1, kIdLength);
  return FoldedIdBytes((std::uint64_t{vid} << 32) | pid);
}

bool IsNormalRecord(std::string_view line) {
  return line.size() == kRecordLength && IsNormalRecordText(line.data());
}

}  // namespace devicesieve
