/*
 * Checks the value and the count of bytes used that ReadDecimalNumber reports, for texts that hold
 * a number and for texts that do not.
 */
#include "core/decimal_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

namespace devicesieve {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The length covers white space, sign and digits: six blanks, a minus and "7" give 8. Digits past
// saturation still count, hence 24. Negative saturation is -kMax, one above the type's minimum.
TEST(ReadDecimalNumber, GivesTheValueAndTheBytesItUsed) {
  const struct {
    const char* name;
    std::string_view text;
    std::int64_t value;
    std::size_t length;
  } kCases[] = {
      {"plain digits", "0640", 640, 4},
      {"stops at the first other byte", "12_34", 12, 2},
      {"every leading white space byte and a minus sign", " \t\n\v\f\r-7x", -7, 8},
      {"plus sign", "+5", 5, 2},
      {"digits beyond 64 bits saturate", "123456789012345678901234", kMax, 24},
      {"negative saturation is the negated maximum", "-99999999999999999999", -kMax, 21},
  };
  for (const auto& c : kCases) {
    const DecimalNumber number = ReadDecimalNumber(c.text);
    EXPECT_EQ(number.value, c.value) << c.name;
    EXPECT_EQ(number.length, c.length) << c.name;
  }
}

// Length 0 tells these apart from a real zero, and skipped blanks or signs do not count. The zero
// byte case passes its size of 2, as a plain literal would end at that byte and test empty text.
TEST(ReadDecimalNumber, ReadsNothingWithoutADigit) {
  const struct {
    const char* name;
    std::string_view text;
  } kCases[] = {
      {"empty", ""},
      {"white space only", "   "},
      {"sign only", "-"},
      {"space between sign and digit", "- 1"},
      {"two signs", "+-1"},
      {"letter first", "x1"},
      {"a zero byte before the digits", std::string_view("\0"
                                                         "1",
                                                         2)},
  };
  for (const auto& c : kCases) {
    const DecimalNumber number = ReadDecimalNumber(c.text);
    EXPECT_EQ(number.value, 0) << c.name;
    EXPECT_EQ(number.length, 0u) << c.name;
  }
}

}  // namespace
}  // namespace devicesieve
