// The program's order of lines, CompareLines: texts compared a character at a
// time in an ANSI code page, with no case folding and no locale collation. Sorting
// by it is line_sort's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/code_page.h"

namespace devicesieve {

// Walks a text one character at a time in a code page. A lead byte and the byte
// after it form one character worth lead * 256 + next; the end of the text, a zero
// byte and a lead byte with nothing after it all read as 0, the end.
class CharacterWalk {
 public:
  CharacterWalk(std::string_view text, CodePage codePage) : text_(text), codePage_(codePage) {}

  std::uint32_t Next() {
    const std::uint32_t byte = ByteAt(pos_);
    if (byte == 0) {
      return 0;
    }
    if (!IsLeadByte(codePage_, static_cast<unsigned char>(byte))) {
      ++pos_;
      return byte;
    }
    const std::uint32_t trail = ByteAt(pos_ + 1);
    if (trail == 0) {
      return 0;
    }
    pos_ += 2;
    return byte * 256 + trail;
  }

 private:
  std::uint32_t ByteAt(std::size_t i) const {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
  }

  std::string_view text_;
  CodePage codePage_;
  std::size_t pos_ = 0;
};

// Compares two lines character by character; the first differing character
// decides and the end of a text sorts before any character. In a double-byte code
// page a lone lead byte at the end is ignored, so "abc" and "abc\x81" are equal.
// Gives -1, 0 or +1.
int CompareLines(std::string_view a, std::string_view b, CodePage codePage = kProgramCodePage);

}  // namespace devicesieve
