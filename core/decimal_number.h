// Decimal numbers in narrow texts: the digit test, the white space that may
// lead a number, and the one reader that the record fields and the dialogs'
// integer boxes build their own rules on. How much text to read and what a text
// without digits means are left to the callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace devicesieve {

constexpr bool IsDecimalDigit(char byte) {
  return byte >= '0' && byte <= '9';
}

// White space as the C library's isspace sees it in the "C" locale.
constexpr bool IsAsciiSpace(char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

struct DecimalNumber {
  // Saturated to 64 bits, never wrapped.
  std::int64_t value = 0;
  // The bytes read, white space and sign included; 0 when no digit follows them.
  std::size_t length = 0;
};

// Leading white space, one optional sign, then digits up to the first other
// byte, as formatted input reads "%d". A text without such a digit gives 0 read
// from 0 bytes.
constexpr DecimalNumber ReadDecimalNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsAsciiSpace(text[at])) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at == text.size() || !IsDecimalDigit(text[at])) {
    return {};
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t magnitude = 0;
  for (; at < text.size() && IsDecimalDigit(text[at]); ++at) {
    const int digit = text[at] - '0';
    magnitude = magnitude > (kMax - digit) / 10 ? kMax : magnitude * 10 + digit;
  }
  return {negative ? -magnitude : magnitude, at};
}

}  // namespace devicesieve
