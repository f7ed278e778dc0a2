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
  EXPECT_FALSE(CodePage936FromUtf8("\xF0\x9F\x98\x80")) << "a character outside code page 936";
  EXPECT_FALSE(CodePage936FromUtf8("\xC3")) << "a cut UTF-8 sequence";
}

}  // namespace
}  // namespace devicesieve
