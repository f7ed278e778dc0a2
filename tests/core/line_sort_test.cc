#include "core/line_sort.h"
#include "core/compare_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(ComparesAsBytes, IsFalseForZeroBytesAndLeadBytesOnly) {
  const struct {
    const char* name;
    std::string line;
    CodePage codePage;
    bool expected;
  } kCases[] = {
      {"record", "ab12_0001_0640_0480_00_00_00_00", CodePage::Chinese936, true},
      {"empty", "", CodePage::Chinese936, true},
      {"0x80 leads nothing", "a\x80", CodePage::Chinese936, true},
      {"0xFF leads nothing", "\xFF", CodePage::Chinese936, true},
      {"0x7F", "\x7F", CodePage::Chinese936, true},
      {"lowest lead byte", "ab\x81", CodePage::Chinese936, false},
      {"highest lead byte",
       "\xFE"
       "ab",
       CodePage::Chinese936, false},
      {"double-byte character", "\xB0\xA1", CodePage::Chinese936, false},
      {"zero byte", std::string("a\0b", 3), CodePage::Chinese936, false},
      {"no lead bytes in a single-byte code page", "\x81\xFE", CodePage::Western1252, true},
      {"zero byte in a single-byte code page", std::string("\0", 1), CodePage::Western1252, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ComparesAsBytes(c.line, c.codePage), c.expected) << c.name;
  }
}

// Where every line compares as bytes, CompareLines is byte order: the sign of
// a plain byte comparison, a text that ends first sorting first.
// Lines are checked sixteen bytes at a time, the last sixteen overlapping: each
// byte value at every place of lines around those lengths.
TEST(ComparesAsBytes, SeesEveryByteOfLongerLines) {
  for (const std::size_t length : {15, 16, 17, 31, 32, 33, 100}) {
    for (std::size_t place = 0; place < length; ++place) {
      for (int value = 0; value < 256; ++value) {
        std::string line(length, 'a');
        line[place] = static_cast<char>(value);
        const bool lead = value >= 0x81 && value <= 0xFE;
        ASSERT_EQ(ComparesAsBytes(line, CodePage::Chinese936), value != 0 && !lead)
            << length << " bytes, " << value << " at " << place;
        ASSERT_EQ(ComparesAsBytes(line, CodePage::Western1252), value != 0)
            << length << " bytes, " << value << " at " << place;
      }
    }
  }
}

TEST(ComparesAsBytes, CompareLinesIsThenByteOrder) {
  const struct {
    std::string a;
    std::string b;
  } kPairs[] = {
      {"\x80", "\x7F"},
      {"\xFF", "\x80"},
      {"\xFF", "a"},
      {"ab", "ab\x80"},
      {"ab\xFF", "ab\x80"},
      {"", "\xFF"},
      {"ZZ99", "aa00"},
      {"abcdefgh\x80", "abcdefgh"},
      {"abcdefgh", "abcdefgi"},
      {"\x80\xFF", "\xFF\x80"},
      {"x", "x"},
  };
  std::mt19937 random(17);
  const char kAlphabet[] = {'\x01', 'A', 'a', '_', '\x7F', '\x80', '\xFF'};
  std::uniform_int_distribution<std::size_t> letter(0, std::size(kAlphabet) - 1);
  std::uniform_int_distribution<int> length(0, 6);
  const auto randomLine = [&] {
    std::string line;
    for (int i = length(random); i > 0; --i) {
      line += kAlphabet[letter(random)];
    }
    return line;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& p : kPairs) {
    pairs.emplace_back(p.a, p.b);
  }
  for (int i = 0; i < 5000; ++i) {
    pairs.emplace_back(randomLine(), randomLine());
  }
  for (const auto& [a, b] : pairs) {
    const int bytes = std::string_view(a).compare(b);
    const int expected = bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
    for (const CodePage codePage : {CodePage::Chinese936, CodePage::Western1252}) {
      ASSERT_TRUE(ComparesAsBytes(a, codePage) && ComparesAsBytes(b, codePage));
      EXPECT_EQ(CompareLines(a, b, codePage), expected) << a << " | " << b;
    }
  }
}

TEST(SortLines, ByteOrderOnlyWhenNoLineOfTheListHoldsALeadByte) {
  const struct {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
  } kCases[] = {
      {"0x80 and 0xFF are characters of their own",
       {"\xFF", "\x80", "a", "", "ab", "A"},
       {"", "A", "a", "ab", "\x80", "\xFF"}},
      // Byte by byte "\xB0\xA1" would come first; as a double-byte character it
      // sorts after 0xFF, so one such line changes the order of the whole list.
      {"0xFF before a double-byte character", {"\xB0\xA1", "\xFF", "a"}, {"a", "\xFF", "\xB0\xA1"}},
      {"lines that share their first 16 bytes",
       {"ab12_0001_0000_0000_00_00_00_01", "ab12_0001_0000_0000_00_00_00_00",
        "ab12_0001_0000_0000_00_00_00_0", "ab12_0001_0000_0"},
       {"ab12_0001_0000_0", "ab12_0001_0000_0000_00_00_00_0", "ab12_0001_0000_0000_00_00_00_00",
        "ab12_0001_0000_0000_00_00_00_01"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> lines = c.before;
    SortLines(lines, CodePage::Chinese936);
    EXPECT_EQ(lines, c.after) << c.name;
  }
}

// Lines without lead bytes, from a few beginnings that share 8, 16 and more
// bytes, so that the radix sort's groups at each depth, lines that end inside a
// key and identical lines all come up; the lists are long enough for the radix
// passes and short enough for the exchange sort.
TEST(SortLines, ByteOrderMatchesTheExchangeSortOnRandomLists) {
  static const std::string kStems[] = {"",
                                       "ab12_000",
                                       "ab12_0001_0000_0",
                                       "ab12_0001_0000_0000_00_00_00_0",
                                       "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x80",
                                       "AB12"};
  const char kTail[] = {'0', '1', '_', '\x80', '\xFF'};
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::size_t> stem(0, std::size(kStems) - 1);
  std::uniform_int_distribution<std::size_t> letter(0, std::size(kTail) - 1);
  std::uniform_int_distribution<int> tailLength(0, 3);
  for (const CodePage codePage : {CodePage::Chinese936, CodePage::Western1252}) {
    for (const std::size_t size : {2, 15, 17, 40, 600, 1500}) {
      std::vector<std::string> lines(size);
      for (std::string& line : lines) {
        line = kStems[stem(random)];
        for (int i = tailLength(random); i > 0; --i) {
          line += kTail[letter(random)];
        }
      }
      std::vector<std::string> expected = lines;
      ExchangeSort(expected, codePage);
      SortLines(lines, codePage);
      ASSERT_EQ(lines, expected) << size << " lines, code page " << static_cast<int>(codePage);
    }
  }
}

// Lists long enough that the sort first splits them by their leading bytes
// (above 16,384 lines) before sorting groups by keys. On this path the order is
// byte order, as the tests above show, so std::sort gives the expected result.
// Tails are short and from a small alphabet, so identical lines come up often.
TEST(SortLines, ByteOrderOnLongLists) {
  const std::string kShared = "ab12_0001_0640_0480_";
  const struct {
    const char* name;
    std::size_t size;
    std::vector<std::string> stems;
    int maxTail;
    int minTail = 0;
  } kCases[] = {
      {"long random lines, few sharing their first eight bytes", 40'000, {""}, 14, 8},
      {"random beginnings: split by the first byte", 40'000, {""}, 8},
      {"two first bytes: each half split again by the second byte", 60'000, {"a", "\xFF"}, 6},
      {"a shared beginning of 20 bytes, and lines ending inside it or at a key's end",
       60'000,
       {kShared, kShared.substr(0, 3), kShared.substr(0, 8), kShared.substr(0, 9),
        kShared.substr(0, 16), ""},
       3},
      {"every line begins with the same 20 bytes", 40'000, {kShared}, 3},
      {"lines of 36 bytes and more sharing 36: the first keys end at 32 bytes",
       40'000,
       {kShared + "0123456789abcdef"},
       4},
      {"exactly the largest list sorted by keys alone", 16'384, {"ab12_000", ""}, 3},
      {"one line more", 16'385, {"ab12_000", ""}, 3},
  };
  const char kTail[] = "0123456789abcdef_\x01\x80\xFF";
  for (const auto& c : kCases) {
    std::mt19937 random(static_cast<unsigned>(c.size));
    std::uniform_int_distribution<std::size_t> stem(0, c.stems.size() - 1);
    std::uniform_int_distribution<std::size_t> letter(0, std::size(kTail) - 2);
    std::uniform_int_distribution<int> tailLength(c.minTail, c.maxTail);
    std::vector<std::string> lines(c.size);
    for (std::string& line : lines) {
      line = c.stems[stem(random)];
      for (int i = tailLength(random); i > 0; --i) {
        line += kTail[letter(random)];
      }
    }
    std::vector<std::string> expected = lines;
    std::sort(expected.begin(), expected.end());
    SortLines(lines, CodePage::Chinese936);
    EXPECT_TRUE(lines == expected) << c.name;
  }
}

// The first keys number each place's bytes within the values the list holds
// there. One line unlike the others (a byte outside the others' values at a
// place they share, or an end there) must still sort where its bytes put it.
TEST(SortLines, ByteOrderWithOneLineUnlikeTheRest) {
  const struct {
    const char* name;
    std::string odd;
  } kCases[] = {
      {"a byte below the others' at a shared place", "ab12\x01" "0001_0640"},
      {"a byte above the others' at a shared place", "ab12_0001_06\xFF" "0"},
      {"a digit place holding a letter", "ab12_0001_0z40_0480_1234"},
      {"ending where the others share an underscore", "ab12"},
      {"ending inside the product id", "ab12_00"},
      {"empty", ""},
  };
  for (const auto& c : kCases) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> digit(0, 9);
    std::vector<std::string> lines(20'000);
    for (std::string& line : lines) {
      line = "ab12_0001_0640_0480_";
      for (int i = 0; i < 4; ++i) {
        line += static_cast<char>('0' + digit(random));
      }
    }
    lines[12'345] = c.odd;
    std::vector<std::string> expected = lines;
    std::sort(expected.begin(), expected.end());
    SortLines(lines, CodePage::Chinese936);
    EXPECT_TRUE(lines == expected) << c.name;
  }
}

// Lines in character order (some hold lead bytes) whose double-byte characters
// fall at every place, across the end of a key too, after beginnings that share
// up to 16 bytes; with tails that make lines equal while their bytes differ. The
// lists reach the radix sort's passes and stay short enough for the exchange sort.
TEST(SortLines, CharacterOrderMatchesTheExchangeSortAcrossKeys) {
  static const std::string kStems[] = {"", "ab12_00", "ab12_000", "\xB0\xA1\xB0\xA1\xB0\xA1\xB0",
                                       "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1x"};
  static const std::string kTokens[] = {"a",        "0",        "_",        "\xFF",    "\x80",
                                        "\xB0\xA1", "\x81\xFF", "\xFE\x40", "\x81\x81"};
  static const std::string kTails[] = {"", "", "", "\x81", "\xFE", {"\0z", 2}};
  std::mt19937 random(20261217);
  std::uniform_int_distribution<std::size_t> stem(0, std::size(kStems) - 1);
  std::uniform_int_distribution<std::size_t> token(0, std::size(kTokens) - 1);
  std::uniform_int_distribution<std::size_t> tail(0, std::size(kTails) - 1);
  std::uniform_int_distribution<int> tokenCount(0, 4);
  for (const CodePage codePage : {CodePage::Chinese936, CodePage::Western1252}) {
    for (const std::size_t size : {17, 40, 600, 1500}) {
      std::vector<std::string> lines(size);
      for (std::string& line : lines) {
        line = kStems[stem(random)];
        for (int i = tokenCount(random); i > 0; --i) {
          line += kTokens[token(random)];
        }
        line += kTails[tail(random)];
      }
      std::vector<std::string> expected = lines;
      ExchangeSort(expected, codePage);
      SortLines(lines, codePage);
      ASSERT_EQ(lines, expected) << size << " lines, code page " << static_cast<int>(codePage);
    }
  }
}

// Lists in character order long enough to be split by their leading bytes. Most
// lines begin with a letter and end in no lone lead byte, so lines that compare
// equal are identical and sorting by characters gives their order; a few lines
// that sort before all of them ("!" with and without a trailing lone lead byte,
// "" and " ") are placed at random: the exchange sort puts those where it puts
// them in the list of those lines alone, as lines above a line never move it.
TEST(SortLines, CharacterOrderOnLongLists) {
  static const std::string kTokens[] = {"a",    "b",        "0",        "_",        "\xFF",
                                        "\x80", "\xB0\xA1", "\xB0\xA2", "\x81\x81", "\xFE\xFF"};
  static const std::string kLow[] = {"!", "!\x81", "!\xFE", "", " "};
  for (const std::size_t size : {20'000, 60'000}) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::uniform_int_distribution<std::size_t> token(0, std::size(kTokens) - 1);
    std::uniform_int_distribution<std::size_t> low(0, std::size(kLow) - 1);
    std::uniform_int_distribution<int> tokenCount(0, 12);
    std::uniform_int_distribution<int> lowChance(0, 999);
    std::vector<std::string> lines(size);
    std::vector<std::string> lowLines;
    std::vector<std::string> highLines;
    for (std::string& line : lines) {
      if (lowChance(random) == 0) {
        line = kLow[low(random)];
        lowLines.push_back(line);
        continue;
      }
      line = kTokens[token(random) % 2];
      for (int i = tokenCount(random); i > 0; --i) {
        line += kTokens[token(random)];
      }
      highLines.push_back(line);
    }
    ExchangeSort(lowLines, CodePage::Chinese936);
    std::stable_sort(highLines.begin(), highLines.end(),
                     [](const std::string& a, const std::string& b) {
                       return ReferenceCharacters(a, CodePage::Chinese936) <
                              ReferenceCharacters(b, CodePage::Chinese936);
                     });
    std::vector<std::string> expected = lowLines;
    expected.insert(expected.end(), highLines.begin(), highLines.end());
    SortLines(lines, CodePage::Chinese936);
    EXPECT_TRUE(lines == expected) << size << " lines";
  }
}

}  // namespace
}  // namespace devicesieve
