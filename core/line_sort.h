// Sorting lines into the program's order. The program's order is defined by an
// exchange sort (for each i, for each later j, swap when line i compares greater
// than line j); this module reaches the same result in O(n log n), by a radix
// sort on 8-byte keys: the lines' bytes where CompareLines is byte order for every
// line of the list, bytes rewritten to compare as characters otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/code_page.h"
#include "core/device_lines.h"

namespace devicesieve {

// Reorders the lines exactly as the exchange sort under CompareLines would.
void SortLines(DeviceLines& lines, CodePage codePage);
void SortLines(std::vector<std::string>& lines, CodePage codePage);

// True when every character of the line is one byte of its own value: no zero
// byte and no lead byte of the code page. When this holds for two lines,
// CompareLines compares them as bytes.
bool ComparesAsBytes(std::string_view line, CodePage codePage);

}  // namespace devicesieve
