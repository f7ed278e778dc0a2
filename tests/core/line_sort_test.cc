#include "core/line_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "core/device_list.h"

namespace devicesieve {
namespace {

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

TEST(SortLines, KeepsTheExchangeOrderOfEqualLinesWithDifferentBytes) {
  // The exchange sort carries "b\x81" past "b" on its way to the place of "a";
  // a stable sort would leave it in front.
  std::vector<std::string> lines = {"b\x81", "b", "a"};
  SortLines(lines, CodePage::Chinese936);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "b\x81"}));
}

// Lines from a small alphabet, so that equal lines, lines equal but for a
// trailing lone lead byte, and double-byte characters all come up often.
std::string RandomLine(std::mt19937& random) {
  static const std::string kStems[] = {
      "", "a", "b", "ab", "B", "\xB0\xA1", "a\xB0\xA1", "\x81\x81", "\xFF", "\x80", "ab12_0001"};
  static const std::string kTails[] = {"", "", "", "\x81", "\x82", "\xFE", "\xB0", {"\0z", 2}};
  std::uniform_int_distribution<std::size_t> stem(0, std::size(kStems) - 1);
  std::uniform_int_distribution<std::size_t> tail(0, std::size(kTails) - 1);
  return kStems[stem(random)] + kTails[tail(random)];
}

TEST(SortLines, TreatsAZeroByteAsTheEndInEveryCodePage) {
  for (const CodePage codePage : {CodePage::Chinese936, CodePage::Western1252}) {
    std::vector<std::string> lines = {std::string("a\0x", 3), "a", "0"};
    SortLines(lines, codePage);
    EXPECT_EQ(lines, (std::vector<std::string>{"0", "a", std::string("a\0x", 3)}));
  }
}

TEST(SortLines, MatchesTheExchangeSortOnRandomLists) {
  std::mt19937 random(20261215);
  for (const CodePage codePage : {CodePage::Chinese936, CodePage::Western1252}) {
    for (int round = 0; round < 3000; ++round) {
      const std::size_t size =
          std::uniform_int_distribution<std::size_t>(0, round < 2900 ? 24 : 300)(random);
      std::vector<std::string> lines(size);
      for (std::string& line : lines) {
        line = RandomLine(random);
      }
      std::vector<std::string> expected = lines;
      ExchangeSort(expected, codePage);
      SortLines(lines, codePage);
      ASSERT_EQ(lines, expected) << "round " << round << ", code page "
                                 << static_cast<int>(codePage);
    }
  }
}

TEST(SortLines, MatchesTheExchangeSortOnRecordsWithTrailingLeadBytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> id(0, 5);
  std::uniform_int_distribution<int> tail(0, 3);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> lines(200);
    for (std::string& line : lines) {
      line = "ab1" + std::to_string(id(random)) + "_000" + std::to_string(id(random)) +
             "_0000_0000_00_00_00_0";
      const int t = tail(random);
      line += t == 0 ? "\x81" : t == 1 ? "\xFE" : "0";
    }
    std::vector<std::string> expected = lines;
    ExchangeSort(expected, CodePage::Chinese936);
    SortLines(lines, CodePage::Chinese936);
    ASSERT_EQ(lines, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace devicesieve
