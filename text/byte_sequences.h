// How code page 936 and UTF-8 texts split into characters, shared by the
// platforms' conversions so that each steps over bad input the same way. The
// conversion itself is left to them.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/code_page.h"

namespace devicesieve {

inline bool IsCodePage936TrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

inline bool IsUtf8ContinuationByte(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// A lead byte and a byte that may trail it are one character that failed to
// decode; any other byte fails alone, so that the next byte starts afresh.
inline std::size_t CodePage936BadSequenceLength(std::string_view rest) {
  if (rest.size() >= 2 && IsCodePage936LeadByte(static_cast<unsigned char>(rest[0])) &&
      IsCodePage936TrailByte(static_cast<unsigned char>(rest[1]))) {
    return 2;
  }
  return 1;
}

// The length that a UTF-8 lead byte announces; 1 for ASCII and for every byte
// that cannot start a longer sequence.
inline std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  return 1;
}

// The bytes that count as one character at the start of rest: a whole character,
// or the longest broken start of one (a cut or malformed sequence).
inline std::size_t Utf8BadSequenceLength(std::string_view rest) {
  const std::size_t expected = Utf8SequenceLength(static_cast<unsigned char>(rest[0]));
  std::size_t length = 1;
  while (length < expected && length < rest.size() &&
         IsUtf8ContinuationByte(static_cast<unsigned char>(rest[length]))) {
    ++length;
  }
  return length;
}

}  // namespace devicesieve
