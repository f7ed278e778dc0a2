#include "core/line_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace devicesieve {
namespace {

// The characters of a text as the order reads them, written from the rule rather
// than from CompareLines, so that a fault there shows here too: the text ends at
// its first zero byte; in code page 936 the bytes 129 to 254 lead a two-byte
// character worth lead * 256 + next, and a lead byte with nothing after it is
// dropped; every other byte is a character of its own value.
std::vector<unsigned> ReferenceCharacters(std::string_view text, CodePage codePage) {
  text = text.substr(0, text.find('\0'));
  std::vector<unsigned> characters;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned byte = static_cast<unsigned char>(text[i]);
    const bool lead = codePage == CodePage::Chinese936 && byte >= 129 && byte <= 254;
    if (!lead) {
      characters.push_back(byte);
      continue;
    }
    if (i + 1 == text.size()) {
      break;
    }
    ++i;
    characters.push_back(byte * 256 + static_cast<unsigned char>(text[i]));
  }
  return characters;
}

// The program's order as the exchange sort defines it, kept deliberately plain.
// The first differing character decides and a text that ends first sorts first,
// which is how the vectors of characters compare.
void ExchangeSort(std::vector<std::string>& v, CodePage codePage) {
  std::vector<std::vector<unsigned>> characters;
  for (const std::string& line : v) {
    characters.push_back(ReferenceCharacters(line, codePage));
  }
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    for (std::size_t j = i + 1; j < v.size(); ++j) {
      if (characters[i] > characters[j]) {
        std::swap(v[i], v[j]);
        std::swap(characters[i], characters[j]);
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
