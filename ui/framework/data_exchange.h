// Data exchange between a dialog's members and its controls, with validation:
// texts as they stand, signed 32-bit integers read the way formatted input reads
// "%d" and tested against a range. The first failure is reported to the user,
// takes the focus to the failing control and stops the exchange: later rows are
// not read, earlier ones keep their new values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devicesieve {

class Dialog;
class DialogWindow;

// How much of a box's text the integer reading looks at.
inline constexpr std::size_t kIntegerTextLimit = 63;

struct FormattedInteger {
  enum class Kind {
    kNoInteger,
    // value holds the number, saturated to 64 bits.
    kValue,
  };
  Kind kind = Kind::kNoInteger;
  std::int64_t value = 0;
};

// Reads the first kIntegerTextLimit bytes as "%d" would: leading white space,
// one optional sign, decimal digits up to the first other byte; the rest is
// ignored. Digits that go on beyond 64 bits saturate, never wrap.
FormattedInteger ReadFormattedInteger(std::string_view text);

class DataExchange {
 public:
  enum class Direction { kToControls, kFromControls };

  DataExchange(DialogWindow& window, Direction direction);

  Direction direction() const { return direction_; }
  bool Failed() const { return failed_; }

  void Text(int controlId, std::string& value);
  // A value outside min to max, digits beyond the 32-bit range included, fails
  // with the range message; the member then holds the value read, saturated.
  void Integer(int controlId, std::int32_t& value, std::int32_t min, std::int32_t max);

 private:
  void Fail(int controlId, std::string_view message);

  DialogWindow& window_;
  Direction direction_;
  bool failed_ = false;
};

// The framework's validation messages, code page 936.
std::string IntegerPromptText();
std::string RangePromptText(std::int32_t min, std::int32_t max);

}  // namespace devicesieve
