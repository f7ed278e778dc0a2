/*
 * Moves values between a dialog's members and its controls, one call per control, in the direction
 * fixed at construction. A failed integer sets failed_, and later Text and Integer calls then
 * return at once, so one exchange reports at most one error. Integers are read into 64 bits first,
 * so a number too large for the member is still recognised as out of range.
 */
#include "ui/framework/data_exchange.h"

#include <limits>

#include "core/decimal_number.h"
#include "text/program_text.h"
#include "ui/framework/application.h"
#include "ui/framework/window_system.h"

namespace devicesieve {
namespace {

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

FormattedInteger ReadFormattedInteger(std::string_view text) {
  const DecimalNumber number = ReadDecimalNumber(text.substr(0, kIntegerTextLimit));
  if (number.length == 0)
    return {};
  return {FormattedInteger::Kind::kValue, number.value};
}

std::string IntegerPromptText() {
  return ProgramText(u8"请输入一个整数。");
}

std::string RangePromptText(std::int32_t min, std::int32_t max) {
  std::string text = ProgramText(u8"请输入一个 %1 至 %2 之间的整数。");
  // Decimal digits and a minus sign hold no '%', so the inserted minimum cannot disturb the search
  // for "%2".
  ReplaceAll(text, "%1", std::to_string(min));
  ReplaceAll(text, "%2", std::to_string(max));
  return text;
}

DataExchange::DataExchange(DialogWindow& window, Direction direction)
    : window_(window), direction_(direction) {}

void DataExchange::Text(int controlId, std::string& value) {
  if (failed_)
    return;
  if (direction_ == Direction::kToControls) {
    window_.SetControlText(controlId, value);
    return;
  }
  value = window_.ControlText(controlId);
}

void DataExchange::Integer(int controlId, std::int32_t& value, std::int32_t min, std::int32_t max) {
  if (failed_)
    return;
  if (direction_ == Direction::kToControls) {
    window_.SetControlText(controlId, std::to_string(value));
    return;
  }
  const FormattedInteger read = ReadFormattedInteger(window_.ControlText(controlId));
  if (read.kind == FormattedInteger::Kind::kNoInteger) {
    Fail(controlId, IntegerPromptText());
    return;
  }
  constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
  // Clamps before narrowing: 3000000000 is stored as 2147483647. The range test below uses the
  // unclamped number, so it fails even when max is 2147483647.
  value = static_cast<std::int32_t>(read.value < kLowest    ? kLowest
                                    : read.value > kHighest ? kHighest
                                                            : read.value);
  if (read.value < min || read.value > max)
    Fail(controlId, RangePromptText(min, max));
}

void DataExchange::Fail(int controlId, std::string_view message) {
  failed_ = true;
  CurrentWindowSystem().ShowMessageBox(&window_, message, ApplicationName(),
                                       MessageIcon::kExclamation);
  // The box is modal to window_ and returns when closed, so the focus moves only after that.
  window_.FocusControl(controlId);
}

}  // namespace devicesieve
