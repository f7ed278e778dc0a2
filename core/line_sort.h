// Sorting lines into the program's order. The program's order is defined by an
// exchange sort (for each i, for each later j, swap when line i compares greater
// than line j); this module reaches the same result in O(n log n).
#pragma once

#include <string>
#include <vector>

#include "core/code_page.h"

namespace devicesieve {

// Reorders the lines exactly as the exchange sort under CompareLines would.
void SortLines(std::vector<std::string>& lines, CodePage codePage);

}  // namespace devicesieve
