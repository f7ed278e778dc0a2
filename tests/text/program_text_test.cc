#include "text/program_text.h"

#include <gtest/gtest.h>

namespace devicesieve {
namespace {

TEST(ProgramText, GivesCodePage936Bytes) {
  // The bytes that every build must give for one of the program's messages.
  EXPECT_EQ(ProgramText(u8"打开文件失败"), "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC");
  EXPECT_EQ(ProgramText(u8"abc_123"), "abc_123");
}

TEST(CodePage936, RoundTripsThroughUtf8) {
  const std::string narrow = ProgramText(u8"保存成功 dsv");
  const std::optional<std::string> utf8 = Utf8FromCodePage936(narrow);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(*utf8, "保存成功 dsv");
  EXPECT_EQ(CodePage936FromUtf8(*utf8), narrow);
}

TEST(CodePage936, RefusesWhatDoesNotConvert) {
  const struct {
    const char* name;
    std::string narrow;
  } kInvalidNarrow[] = {
      {"lone lead byte at the end", "ab\x81"},
      {"lead byte before a byte that cannot trail", "\x81\x20"},
  };
  for (const auto& c : kInvalidNarrow) {
    EXPECT_FALSE(Utf8FromCodePage936(c.narrow)) << c.name;
  }
  const struct {
    const char* name;
    std::string utf8;
  } kInvalidUtf8[] = {
      {"a character outside code page 936", "\xF0\x9F\x98\x80"},
      {"a cut UTF-8 sequence", "\xC3"},
      // Tag characters, which a converter may leave out without an error.
      {"the language tag after a record", "ab12_CD34_0640_0480_01_00_02_00\xF3\xA0\x80\x81"},
      {"the cancel tag between letters", "a\xF3\xA0\x81\xBFz"},
      {"a tag space alone", "\xF3\xA0\x80\xA0"},
  };
  for (const auto& c : kInvalidUtf8) {
    EXPECT_FALSE(CodePage936FromUtf8(c.utf8)) << c.name;
  }
}

// What a window shows for bytes the program holds: every byte sequence gives a
// text, and only the undecodable part is replaced.
TEST(CodePage936Lossy, ShowsEveryByteSequence) {
  const struct {
    const char* name;
    std::string narrow;
    std::string utf8;
  } kCases[] = {
      {"empty", "", ""},
      {"ASCII with a zero byte", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"Chinese", "\xD6\xD0\xCE\xC4", "中文"},
      {"euro sign, which code page 936 holds at 0x80", "\x80", "€"},
      {"lone lead byte at the end", "ab\x81", "ab\uFFFD"},
      {"lead byte before a byte that cannot trail", "\x81 x", "\uFFFD x"},
      {"byte that is neither character nor lead", "\xFFz", "\uFFFDz"},
      {"unassigned pair becomes one character", "\xA2\xA0z", "\uFFFDz"},
      {"valid text after a bad byte", "\xFF\xD6\xD0", "\uFFFD中"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Utf8FromCodePage936Lossy(c.narrow), c.utf8) << c.name;
  }
}

// What the program reads back from a window: one '?' for each character that
// code page 936 cannot hold, as the narrow window calls give.
TEST(CodePage936Lossy, ReadsEveryUtf8Text) {
  const struct {
    const char* name;
    std::string utf8;
    std::string narrow;
  } kCases[] = {
      {"empty", "", ""},
      {"Chinese", "中文", "\xD6\xD0\xCE\xC4"},
      {"euro sign", "€", "\x80"},
      {"Latin letter outside code page 936", "中ßx", "\xD6\xD0?x"},
      {"character outside the basic plane counts once", "a😀b", "a?b"},
      {"cut sequence at the end", "a\xE4\xB8", "a?"},
      {"cut sequence before ASCII", "\xE4\xB8x", "?x"},
      {"stray continuation byte", "\x80x", "?x"},
      {"byte that never starts a sequence", "\xFF\xC0x", "??x"},
      {"tag character counts once", "ab\xF3\xA0\x80\x81z", "ab?z"},
      {"tag characters after Chinese", "中\xF3\xA0\x80\x81\xF3\xA0\x81\xBF", "\xD6\xD0??"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CodePage936FromUtf8Lossy(c.utf8), c.narrow) << c.name;
  }
}

}  // namespace
}  // namespace devicesieve
