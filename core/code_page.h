// The ANSI code pages that line comparison knows: whether a code page has lead
// bytes, and which bytes they are. Converting texts between code pages is left
// to the text layer.
#pragma once

namespace devicesieve {

enum class CodePage {
  // Western European, one byte per character.
  Western1252 = 1252,
  // Simplified Chinese, double-byte: the bytes 129 to 254 lead a two-byte character.
  Chinese936 = 936,
};

// The code page of every narrow text of the program.
inline constexpr CodePage kProgramCodePage = CodePage::Chinese936;

constexpr bool HasLeadBytes(CodePage codePage) {
  switch (codePage) {
    case CodePage::Western1252:
      return false;
    case CodePage::Chinese936:
      return true;
  }
  return false;
}

// The bytes that lead a two-byte character of code page 936, whichever layer
// steps over its characters.
constexpr bool IsCodePage936LeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

constexpr bool IsLeadByte(CodePage codePage, unsigned char byte) {
  switch (codePage) {
    case CodePage::Western1252:
      return false;
    case CodePage::Chinese936:
      return IsCodePage936LeadByte(byte);
  }
  return false;
}

}  // namespace devicesieve
