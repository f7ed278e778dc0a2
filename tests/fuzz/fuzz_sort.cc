// Fuzzes the program's line order: SortLines and DeviceList::Sort must give an
// ordered permutation of the lines, byte order when no line holds a lead byte,
// and for short lists exactly the order of the plain exchange sort that defines it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/compare_lines.h"
#include "core/device_list.h"
#include "core/line_sort.h"

namespace devicesieve {
namespace {

// The exchange sort is quadratic; past this many lines only order and
// permutation are checked, so that long inputs stay fast.
constexpr std::size_t kMaxExchangeSortLines = 64;

void Require(bool condition, const char* what) {
  if (condition) {
    return;
  }
  std::fprintf(stderr, "fuzz_sort: %s\n", what);
  std::abort();
}

// The program's order as the exchange sort defines it, kept deliberately plain.
void ExchangeSort(std::vector<std::string>& v, CodePage codePage) {
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    for (std::size_t j = i + 1; j < v.size(); ++j) {
      if (CompareLines(v[i], v[j], codePage) > 0) {
        std::swap(v[i], v[j]);
      }
    }
  }
}

// Lines end at '\n'. Zero bytes are dropped, because a line never holds one: the
// list cuts every text at its first zero byte.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
      continue;
    }
    if (c != '\0') {
      lines.back().push_back(c);
    }
  }
  return lines;
}

bool IsOrdered(const std::vector<std::string>& lines, CodePage codePage) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (CompareLines(lines[i], lines[i + 1], codePage) > 0) {
      return false;
    }
  }
  return true;
}

bool IsPermutation(std::vector<std::string> a, std::vector<std::string> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

void FuzzOne(CodePage codePage, std::string_view text) {
  const std::vector<std::string> lines = SplitLines(text);

  std::vector<std::string> sorted = lines;
  SortLines(sorted, codePage);
  Require(IsOrdered(sorted, codePage), "sorted lines are out of order");
  Require(IsPermutation(sorted, lines), "sorted lines are not the input lines");

  DeviceList list(codePage);
  for (const std::string& line : lines) {
    list.Append(line);
  }
  list.Sort();
  Require(list.Lines() == sorted, "DeviceList::Sort differs from SortLines");

  // Without lead bytes the order is byte order, at any length of the list.
  const bool byBytes = std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return ComparesAsBytes(line, codePage);
  });
  if (byBytes) {
    std::vector<std::string> byteOrder = lines;
    std::sort(byteOrder.begin(), byteOrder.end());
    Require(sorted == byteOrder, "sorted lines differ from byte order");
  }

  if (lines.size() > kMaxExchangeSortLines) {
    return;
  }
  std::vector<std::string> expected = lines;
  ExchangeSort(expected, codePage);
  Require(sorted == expected, "sorted lines differ from the exchange sort");
}

}  // namespace
}  // namespace devicesieve

// The first byte picks the code page; the rest is the lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const devicesieve::CodePage codePage =
      (data[0] & 1) != 0 ? devicesieve::CodePage::Western1252 : devicesieve::CodePage::Chinese936;
  devicesieve::FuzzOne(codePage, {reinterpret_cast<const char*>(data) + 1, size - 1});
  return 0;
}
