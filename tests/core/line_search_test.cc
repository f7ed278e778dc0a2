/*
 * Checks the line search from typed text to found line. ClassifyQuery decides whether the trimmed
 * text is a whole key, a single id, free text or nothing; LineMatches applies that kind's rule to
 * one line; FindMatchingLine walks the lines from a start in either direction and round the ends.
 * The last tests change how the lines lie in the buffer behind DeviceLines, because the search
 * result must depend on the lines and not on that layout.
 */
#include "core/line_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devicesieve {
namespace {

// A kText query as the find box makes it: its code page 936 bytes, and names.
LineQuery TextQuery(std::string_view text, UsbIdSet names = {}) {
  // Classification still decides the kind, so TextQuery("046d") is an id query, as four
  // hexadecimal digits are, and matches only a vid or pid. The text and names are filled in
  // afterwards.
  LineQuery query = ClassifyQuery(TrimQuery(text));
  query.text = std::string(TrimQuery(text));
  query.names = std::move(names);
  return query;
}

// Whatever separator was typed, or none, the key comes out in lower case with an underscore, the
// form a line has. A hyphen makes the input free text instead. Any four hexadecimal digits count
// as an id, even if they were meant as a word.
TEST(ClassifyQuery, TellsKeysFromTexts) {
  const struct {
    const char* name;
    std::string typed;
    LineQueryKind kind;
    std::string key;
  } kCases[] = {
      {"key with a colon", "046d:0825", LineQueryKind::kIdentityKey, "046d_0825"},
      {"key with an underscore, upper case", "046D_0825", LineQueryKind::kIdentityKey, "046d_0825"},
      {"key with a blank", "046d 0825", LineQueryKind::kIdentityKey, "046d_0825"},
      {"key joined", "046d0825", LineQueryKind::kIdentityKey, "046d_0825"},
      {"key with blanks around", "  046d:0825\t", LineQueryKind::kIdentityKey, "046d_0825"},
      {"four digits", "0825", LineQueryKind::kUsbId, "0825"},
      {"four letters that are hex digits", "C270", LineQueryKind::kUsbId, "c270"},
      {"other separator", "046d-0825", LineQueryKind::kText, ""},
      {"not hexadecimal", "046g:0825", LineQueryKind::kText, ""},
      {"three digits", "082", LineQueryKind::kText, ""},
      {"five digits", "08250", LineQueryKind::kText, ""},
      {"a name", "logitech", LineQueryKind::kText, ""},
      {"blanks only", " \t ", LineQueryKind::kEmpty, ""},
  };
  for (const auto& c : kCases) {
    // Trimming comes first, so a query of blanks reaches ClassifyQuery empty and gets kEmpty, and
    // blanks around a key do not spoil its length.
    const LineQuery query = ClassifyQuery(TrimQuery(c.typed));
    EXPECT_EQ(query.kind, c.kind) << c.name;
    EXPECT_EQ(query.key, c.key) << c.name;
  }
}

TEST(LineMatches, FollowsTheQueryRules) {
  const UsbIdSet logitech({0x046d}, {});
  // A product is one number with the vid in the upper 16 bits and the pid in the lower: 0x046d and
  // 0x0825 give 0x046d0825. The first list of a UsbIdSet holds bare vids, which match whatever the
  // pid is.
  const UsbIdSet webcam({}, {0x046d0825});
  // A key matches only at the start of a line, and an id only in the vid or pid place, so "0640"
  // does not find a width. Text matches anywhere, with ASCII letters in either case, but only from
  // the start of a character. A line also matches when its ids are in the query's names, even if
  // the typed text is nowhere on it.
  const struct {
    const char* name;
    LineQuery query;
    std::string line;
    bool matches;
  } kCases[] = {
      {"key in any case", ClassifyQuery("046D:0825"), "046d_0825_0000_0000_00_00_00_00", true},
      {"key on an upper-case line", ClassifyQuery("046d0825"), "046D_0825_0000_0000_00_00_00_00",
       true},
      {"key of another pid", ClassifyQuery("046d:0826"), "046d_0825_0000_0000_00_00_00_00", false},
      {"key further on the line", ClassifyQuery("0640:0480"), "ab12_cd34_0640_0480_01_00_02_00",
       false},
      {"key of a line with a hyphen", ClassifyQuery("046d:0825"), "046d-0825_0000_0000_00_00_00_00",
       false},
      {"key of a short line", ClassifyQuery("046d:0825"), "046d_082", false},
      {"digits as vid", ClassifyQuery("046D"), "046d_0825_0000_0000_00_00_00_00", true},
      {"digits as pid", ClassifyQuery("0825"), "046d_0825_0000_0000_00_00_00_00", true},
      {"digits as width are no id", ClassifyQuery("0640"), "ab12_cd34_0640_0480_01_00_02_00",
       false},
      {"text inside", TextQuery("_0640_"), "ab12_cd34_0640_0480_01_00_02_00", true},
      {"text in the other case", TextQuery("AB12_CD"), "ab12_Cd34_0640_0480_01_00_02_00", true},
      {"text absent", TextQuery("xyz"), "ab12_cd34_0640_0480_01_00_02_00", false},
      {"double-byte text", TextQuery("\xB2\xE2"), "\xB2\xE2\xCA\xD4_cd34", true},
      // 0xB2 0x41 is one character; its trail byte is not the letter A.
      {"trail byte is no letter", TextQuery("A"), "\xB2\x41_cd34", false},
      {"trail byte in the other case is no letter", TextQuery("a"), "\xB2\x41_cd34", false},
      {"letter after a double-byte character", TextQuery("a"),
       "\xB2\x41"
       "A",
       true},
      // The lead byte is not folded: 0x81 0x61 is another character than 0x81 0x41.
      {"double-byte characters exactly", TextQuery("\x81\x41"), "x\x81\x61", false},
      {"text that did not convert", ClassifyQuery("\xE2\x82\xAC"), "anything", false},
      {"vendor name", TextQuery("logi", logitech), "046D_0001_0000_0000_00_00_00_00", true},
      {"vendor name, other vendor", TextQuery("logi", logitech), "046e_0001", false},
      {"product name", TextQuery("webcam", webcam), "046d_0825_0000_0000_00_00_00_00", true},
      {"product name, other product", TextQuery("webcam", webcam),
       "046d_0826_0000_0000_00_00_00_00", false},
      {"empty query", ClassifyQuery(""), "046d_0825_0000_0000_00_00_00_00", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LineMatches(c.query, c.line), c.matches) << c.name;
  }
}

DeviceLines LinesOf(const std::vector<std::string>& texts) {
  DeviceLines lines;
  for (const std::string& text : texts)
    lines.Append(text);
  return lines;
}

const std::vector<std::string> kList = {
    "1111_0001_0000_0000_00_00_00_00",  // 0
    "046d_0825_0640_0480_01_00_00_00",  // 1
    "2222_0002_0000_0000_00_00_00_00",  // 2
    "046D_0826_0000_0000_00_00_00_00",  // 3
    "3333_0003_0000_0000_00_00_00_00",  // 4
};

TEST(FindMatchingLine, GoesOnAndRoundTheEnds) {
  const DeviceLines lines = LinesOf(kList);
  const struct {
    const char* name;
    LineQuery query;
    std::optional<std::size_t> from;
    SearchDirection direction;
    std::optional<std::size_t> found;
  } kCases[] = {
      {"next from none", TextQuery("046d"), std::nullopt, SearchDirection::kNext, 1},
      {"next after a match", TextQuery("046D"), 1, SearchDirection::kNext, 3},
      {"next wraps", TextQuery("046d"), 3, SearchDirection::kNext, 1},
      {"previous from none", TextQuery("046d"), std::nullopt, SearchDirection::kPrevious, 3},
      {"previous before a match", TextQuery("046d"), 3, SearchDirection::kPrevious, 1},
      {"previous wraps", TextQuery("046d"), 1, SearchDirection::kPrevious, 3},
      {"the only match is the start", ClassifyQuery("046d:0825"), 1, SearchDirection::kNext, 1},
      {"key next", ClassifyQuery("046d_0826"), 0, SearchDirection::kNext, 3},
      {"usb id previous", ClassifyQuery("0003"), 0, SearchDirection::kPrevious, 4},
      {"nothing matches", TextQuery("xyz"), 2, SearchDirection::kNext, std::nullopt},
      {"start outside the lines", TextQuery("046d"), 5, SearchDirection::kNext, std::nullopt},
      {"a name before the text", TextQuery("_0640_", UsbIdSet({0x1111}, {})), 2,
       SearchDirection::kNext, 0},
      {"text before a name", TextQuery("_0640_", UsbIdSet({0x3333}, {})), 0, SearchDirection::kNext,
       1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FindMatchingLine(lines, c.query, c.from, c.direction), c.found) << c.name;
  }
}

// The same searches, whether the lines lie in the buffer's order or not, and
// with bytes between them that belong to no line.
TEST(FindMatchingLine, FindsTheSameLinesInAnyBufferOrder) {
  DeviceLines replaced = LinesOf(kList);
  replaced.Replace(0, kList[0]);
  ASSERT_FALSE(replaced.InBufferOrder());

  std::string image;
  DeviceLines::SpanList spans;
  for (const std::string& text : kList) {
    // Each gap holds the query: found there, it must not count.
    image += "046d_0825xyz";
    // The offset must be taken after the gap and before the text is added, while image.size() is
    // where the line starts. With gaps of 12 bytes and lines of 31, the spans start at 12, 55, 98
    // and so on.
    spans.push_back(
        {static_cast<std::uint32_t>(image.size()), static_cast<std::uint32_t>(text.size())});
    image += text;
  }
  DeviceLines gapped = DeviceLines::FromImage(ByteBuffer(image.begin(), image.end()), spans);
  ASSERT_TRUE(gapped.InBufferOrder());

  const char* kQueries[] = {"046d", "xyz", "0825_06", "_00_00_00_00", "3333_"};
  for (const char* text : kQueries) {
    for (std::size_t from = 0; from < kList.size(); ++from) {
      for (const SearchDirection direction : {SearchDirection::kNext, SearchDirection::kPrevious}) {
        const LineQuery query = TextQuery(text);
        // The expected line comes from the same function on a freshly appended list, so this shows
        // that the layouts agree; the table in the test before shows that the answers are right.
        const auto expected = FindMatchingLine(LinesOf(kList), query, from, direction);
        EXPECT_EQ(FindMatchingLine(replaced, query, from, direction), expected) << text << from;
        EXPECT_EQ(FindMatchingLine(gapped, query, from, direction), expected) << text << from;
      }
    }
  }
}

// Follows the order flag through a chain of changes, each step building on the one before.
TEST(DeviceLinesOrder, FollowsTheChanges) {
  DeviceLines lines = LinesOf(kList);
  EXPECT_TRUE(lines.InBufferOrder());
  // Replacing the last line keeps the order, whereas replacing the first one ended it in the test
  // above.
  lines.Replace(kList.size() - 1, "last");
  EXPECT_TRUE(lines.InBufferOrder()) << "the last line replaced";
  lines.Remove(0);
  EXPECT_TRUE(lines.InBufferOrder()) << "a line removed";
  // One of the five lines is gone, so the new order names four, each once. Swapping the first two
  // puts the later bytes first.
  const std::uint32_t order[] = {1, 0, 2, 3};
  lines.Reorder(order);
  EXPECT_FALSE(lines.InBufferOrder()) << "reordered";
  // An empty list has nothing out of order, so clearing must also undo the effect of the
  // reordering.
  lines.Clear();
  EXPECT_TRUE(lines.InBufferOrder()) << "cleared";
}

}  // namespace
}  // namespace devicesieve
