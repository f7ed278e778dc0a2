/*
 * Checks how typed text becomes integers and how a failed read is reported to the user.
 * ReadFormattedInteger and the two prompt texts are tested alone, against expected values and
 * bytes. The fixture then puts text into two edit boxes of a scripted window and runs a
 * DataExchange from the controls into its two members. The exchange stores values row by row until
 * one row fails; that row causes one message box and takes the focus, and the row after it is left
 * unread.
 */
#include "ui/framework/data_exchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "tests/ui/scripted_window_system.h"
#include "ui/framework/dialog.h"

namespace devicesieve {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// "请输入一个整数。" and "请输入一个 0 至 9999 之间的整数。" in code page 936.
const std::string kIntegerPrompt =
    "\xC7\xEB\xCA\xE4\xC8\xEB\xD2\xBB\xB8\xF6\xD5\xFB\xCA\xFD\xA1\xA3";
const std::string kResolutionPrompt =
    "\xC7\xEB\xCA\xE4\xC8\xEB\xD2\xBB\xB8\xF6\x20\x30\x20\xD6\xC1\x20\x39\x39\x39\x39\x20\xD6\xAE"
    "\xBC\xE4\xB5\xC4\xD5\xFB\xCA\xFD\xA1\xA3";

TEST(ReadFormattedInteger, ReadsAsFormattedInputDoes) {
  // The limit is 63 characters, blanks included: 60 blanks leave room for three digits, so 12345
  // is read as 123. An overlong number saturates, and on the negative side it stops at -kInt64Max
  // rather than at the smallest 64-bit value.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::int64_t> expected;
  } kCases[] = {
      {"digits then letters", "12ab", 12},
      {"leading blank", " 7", 7},
      {"plus sign", "+5", 5},
      {"minus zero", "-0", 0},
      {"negative", "-42", -42},
      {"tabs and newlines are blanks", "\t\n\v\f\r 8", 8},
      {"stops at the first other byte", "3 4", 3},
      {"empty", "", std::nullopt},
      {"blanks only", "   ", std::nullopt},
      {"letters", "abc", std::nullopt},
      {"sign alone", "+", std::nullopt},
      {"blank between sign and digits", "- 5", std::nullopt},
      {"two signs", "+-5", std::nullopt},
      {"double-byte digit-like text", "\xA3\xB1", std::nullopt},
      {"62 blanks leave the digit inside the limit", std::string(62, ' ') + "5", 5},
      {"63 blanks push the digit past the limit", std::string(63, ' ') + "5", std::nullopt},
      {"the limit cuts a number", std::string(60, ' ') + "12345", 123},
      {"huge digits saturate", std::string(40, '9'), kInt64Max},
      {"huge negative digits saturate", "-" + std::string(40, '9'), -kInt64Max},
      {"one past the 64-bit range", "9223372036854775808", kInt64Max},
      {"beyond 32 bits is kept", "4294967296", std::int64_t{4294967296}},
  };
  for (const auto& c : kCases) {
    const FormattedInteger read = ReadFormattedInteger(c.text);
    if (!c.expected) {
      EXPECT_EQ(read.kind, FormattedInteger::Kind::kNoInteger) << c.name;
      continue;
    }
    EXPECT_EQ(read.kind, FormattedInteger::Kind::kValue) << c.name;
    EXPECT_EQ(read.value, *c.expected) << c.name;
  }
}

TEST(ValidationMessages, AreTheFrameworksOwnBytes) {
  EXPECT_EQ(IntegerPromptText(), kIntegerPrompt);
  EXPECT_EQ(RangePromptText(0, 9999), kResolutionPrompt);
  // "请输入一个 -5 至 99 之间的整数。"
  EXPECT_EQ(RangePromptText(-5, 99),
            "\xC7\xEB\xCA\xE4\xC8\xEB\xD2\xBB\xB8\xF6 -5 \xD6\xC1 99 "
            "\xD6\xAE\xBC\xE4\xB5\xC4\xD5\xFB\xCA\xFD\xA1\xA3");
}

constexpr int kFirstBox = 10;
constexpr int kSecondBox = 11;

DialogTemplate TwoBoxTemplate() {
  DialogTemplate twoBoxes;
  twoBoxes.id = 300;
  const std::uint32_t editStyle = style::kChild | style::kVisible | style::kTabStop;
  twoBoxes.controls = {
      {kFirstBox, ControlKind::kEditBox, {}, {}, editStyle, 0, 0},
      {kSecondBox, ControlKind::kEditBox, {}, {}, editStyle, 0, 0},
  };
  return twoBoxes;
}

// A window that no modal run drives: the exchange works on it directly.
class IntegerExchange : public ::testing::Test {
 protected:
  IntegerExchange() : window_(ui_.System().CreateDialogWindow(dialog_, template_, nullptr)) {}

  // Reads the texts into first and second, each within 0 to 9999.
  bool ReadBoxes(const std::string& firstText, const std::string& secondText) {
    window_->SetControlText(kFirstBox, firstText);
    window_->SetControlText(kSecondBox, secondText);
    // The direction makes Integer read the box into the member. After a failure the second call
    // leaves its member alone, so it is enough to ask Failed once at the end.
    DataExchange exchange(*window_, DataExchange::Direction::kFromControls);
    exchange.Integer(kFirstBox, first, 0, 9999);
    exchange.Integer(kSecondBox, second, 0, 9999);
    return !exchange.Failed();
  }

  const std::vector<MessageBoxRecord>& Boxes() { return ui_.System().MessageBoxes(); }
  const WindowState& State() const {
    return static_cast<const ScriptedDialogWindow&>(*window_).State();
  }

  // Start values that none of the test texts yield, so an untouched member can be told from one
  // that was written.
  std::int32_t first = 111;
  std::int32_t second = 222;

 private:
  ScriptedUiScope ui_;
  DialogTemplate template_ = TwoBoxTemplate();
  Dialog dialog_{template_};
  // Declared last, so the window is built after the scripted system, the template and the dialog
  // it is made from, and destroyed before them.
  std::unique_ptr<DialogWindow> window_;
};

TEST_F(IntegerExchange, ReadsValuesWithinTheRange) {
  // 0x12 is read as decimal and stops at the x, which leaves 0, a value within the range.
  EXPECT_TRUE(ReadBoxes(" 9999", "0x12"));
  EXPECT_EQ(first, 9999);
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(IntegerExchange, BeyondThirtyTwoBitsIsOutOfRangeNotWrapped) {
  // 4294967296 is 2^32 and would wrap to 0, which lies within 0 to 9999 and would pass. It is
  // clamped to 32 bits instead, and the clamped value is stored in the member although the
  // exchange fails; 10000 and -1 fit and are stored as they are.
  const struct {
    std::string text;
    std::int32_t held;
  } kCases[] = {
      {"4294967296", kInt32Max},  {"99999999999", kInt32Max}, {"2147483648", kInt32Max},
      {"-4294967296", kInt32Min}, {"10000", 10000},           {"-1", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(ReadBoxes(c.text, "5")) << c.text;
    EXPECT_EQ(first, c.held) << c.text;
    ASSERT_FALSE(Boxes().empty()) << c.text;
    EXPECT_EQ(Boxes().back().text, kResolutionPrompt) << c.text;
  }
  EXPECT_EQ(Boxes().size(), std::size(kCases));
}

TEST_F(IntegerExchange, FirstFailureIsReportedAndStopsTheExchange) {
  // Both texts lack an integer, so a second box would appear if the exchange went on to the second
  // row.
  EXPECT_FALSE(ReadBoxes("x1", "abc"));
  ASSERT_EQ(Boxes().size(), 1u) << "only the first failure is reported";
  const MessageBoxRecord& box = Boxes()[0];
  EXPECT_EQ(box.text, kIntegerPrompt);
  EXPECT_EQ(box.caption, "deviceSieve");
  EXPECT_EQ(box.icon, MessageIcon::kExclamation);
  EXPECT_EQ(box.ownerDialogId, 300);
  EXPECT_EQ(first, 111) << "a text without an integer leaves the member alone";
  EXPECT_EQ(second, 222) << "a row after the failure is not read";
  EXPECT_EQ(State().focusedControl, kFirstBox);
  EXPECT_TRUE(State().wholeTextSelected);
}

TEST_F(IntegerExchange, EarlierRowsKeepTheirNewValues) {
  // 12 is stored at once, before the second row fails, and the failure does not undo it.
  EXPECT_FALSE(ReadBoxes("12", "+"));
  EXPECT_EQ(first, 12);
  EXPECT_EQ(second, 222);
  EXPECT_EQ(State().focusedControl, kSecondBox);
}

}  // namespace
}  // namespace devicesieve
