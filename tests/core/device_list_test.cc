/*
 * Pins down the editable list of text lines: adding, reading, replacing and removing by index,
 * looking up a device by its key, comparing and sorting. Lines enter a list through Append or
 * ReplaceAt, and both cut the text at its first zero byte, so the later checks work on the cut
 * texts. The two CompareLines tables hold the same function to different rules for a single-byte
 * and a double-byte code page, and Sort is then checked through the list itself.
 */
#include "core/device_list.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace devicesieve {
namespace {

using namespace std::string_literals;

DeviceList ListOf(std::initializer_list<std::string> lines) {
  DeviceList list;
  for (const std::string& line : lines) {
    list.Append(line);
  }
  return list;
}

TEST(DeviceList, AppendKeepsOrderAndCutsAtZero) {
  DeviceList list;
  list.Append("ab12_0001_0000_0000_00_00_00_00");
  // The s suffix keeps the zero byte and what follows inside the std::string. A plain literal
  // would end at the zero byte before Append saw it, and the cut would go untested.
  list.Append("abc\0_0001"s);
  // Cut at its first byte, this becomes an empty line that still takes a place. The repeated
  // record after it is kept too, so four calls give four lines.
  list.Append("\0abc"s);
  list.Append("ab12_0001_0000_0000_00_00_00_00");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"ab12_0001_0000_0000_00_00_00_00", "abc", "",
                                                    "ab12_0001_0000_0000_00_00_00_00"}));
}

TEST(DeviceList, TextAtOutsideTheListFails) {
  const DeviceList list = ListOf({"a", "b"});
  EXPECT_EQ(list.TextAt(1), "b");
  // 2 is the first index past a list of two lines, and -1 must be refused rather than wrapped to a
  // large unsigned index.
  for (int index : {-1, 2, 100}) {
    EXPECT_THROW(list.TextAt(index), InvalidArgumentError) << index;
  }
  EXPECT_THROW(DeviceList().TextAt(0), InvalidArgumentError);
}

TEST(DeviceList, ReplaceAtKeepsOtherLines) {
  DeviceList list = ListOf({"a", "b", "c"});
  list.ReplaceAt(0, "t");
  list.ReplaceAt(2, "u\0v"s);
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"t", "b", "u"}));
  EXPECT_THROW(list.ReplaceAt(3, "x"), InvalidArgumentError);
  EXPECT_THROW(list.ReplaceAt(-1, "x"), InvalidArgumentError);
  // The two refused calls must change nothing: index 3, just past the end, does not append.
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"t", "b", "u"}));
}

TEST(DeviceList, RemoveAtMovesLaterLinesAndIgnoresBadIndexes) {
  DeviceList list = ListOf({"a", "b", "c"});
  // Unlike TextAt and ReplaceAt, which throw, RemoveAt passes over an index outside the list, so
  // the count stays 3.
  list.RemoveAt(-1);
  list.RemoveAt(3);
  EXPECT_EQ(list.Count(), 3);
  list.RemoveAt(1);
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"a", "c"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(DeviceList, ContainsIdentityKey) {
  EXPECT_FALSE(DeviceList().ContainsIdentityKey("AB12_0001_0640_0480_00_00_00_00"));
  // The matching line comes second, so the lookup has to go past a line that differs. It matches
  // although the case and the fields after the pid differ.
  const DeviceList list =
      ListOf({"zz99_0000_0000_0000_00_00_00_00", "ab12_0001_0000_0000_01_00_00_00"});
  EXPECT_TRUE(list.ContainsIdentityKey("AB12_0001_0640_0480_00_00_00_00"));
  EXPECT_FALSE(list.ContainsIdentityKey("AB12-0001_0640_0480_00_00_00_00"));
  EXPECT_FALSE(list.ContainsIdentityKey("AB12_0002_0640_0480_00_00_00_00"));
}

TEST(CompareLines, SingleByteCodePageComparesUnsignedBytes) {
  const struct {
    const char* name;
    std::string a;
    std::string b;
    int expected;
  } kCases[] = {
      {"equal", "ab12_0001", "ab12_0001", 0},
      {"upper case before lower case", "ZZ99", "aa00", -1},
      {"shorter prefix first", "ab", "abc", -1},
      {"bytes are unsigned", "\xFF", "a", 1},
      {"a trailing high byte counts", "abc\x81", "abc", 1},
      {"empty texts", "", "", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CompareLines(c.a, c.b, CodePage::Western1252), c.expected) << c.name;
    // Swapping the texts must give the exact negative, so results have to be -1, 0 or 1 and not
    // just carry the right sign.
    EXPECT_EQ(CompareLines(c.b, c.a, CodePage::Western1252), -c.expected) << c.name;
  }
}

// A lead byte takes the next byte whatever it is: "\xB0_1" reads as 0xB05F then '1'. Pairs compare
// as lead * 256 + next, so 0xB0FF (45311) sorts before 0xB120 (45344). A lead byte with nothing
// after it is dropped, so a result of 0 does not mean the bytes are identical.
TEST(CompareLines, DoubleByteCodePageComparesCharacters) {
  const struct {
    const char* name;
    std::string a;
    std::string b;
    int expected;
  } kCases[] = {
      {"plain ASCII", "ab12_0001", "ab12_0002", -1},
      {"upper case before lower case", "ZZ99_0000", "aa00_0000", -1},
      {"lone lead byte at the end is ignored", "abc\x81", "abc", 0},
      {"two different lone lead bytes", "abc\xFE", "abc\x81", 0},
      {"double-byte character after every single byte", "\x81\x40", "\xFF", 1},
      {"0x80 is a single byte", "\x80", "\x7F", 1},
      {"lead pairs with the next byte", "\xB0\x41", "\xB0\x42", -1},
      {"double-byte value decides, not the trail alone", "\xB0\xFF", "\xB1\x20", -1},
      {"a lead byte swallows an underscore", "\xB0_1", "\xB0_0", 1},
      {"lead, lead, lone lead", "\x81\x81\x81", "\x81\x81", 0},
      {"end before a character", "ab", "ab\xB0\xA1", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CompareLines(c.a, c.b, CodePage::Chinese936), c.expected) << c.name;
    EXPECT_EQ(CompareLines(c.b, c.a, CodePage::Chinese936), -c.expected) << c.name;
  }
}

TEST(DeviceListSort, OrdersLinesAndRebuilds) {
  const struct {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
  } kCases[] = {
      {"empty", {}, {}},
      {"one line", {"x"}, {"x"}},
      {"upper case first",
       {"ab12_0001_0000_0000_00_00_00_00", "AB12_0001_0000_0000_00_00_00_00"},
       {"AB12_0001_0000_0000_00_00_00_00", "ab12_0001_0000_0000_00_00_00_00"}},
      {"numbers in numeric order",
       {"ab12_0001_1280_0000_00_00_00_00", "ab12_0001_0640_0000_00_00_00_00",
        "ab12_0001_0800_0000_00_00_00_00"},
       {"ab12_0001_0640_0000_00_00_00_00", "ab12_0001_0800_0000_00_00_00_00",
        "ab12_0001_1280_0000_00_00_00_00"}},
      {"identical lines stay together", {"b", "a", "b"}, {"a", "b", "b"}},
  };
  // Numeric order comes from the zero padding alone: "0640" precedes "1280" as text because both
  // have four digits.
  for (const auto& c : kCases) {
    DeviceList list;
    for (const std::string& line : c.before) {
      list.Append(line);
    }
    list.Sort();
    EXPECT_EQ(list.Lines(), c.after) << c.name;
  }
}

}  // namespace
}  // namespace devicesieve
