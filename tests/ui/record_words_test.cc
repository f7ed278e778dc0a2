/*
 * Runs literal record lines through the predicate and both wording functions and compares the
 * results with fixed Chinese texts. The two tables mirror each other: a well-formed line must have
 * a meaning and no problem words, a malformed one the reverse, so the three functions have to
 * agree on each case.
 */
#include "ui/record_words.h"

#include <gtest/gtest.h>

#include <string>

namespace devicesieve {
namespace {

// A u8 literal has char8_t elements in C++20, so its bytes are copied into a std::string for the
// comparisons.
std::string Utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

TEST(RecordWords, SayWhatANormalRecordMeans) {
  const struct {
    const char* name;
    std::string line;
    std::u8string_view meaning;
  } kCases[] = {
      {"all defaults", "046d_0825_0000_0000_00_00_00_00", u8"主摄像头 · 不插值 · DirectShow"},
      {"auxiliary, interpolated, custom", "046d_0825_1280_0720_01_00_02_00",
       u8"辅摄像头 · 插值 1280×720 · DirectShow · 定制 2"},
      {"third camera, another SDK, reserve", "ab12_CD34_0640_0480_02_03_00_07",
       u8"第三个摄像头 · 插值 640×480 · SDK 3 · 保留 7"},
      {"an unnamed role", "ab12_CD34_0000_0000_05_00_00_00", u8"ASSIST 5 · 不插值 · DirectShow"},
      {"one side interpolated", "ab12_CD34_0000_0480_00_99_99_99",
       u8"主摄像头 · 插值 0×480 · SDK 99 · 定制 99 · 保留 99"},
  };
  for (const auto& c : kCases) {
    EXPECT_TRUE(IsNormalRecord(c.line)) << c.name;
    EXPECT_EQ(RecordMeaning(c.line), Utf8(c.meaning)) << c.name;
    EXPECT_EQ(RecordProblemWords(c.line), "") << c.name;
  }
}

// Byte positions count from zero: the hyphen after 046d_0825 is byte 9. Several problems are
// joined in a fixed order: length, separators, then fields.
TEST(RecordWords, NameWhatKeepsALineFromBeingANormalRecord) {
  const struct {
    const char* name;
    std::string line;
    std::u8string_view problems;
  } kCases[] = {
      {"short", "046d_0825_0000_0000_00_00_00_0", u8"长度 30，应为 31"},
      {"hyphen", "046d_0825-0000_0000_00_00_00_00", u8"第 9 字节不是下划线"},
      {"letter in height", "046d_0825_0000_00x0_00_00_00_00", u8"HEIGHT 不是数字"},
      {"several", "046d-0825_0000_0000_0a_00_00_0xy",
       u8"长度 32，应为 31；第 4 字节不是下划线；ASSIST 不是数字；RESERVE 不是数字"},
      {"empty", "", u8"长度 0，应为 31"},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(IsNormalRecord(c.line)) << c.name;
    EXPECT_EQ(RecordProblemWords(c.line), Utf8(c.problems)) << c.name;
    EXPECT_EQ(RecordMeaning(c.line), "") << c.name;
  }
}

}  // namespace
}  // namespace devicesieve
