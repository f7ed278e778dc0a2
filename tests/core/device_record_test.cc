/*
 * Checks the conversion between DeviceFields and the 31-byte record text, and the comparison of
 * two records by their first nine bytes. Formatting pads numbers to a minimum width and lets
 * larger values lengthen the record, while parsing reads at fixed byte places. The two are
 * therefore inverse for fields that fill their places exactly, which the round-trip test covers,
 * and not for every value the formatter accepts.
 */
#include "core/device_record.h"

#include <gtest/gtest.h>

namespace devicesieve {
namespace {

// The arguments follow the member order of DeviceFields, which the braced return relies on. Six of
// them share one type, so two swapped numbers would compile without complaint.
DeviceFields Fields(std::string vid, std::string pid, std::int32_t width, std::int32_t height,
                    std::int32_t assist, std::int32_t sdk, std::int32_t custom,
                    std::int32_t reserve) {
  return {std::move(vid), std::move(pid), width, height, assist, sdk, custom, reserve};
}

// Widths are minimums and nothing is cut or refused. Ids are not padded either: vid "abc" moves
// all later bytes one place left, so parsing that record would read "abc_" as the vid and "d34_"
// as the pid.
TEST(FormatDeviceRecord, WritesFixedLayout) {
  const struct {
    const char* name;
    DeviceFields fields;
    std::string record;
  } kCases[] = {
      {"typical", Fields("ab12", "CD34", 640, 480, 1, 0, 2, 0), "ab12_CD34_0640_0480_01_00_02_00"},
      {"all zero, as a converted legacy entry", Fields("abcd", "1234", 0, 0, 0, 0, 0, 0),
       "abcd_1234_0000_0000_00_00_00_00"},
      {"largest normal values", Fields("FFFF", "ffff", 9999, 9999, 99, 99, 99, 99),
       "FFFF_ffff_9999_9999_99_99_99_99"},
      {"minus sign counts toward the width", Fields("ab12", "cd34", -5, -1, -1, 0, 0, 0),
       "ab12_cd34_-005_-001_-1_00_00_00"},
      {"width above 9999 in full (32 bytes)", Fields("ab12", "cd34", 10000, 0, 0, 0, 0, 0),
       "ab12_cd34_10000_0000_00_00_00_00"},
      {"setting above 99 in full", Fields("ab12", "cd34", 0, 0, 100, 0, 0, 0),
       "ab12_cd34_0000_0000_100_00_00_00"},
      {"extreme values", Fields("", "", INT32_MIN, INT32_MAX, 0, 0, 0, 0),
       "__-2147483648_2147483647_00_00_00_00"},
      {"short vid gives 30 bytes", Fields("abc", "cd34", 0, 0, 0, 0, 0, 0),
       "abc_cd34_0000_0000_00_00_00_00"},
      {"double-byte vid kept as bytes", Fields("\xB4\xF2\xBF\xAA", "0001", 0, 0, 0, 0, 0, 0),
       "\xB4\xF2\xBF\xAA_0001_0000_0000_00_00_00_00"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatDeviceRecord(c.fields), c.record) << c.name;
  }
}

// Parsing has no failure result: what is absent or unreadable becomes an empty id or 0. Each
// number is read within its own place as optional blanks, an optional sign, then digits up to the
// first other byte, so "12ab" gives 12 and "+___" gives 0. Separators are skipped by place without
// being checked. With width 10000 the place holds "1000", the fifth digit falls on the separator,
// and the height reads "_000", which is 0.
TEST(ParseDeviceRecord, ReadsClampedFields) {
  const struct {
    const char* name;
    std::string text;
    DeviceFields fields;
  } kCases[] = {
      {"empty text", "", Fields("", "", 0, 0, 0, 0, 0, 0)},
      {"stops after height", "ab12_CD34_0640_0480", Fields("ab12", "CD34", 640, 480, 0, 0, 0, 0)},
      {"stops inside pid", "ab12_CD", Fields("ab12", "CD", 0, 0, 0, 0, 0, 0)},
      {"stops inside width", "ab12_CD34_06", Fields("ab12", "CD34", 6, 0, 0, 0, 0, 0)},
      {"digits then letters", "ab12_CD34_12ab_0480_00_00_00_00",
       Fields("ab12", "CD34", 12, 480, 0, 0, 0, 0)},
      {"letters only", "ab12_CD34_abcd_0480_xy_00_00_00",
       Fields("ab12", "CD34", 0, 480, 0, 0, 0, 0)},
      {"blank then digit", "ab12_CD34_ 7xx_\t\t12_ 3_00_00_00",
       Fields("ab12", "CD34", 7, 12, 3, 0, 0, 0)},
      {"signs", "ab12_CD34_-001_+020_-1_+5_00_00", Fields("ab12", "CD34", -1, 20, -1, 5, 0, 0)},
      {"sign without digits", "ab12_CD34_-abc_+___-_+_00_00",
       Fields("ab12", "CD34", 0, 0, 0, 0, 0, 0)},
      {"other separators", "ab12-CD34-0640-0480-01-00-02-00",
       Fields("ab12", "CD34", 640, 480, 1, 0, 2, 0)},
      {"bytes past the record ignored", "ab12_CD34_0640_0480_01_00_02_0099999",
       Fields("ab12", "CD34", 640, 480, 1, 0, 2, 0)},
      {"longer record reads at fixed places", "ab12_cd34_10000_0000_00_00_00_00",
       Fields("ab12", "cd34", 1000, 0, 0, 0, 0, 0)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseDeviceRecord(c.text), c.fields) << c.name;
  }
}

TEST(DeviceRecord, ParseGivesBackFormattedFields) {
  // Each id here has four bytes and each number fits its digits. The pid "a b " shows that blanks
  // inside and at the end of an id survive both ways.
  const DeviceFields kNormal[] = {
      Fields("ab12", "CD34", 640, 480, 1, 0, 2, 0),
      Fields("0000", "0000", 0, 0, 0, 0, 0, 0),
      Fields("FFFF", "ffff", 9999, 9999, 99, 99, 99, 99),
      Fields("\xB4\xF2\xBF\xAA", "a b ", 1, 22, 3, 44, 5, 66),
  };
  for (const DeviceFields& fields : kNormal) {
    const std::string record = FormatDeviceRecord(fields);
    // The length is checked first because the fixed places only line up in a record of full
    // length.
    EXPECT_EQ(record.size(), kRecordLength) << record;
    EXPECT_EQ(ParseDeviceRecord(record), fields) << record;
  }
}

// The separator counts as part of the key. A text that ends inside the nine bytes matches only one
// that ends at the same place. '[' and '{', like 0xC1 and 0xE1, differ by 0x20 just as 'A' and 'a'
// do, so folding by that bit without first testing for a letter would fail here.
TEST(SameIdentityKey, ComparesFirstNineBytesIgnoringAsciiCase) {
  const struct {
    const char* name;
    std::string a;
    std::string b;
    bool same;
  } kCases[] = {
      {"case of ids differs, other fields differ", "AB12_0001_0640_0480_00_00_00_00",
       "ab12_0001_0000_0000_01_00_00_00", true},
      {"only the separator differs", "ab12_0001_0000_0000_00_00_00_00",
       "ab12-0001_0000_0000_00_00_00_00", false},
      {"pid differs", "ab12_0001", "ab12_0002", false},
      {"both end at the same place", "ab12", "AB12", true},
      {"one ends inside the key", "ab12_000", "ab12_0001", false},
      {"both empty", "", "", true},
      {"only the tenth byte differs", "ab12_0001x", "ab12_0001y", true},
      {"non-letters are not folded", "[b12_0001", "{b12_0001", false},
      {"double-byte bytes compared exactly", "\xC1\xA1\x31\x32_0001", "\xC1\xC1\x31\x32_0001",
       false},
      {"high bytes are not folded", "\xC1\x31\x32\x33_0001", "\xE1\x31\x32\x33_0001", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SameIdentityKey(c.a, c.b), c.same) << c.name;
    // The relation must be symmetric, which matters most where one text is shorter than the other.
    EXPECT_EQ(SameIdentityKey(c.b, c.a), c.same) << c.name << " (swapped)";
  }
}

}  // namespace
}  // namespace devicesieve
