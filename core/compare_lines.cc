/*
 * Orders two lines by walking both in step, one character at a time.
 */
#include "core/compare_lines.h"

namespace devicesieve {

int CompareLines(std::string_view a, std::string_view b, CodePage codePage) {
  CharacterWalk walkA(a, codePage);
  CharacterWalk walkB(b, codePage);
  for (;;) {
    const std::uint32_t x = walkA.Next();
    const std::uint32_t y = walkB.Next();
    if (x != y) {
      return x < y ? -1 : 1;
    }
    // Both are 0 here, so the texts ended together.
    if (x == 0) {
      return 0;
    }
  }
}

}  // namespace devicesieve
