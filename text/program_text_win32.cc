#include "text/program_text.h"

#include <windows.h>

#include <optional>
#include <stdexcept>

#include "text/byte_sequences.h"

namespace devicesieve {
namespace {

// Code page 936 by number: the program's texts must not follow the code page that
// the user's system happens to use.
constexpr UINT kCodePage936 = 936;
constexpr std::string_view kReplacementCharacterUtf8 = "\xEF\xBF\xBD";

// The system's table gives the code page's user-defined areas characters of the
// private use area, which the other platforms' tables leave out. Refusing them
// in both directions keeps every build's bytes and texts the same.
bool IsPrivateUse(char32_t codePoint) {
  return codePoint >= 0xE000 && codePoint <= 0xF8FF;
}

// The code page 936 bytes of one character given in UTF-16; nothing when the code
// page lacks it. Best-fit look-alikes count as lacking, so that a character is
// never silently turned into another one.
std::optional<std::string> CodePage936FromUtf16(std::wstring_view utf16) {
  char narrow[4];
  BOOL usedDefault = FALSE;
  const int length = ::WideCharToMultiByte(kCodePage936, WC_NO_BEST_FIT_CHARS, utf16.data(),
                                           static_cast<int>(utf16.size()), narrow, sizeof narrow,
                                           nullptr, &usedDefault);
  if (length <= 0 || usedDefault) {
    return std::nullopt;
  }
  return std::string(narrow, static_cast<std::size_t>(length));
}

struct Character {
  char32_t codePoint = 0;
  // How many input bytes the character takes.
  std::size_t length = 0;
};

// The code page 936 character that starts rest. A lone 0xFF, a lead byte without
// a trail byte, and a pair that the code page leaves unassigned are not
// characters; the system's table must also give the same bytes back for the
// character, so that a default character it puts in for a gap is refused.
std::optional<Character> DecodeCodePage936Character(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (lead < 0x80) {
    return Character{lead, 1};
  }
  std::size_t length = 1;
  if (lead != 0x80) {
    if (!IsCodePage936LeadByte(lead) || rest.size() < 2 ||
        !IsCodePage936TrailByte(static_cast<unsigned char>(rest[1]))) {
      return std::nullopt;
    }
    length = 2;
  }
  wchar_t wide[2];
  const int wideLength = ::MultiByteToWideChar(kCodePage936, MB_ERR_INVALID_CHARS, rest.data(),
                                               static_cast<int>(length), wide, 2);
  if (wideLength != 1 || IsPrivateUse(static_cast<char32_t>(wide[0])) ||
      CodePage936FromUtf16(std::wstring_view(wide, 1)) != rest.substr(0, length)) {
    return std::nullopt;
  }
  return Character{static_cast<char32_t>(wide[0]), length};
}

// The UTF-8 character that starts rest; nothing for a cut or malformed sequence,
// an overlong form, a surrogate or a value beyond U+10FFFF.
std::optional<Character> DecodeUtf8Character(std::string_view rest) {
  static constexpr char32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (lead < 0x80) {
    return Character{lead, 1};
  }
  const std::size_t length = Utf8SequenceLength(lead);
  if (length == 1 || rest.size() < length) {
    return std::nullopt;
  }
  char32_t codePoint = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(rest[i]);
    if (!IsUtf8ContinuationByte(byte)) {
      return std::nullopt;
    }
    codePoint = codePoint << 6 | (byte & 0x3Fu);
  }
  if (codePoint < kSmallestOfLength[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
      codePoint > 0x10FFFF) {
    return std::nullopt;
  }
  return Character{codePoint, length};
}

void AppendUtf8(char32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
    return;
  }
  if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | codePoint >> 6));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    return;
  }
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | codePoint >> 12));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    return;
  }
  out.push_back(static_cast<char>(0xF0 | codePoint >> 18));
  out.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
}

// ASCII is the same in both encodings; any other character goes through the
// system's code page 936 table as UTF-16 (one unit, or a surrogate pair that
// the code page never holds). The bytes must give the same character back, so
// that no character is ever turned into another one.
std::optional<std::string> CodePage936FromCodePoint(char32_t codePoint) {
  if (codePoint < 0x80) {
    return std::string(1, static_cast<char>(codePoint));
  }
  if (codePoint >= 0x10000 || IsPrivateUse(codePoint)) {
    return std::nullopt;
  }
  const wchar_t unit = static_cast<wchar_t>(codePoint);
  std::optional<std::string> narrow = CodePage936FromUtf16(std::wstring_view(&unit, 1));
  if (!narrow) {
    return std::nullopt;
  }
  const std::optional<Character> back = DecodeCodePage936Character(*narrow);
  if (!back || back->codePoint != codePoint || back->length != narrow->size()) {
    return std::nullopt;
  }
  return narrow;
}

enum class OnBadInput { Refuse, Replace };

// Without a replacement, converts the whole input or nothing: an unconvertible
// or incomplete sequence gives nothing rather than a text with a gap in it. With
// one, each bad sequence becomes U+FFFD.
std::optional<std::string> Utf8FromCodePage936(std::string_view narrow, OnBadInput onBadInput) {
  std::string utf8;
  utf8.reserve(narrow.size() * 3 / 2);
  while (!narrow.empty()) {
    const std::optional<Character> character = DecodeCodePage936Character(narrow);
    if (character) {
      AppendUtf8(character->codePoint, utf8);
      narrow.remove_prefix(character->length);
      continue;
    }
    if (onBadInput == OnBadInput::Refuse) {
      return std::nullopt;
    }
    utf8.append(kReplacementCharacterUtf8);
    narrow.remove_prefix(CodePage936BadSequenceLength(narrow));
  }
  return utf8;
}

// As above in the other direction; each bad sequence, and each character that
// code page 936 lacks, becomes one '?'.
std::optional<std::string> CodePage936FromUtf8(std::string_view utf8, OnBadInput onBadInput) {
  std::string narrow;
  narrow.reserve(utf8.size());
  while (!utf8.empty()) {
    const std::optional<Character> character = DecodeUtf8Character(utf8);
    std::optional<std::string> converted;
    if (character) {
      converted = CodePage936FromCodePoint(character->codePoint);
    }
    if (converted) {
      narrow.append(*converted);
      utf8.remove_prefix(character->length);
      continue;
    }
    if (onBadInput == OnBadInput::Refuse) {
      return std::nullopt;
    }
    narrow.push_back('?');
    utf8.remove_prefix(character ? character->length : Utf8BadSequenceLength(utf8));
  }
  return narrow;
}

}  // namespace

std::optional<std::string> CodePage936FromUtf8(std::string_view utf8) {
  return CodePage936FromUtf8(utf8, OnBadInput::Refuse);
}

std::optional<std::string> Utf8FromCodePage936(std::string_view narrow) {
  return Utf8FromCodePage936(narrow, OnBadInput::Refuse);
}

std::string Utf8FromCodePage936Lossy(std::string_view narrow) {
  return *Utf8FromCodePage936(narrow, OnBadInput::Replace);
}

std::string CodePage936FromUtf8Lossy(std::string_view utf8) {
  return *CodePage936FromUtf8(utf8, OnBadInput::Replace);
}

std::string ProgramText(std::u8string_view utf8) {
  const std::string_view bytes(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  std::optional<std::string> narrow = CodePage936FromUtf8(bytes, OnBadInput::Refuse);
  if (!narrow) {
    throw std::runtime_error("cannot convert the program's texts to code page 936");
  }
  return *std::move(narrow);
}

}  // namespace devicesieve
