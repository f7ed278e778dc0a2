// The fuzz targets' check that ASCII letter case changes nothing: the same
// text with every ASCII letter in the other case, other bytes as they are.
#pragma once

#include <string>
#include <string_view>

namespace devicesieve {

inline std::string SwapAsciiCase(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return swapped;
}

}  // namespace devicesieve
