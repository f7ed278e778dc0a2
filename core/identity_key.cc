/*
 * Reads typed arguments into device keys and turns a line's key into a number for lookups.
 * Spellings are told apart by length first, then by the byte at the separator's place; the ids'
 * own bytes are not checked.
 */
#include "core/identity_key.h"

#include <cstring>

#include "core/device_record.h"

namespace devicesieve {
namespace {

constexpr std::size_t kKeyWithSeparator = 2 * kIdLength + 1;

bool IsSeparator(char c) {
  return c == ':' || c == '_';
}

// The cast to unsigned keeps a byte of 0x80 or above from being sign-extended, which would
// overwrite the bytes already gathered in the key.
std::uint64_t FoldedByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? byte - 'A' + 'a' : byte;
}

}  // namespace

KeySpelling ParseKeyArgument(std::string_view argument) {
  if (argument.size() == kIdLength) {
    return {KeySpellingOutcome::VidWithoutPid, {}};
  }
  // At this length no separator is looked for: "1234_567" gives the vid "1234" and the pid "_567".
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
  // "1234" "5678" is one key, and "1234" "567" fails with index 1. "1234:5678" "12345678" has no
  // 4-byte argument, so it goes on to the loop below as two keys.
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
      // One bad argument drops the keys gathered before it, so a failed result holds none.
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
  // Too short for the two 4-byte reads below, so missing bytes count as 0. Byte 4 is left out on
  // both paths: lines that differ only there give the same number.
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
  // Copied with memcpy, as the pid at byte 5 need not be aligned. The byte order is the machine's,
  // so the number serves to test equality, not to sort.
  std::uint32_t pid = 0;
  std::memcpy(&vid, line.data(), kIdLength);
  std::memcpy(&pid, line.data() + kIdLength + 1, kIdLength);
  return FoldedIdBytes((std::uint64_t{vid} << 32) | pid);
}


}  // namespace devicesieve
