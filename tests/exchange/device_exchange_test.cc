// Writing device lists as CSV and JSON and reading them back, and the rows that
// reading refuses, each with its kind, row and field.
#include "exchange/device_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "text/program_text.h"

namespace devicesieve {
namespace {

using namespace std::string_literals;

// The same conversions serve export and import, so a round trip goes through both directions of
// code page 936.
constexpr TextConversions kConversions{Utf8FromCodePage936, CodePage936FromUtf8,
                                       CodePage936FromUtf8Lossy};

// A normal record is 31 bytes: two ids of four bytes, width and height of four digits, four
// numbers of two digits, and seven underscores between them.
const std::string kRecordA = "046d_0825_1280_0720_02_00_01_00";
// Mixed-case ids show whether letter case is kept, and the numbers sit at their limits: 0 and 9999
// for the sizes, 99 and 0 for the short ones.
const std::string kRecordB = "AB12_cd34_0000_9999_99_10_00_07";
// "啊" in code page 936 and in UTF-8.
const std::string kAhNarrow = "\xB0\xA1";
// Three bytes here against two in code page 936. Record fields are measured in the narrow form, so
// this character and "01" fill a four-byte vid, though they take five bytes in UTF-8.
const std::string kAhUtf8 = "\xE5\x95\x8A";
const std::string kRecordChinese = kAhNarrow + "01_0002_0640_0480_00_00_00_00";

// Builds the list one Append at a time, the counterpart of LinesText below, which hands over one
// finished text.
DeviceLines Lines(const std::vector<std::string>& records) {
  DeviceLines lines;
  for (const std::string& record : records) {
    lines.Append(record);
  }
  return lines;
}

// Copies the lines into plain strings, so they can be compared with an expected vector.
std::vector<std::string> Strings(const DeviceLines& lines) {
  return {lines.begin(), lines.end()};
}

struct Exported {
  ExportResult result;
  std::string text;
};

// The lines as a loaded file gives them: one text, each line followed by a line
// feed (DeviceLines::LinesText), which export reads at a stride where it can.
DeviceLines LinesText(const std::vector<std::string>& lines) {
  ByteBuffer text;
  DeviceLines::SpanList spans;
  for (const std::string& line : lines) {
    // The span is taken before the line is added, so the current size is the line's offset. Two
    // 31-byte records get offsets 0 and 32; the line feed between them belongs to neither length.
    spans.push_back({static_cast<std::uint32_t>(text.size()),
                     static_cast<std::uint32_t>(line.size())});
    text.insert(text.end(), line.begin(), line.end());
    text.push_back('\n');
  }
  return DeviceLines::FromLinesText(std::move(text), std::move(spans));
}

Exported ExportLines(const DeviceLines& lines, const ExportOptions& options) {
  Exported exported;
  // The exporter may hand over its output in several pieces, so they are joined here. The callback
  // accepts each one by returning true.
  exported.result = ExportDevices(lines, options, kConversions, [&](std::string_view text) {
    exported.text.append(text);
    return true;
  });
  return exported;
}

// The export of the lines, which must be the same from their text.
Exported Export(const std::vector<std::string>& records, ExportOptions options) {
  const Exported exported = ExportLines(Lines(records), options);
  // A record that itself holds a line break is left out of the comparison, because in a lines text
  // a line feed marks the end of a line. An empty list passes this condition and is compared too.
  if (std::none_of(records.begin(), records.end(), [](const std::string& record) {
        return record.find_first_of("\r\n") != std::string::npos;
      })) {
    const Exported fromText = ExportLines(LinesText(records), options);
    // Outcome, failing line and text must all agree, so every test that calls Export also covers
    // the other way of storing lines.
    EXPECT_EQ(fromText.result.outcome, exported.result.outcome);
    EXPECT_EQ(fromText.result.line, exported.result.line);
    EXPECT_EQ(fromText.text, exported.text);
  }
  return exported;
}

// Leaves the names callback unset, which keeps the vendor and product columns out of the output.
// Tests that want them assign options.names afterwards.
ExportOptions Options(ExchangeFormat format, ExchangeEncoding encoding = ExchangeEncoding::kUtf8,
                      ByteOrderMark mark = ByteOrderMark::kWithout) {
  ExportOptions options;
  options.format = format;
  options.encoding = encoding;
  options.byteOrderMark = mark;
  return options;
}

// ImportJson reads from a stream, unlike ImportCsv, which takes the text and an encoding.
ImportResult ImportJsonText(const std::string& text) {
  std::istringstream in(text);
  return ImportJson(in, kConversions);
}

TEST(ExportDevicesTest, WritesCsvWithUnpaddedNumbersAndCrlf) {
  const Exported exported =
      Export({kRecordA, kRecordB, kRecordChinese}, Options(ExchangeFormat::kCsv));
  EXPECT_EQ(exported.result.outcome, ExportOutcome::kWritten);
  // Numbers lose their padding, 0720 becoming 720 and 00 becoming 0, while ids are copied as text
  // and keep leading zeros and letter case.
  EXPECT_EQ(exported.text,
            "vid,pid,width,height,assist,sdk,custom,reserve\r\n"
            "046d,0825,1280,720,2,0,1,0\r\n"
            "AB12,cd34,0,9999,99,10,0,7\r\n" +
                kAhUtf8 + "01,0002,640,480,0,0,0,0\r\n");
}

TEST(ExportDevicesTest, WritesCsvInCodePage936AndWithAByteOrderMark) {
  EXPECT_EQ(
      Export({kRecordChinese}, Options(ExchangeFormat::kCsv, ExchangeEncoding::kCodePage936)).text,
      "vid,pid,width,height,assist,sdk,custom,reserve\r\n" + kAhNarrow +
          "01,0002,640,480,0,0,0,0\r\n");
  // The list is empty on purpose: the mark and the header are still written, with the mark first.
  EXPECT_TRUE(
      Export({}, Options(ExchangeFormat::kCsv, ExchangeEncoding::kUtf8, ByteOrderMark::kWith))
          .text.starts_with("\xEF\xBB\xBFvid,pid,"));
}

TEST(ExportDevicesTest, QuotesIdsAndNamesThatNeedIt) {
  ExportOptions options = Options(ExchangeFormat::kCsv);
  options.names = [](std::string_view, std::string_view) {
    return std::pair("Maker, Inc."s, "Cam \"HD\""s);
  };
  // The vid is a,bc and the pid is d"ef, four bytes each, so this is still a normal record. Its
  // parts are found by position and quoted only on output.
  const Exported exported = Export({"a,bc_d\"ef_0001_0002_03_04_05_06"}, options);
  EXPECT_EQ(exported.text,
            "vid,pid,width,height,assist,sdk,custom,reserve,vendor,product\r\n"
            "\"a,bc\",\"d\"\"ef\",1,2,3,4,5,6,\"Maker, Inc.\",\"Cam \"\"HD\"\"\"\r\n");
}

TEST(ExportDevicesTest, WritesJsonWithNumbersAsNumbers) {
  ExportOptions options = Options(ExchangeFormat::kJson);
  // Without records the brackets stay on one line, but the final line feed is still there.
  EXPECT_EQ(Export({}, options).text, "[]\n");
  EXPECT_EQ(Export({kRecordA, kRecordChinese}, options).text,
            "[\n"
            "  {\"vid\": \"046d\", \"pid\": \"0825\", \"width\": 1280, \"height\": 720, "
            "\"assist\": 2, \"sdk\": 0, \"custom\": 1, \"reserve\": 0},\n"
            "  {\"vid\": \"" +
                kAhUtf8 +
                "01\", \"pid\": \"0002\", \"width\": 640, \"height\": 480, \"assist\": 0, "
                "\"sdk\": 0, \"custom\": 0, \"reserve\": 0}\n"
                "]\n");
  // Covers the characters JSON has to escape, and a byte that is not UTF-8. In a name that byte
  // becomes U+FFFD and the export goes on, whereas an id that does not convert refuses the whole
  // export.
  options.names = [](std::string_view, std::string_view) {
    return std::pair("Tab\there \"q\"\\"s, "bad \xFF byte"s);
  };
  EXPECT_EQ(Export({kRecordA}, options).text,
            "[\n  {\"vid\": \"046d\", \"pid\": \"0825\", \"width\": 1280, \"height\": 720, "
            "\"assist\": 2, \"sdk\": 0, \"custom\": 1, \"reserve\": 0, \"vendor\": "
            "\"Tab\\u0009here \\\"q\\\"\\\\\", \"product\": \"bad \xEF\xBF\xBD byte\"}\n]\n");
}

TEST(ExportDevicesTest, RefusesBeforeWritingAnything) {
  const struct {
    const char* name;
    std::string record;
    ExportOptions options;
    ExportOutcome outcome;
  } kCases[] = {
      {"short line", "046d_0825", Options(ExchangeFormat::kCsv), ExportOutcome::kNotNormalRecord},
      {"empty line", "", Options(ExchangeFormat::kJson), ExportOutcome::kNotNormalRecord},
      {"letter in a number", "046d_0825_12x0_0720_02_00_01_00", Options(ExchangeFormat::kCsv),
       ExportOutcome::kNotNormalRecord},
      {"separator not an underscore", "046d_0825_1280-0720_02_00_01_00",
       Options(ExchangeFormat::kJson), ExportOutcome::kNotNormalRecord},
      {"lone lead byte to UTF-8", "abc\xB0_0825_1280_0720_02_00_01_00",
       Options(ExchangeFormat::kJson), ExportOutcome::kDoesNotConvert},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A good record comes first, so an exporter that wrote lines as it checked them would already
    // have put out text before meeting the bad one.
    const Exported exported = Export({kRecordA, c.record}, c.options);
    EXPECT_EQ(exported.result.outcome, c.outcome);
    EXPECT_EQ(exported.result.line, 1u);
    EXPECT_EQ(exported.text, "");
  }
  // Code page 936 CSV takes the bytes as they are.
  EXPECT_EQ(Export({"abc\xB0_0825_1280_0720_02_00_01_00"},
                   Options(ExchangeFormat::kCsv, ExchangeEncoding::kCodePage936))
                .result.outcome,
            ExportOutcome::kWritten);
}

TEST(ExportDevicesTest, ReadsALinesTextAtItsStrideOnlyWhereTheLinesLieThere) {
  // 96 bytes for three lines, as three records and their line feeds would take,
  // but the first 31 bytes read as a record with a line feed in its vid.
  const std::vector<std::string> shifted = {"ab", "d_CD34_0640_0480_01_00_02_00",
                                            std::string(63, '0')};
  // The first line and its line feed take 3 bytes, and 3 + 28 makes 31, the length of a record.
  // With its own line feed the second line ends at byte 32, and 63 zeros plus a line feed fill the
  // other 64.
  ASSERT_EQ(shifted[1].size(), 28u);
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::size_t line;
  } kCases[] = {
      {"a line feed among the ids", shifted, 0},
      {"a line one byte short, the next one long",
       {kRecordA, kRecordB.substr(1), kRecordB + "0", kRecordA},
       1},
      {"records, then a line that is none", {kRecordA, kRecordB, std::string(31, '_')}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const ExchangeFormat format : {ExchangeFormat::kCsv, ExchangeFormat::kJson}) {
      // Goes straight to ExportLines, since only the single-text form matters here.
      const Exported exported = ExportLines(LinesText(c.lines), Options(format));
      EXPECT_EQ(exported.result.outcome, ExportOutcome::kNotNormalRecord);
      EXPECT_EQ(exported.result.line, c.line);
      EXPECT_EQ(exported.text, "");
    }
  }
}

TEST(ExchangeRoundTripTest, EveryFormatGivesBackTheRecords) {
  const std::vector<std::string> records = {kRecordA, kRecordB, kRecordChinese,
                                            "a,bc_d\"ef_0001_0002_03_04_05_06"};
  ExportOptions named = Options(ExchangeFormat::kCsv);
  // The vendor holds a comma, so a name that was not quoted would add a field to its row. Import
  // drops the names, and the records must come back unchanged.
  named.names = [](std::string_view, std::string_view) { return std::pair("V,x"s, "P"s); };
  ExportOptions namedJson = Options(ExchangeFormat::kJson);
  namedJson.names = named.names;
  const struct {
    const char* name;
    ExportOptions options;
  } kCases[] = {
      {"CSV", Options(ExchangeFormat::kCsv)},
      {"CSV with names", named},
      {"CSV with a byte-order mark",
       Options(ExchangeFormat::kCsv, ExchangeEncoding::kUtf8, ByteOrderMark::kWith)},
      {"CSV in code page 936", Options(ExchangeFormat::kCsv, ExchangeEncoding::kCodePage936)},
      {"JSON", Options(ExchangeFormat::kJson)},
      {"JSON with names", namedJson},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Exported exported = Export(records, c.options);
    ASSERT_EQ(exported.result.outcome, ExportOutcome::kWritten);
    // CSV has to be read with the encoding it was written in, while JSON takes none. The
    // byte-order mark is not announced to the importer, which must skip it by itself.
    const ImportResult imported = c.options.format == ExchangeFormat::kCsv
                                      ? ImportCsv(exported.text, c.options.encoding, kConversions)
                                      : ImportJsonText(exported.text);
    ASSERT_FALSE(imported.problem) << static_cast<int>(imported.problem->kind);
    EXPECT_EQ(Strings(imported.records), records);
  }
}

TEST(ImportCsvTest, ReadsWhatSpreadsheetProgramsWrite) {
  const struct {
    const char* name;
    std::string text;
    ExchangeEncoding encoding;
    // Padded and unpadded numbers give the same record: both 0720 and 720 end up as 0720. Columns
    // are found by their header name in any letter case, not by position.
    std::vector<std::string> records;
  } kCases[] = {
      {"header only",
       "vid,pid,width,height,assist,sdk,custom,reserve\r\n",
       ExchangeEncoding::kUtf8,
       {}},
      {"LF line ends, no final line end",
       "vid,pid,width,height,assist,sdk,custom,reserve\n046d,0825,1280,720,2,0,1,0",
       ExchangeEncoding::kUtf8,
       {kRecordA}},
      {"byte-order mark",
       "\xEF\xBB\xBFvid,pid,width,height,assist,sdk,custom,reserve\r\n"
       "046d,0825,1280,720,2,0,1,0\r\n",
       ExchangeEncoding::kUtf8,
       {kRecordA}},
      {"columns in another order, names ignored, header in capitals",
       "Product,RESERVE,custom,sdk,assist,height,width,pid,vid,vendor\r\n"
       "\"Cam, HD\",0,1,0,2,720,1280,0825,046d,Maker\r\n",
       ExchangeEncoding::kUtf8,
       {kRecordA}},
      {"quoted fields and padded numbers",
       "vid,pid,width,height,assist,sdk,custom,reserve\r\n\"046d\",\"0825\",1280,0720,02,00,1,"
       "0\r\n",
       ExchangeEncoding::kUtf8,
       {kRecordA}},
      {"blank lines skipped",
       "vid,pid,width,height,assist,sdk,custom,reserve\r\n\r\n046d,0825,1280,720,2,0,1,0\r\n\r\n",
       ExchangeEncoding::kUtf8,
       {kRecordA}},
      {"UTF-8 id",
       "vid,pid,width,height,assist,sdk,custom,reserve\r\n" + kAhUtf8 +
           "01,0002,640,480,0,0,0,0\r\n",
       ExchangeEncoding::kUtf8,
       {kRecordChinese}},
      {"code page 936 id",
       "vid,pid,width,height,assist,sdk,custom,reserve\r\n" + kAhNarrow +
           "01,0002,640,480,0,0,0,0\r\n",
       ExchangeEncoding::kCodePage936,
       {kRecordChinese}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ImportResult result = ImportCsv(c.text, c.encoding, kConversions);
    ASSERT_FALSE(result.problem) << static_cast<int>(result.problem->kind);
    EXPECT_EQ(Strings(result.records), c.records);
  }
}

// A plain pointer, so the cases append literals with the s suffix; two character pointers cannot
// be added.
constexpr const char* kHeader = "vid,pid,width,height,assist,sdk,custom,reserve\r\n";

TEST(ImportCsvTest, NamesTheFirstProblemWithItsRowAndColumn) {
  // The earliest row decides when a text has several problems. With a duplicate in row 3 and a bad
  // id in row 4 the duplicate is named; with the two swapped, the bad id is. Identity keys
  // therefore have to be judged in row order together with the other checks.
  const struct {
    const char* name;
    std::string text;
    // Id length is measured after conversion to code page 936. Three Chinese characters make 6
    // bytes and are refused, and a character the code page lacks has a kind of its own.
    ImportProblemKind kind;
    // The header is row 1 and the first device row 2. Only the empty input, which has no header to
    // point at, gives 0.
    std::size_t row;
    // Named in lower case even when the header says VID, and empty where no single column is to
    // blame, as with a wrong field count.
    std::string field;
    // The offending text as it stood in the input, spaces included, as in " 720". For a wrong
    // field count it is the number of fields found, and for a CSV syntax error a description.
    std::string found;
  } kCases[] = {
      {"empty input", "", ImportProblemKind::kNoHeader, 0, "", ""},
      {"semicolon separator", "vid;pid;width;height;assist;sdk;custom;reserve\r\n",
       ImportProblemKind::kSemicolonSeparator, 1, "",
       "vid;pid;width;height;assist;sdk;custom;reserve"},
      {"unknown column", "vid,pid,width,height,assist,sdk,custom,reserve,colour\r\n",
       ImportProblemKind::kUnknownColumn, 1, "", "colour"},
      {"column twice", "vid,pid,width,height,assist,sdk,custom,reserve,VID\r\n",
       ImportProblemKind::kRepeatedColumn, 1, "vid", ""},
      {"column missing", "vid,pid,width,height,assist,sdk,custom\r\n",
       ImportProblemKind::kMissingColumn, 1, "reserve", ""},
      {"header not UTF-8", "vid,pid,width,height,assist,sdk,custom,reserve,\xB0\xA1\r\n",
       ImportProblemKind::kNotUtf8, 1, "", ""},
      {"row not UTF-8",
       kHeader + "\xB0\xA1"
                 "01,0002,640,480,0,0,0,0\r\n"s,
       ImportProblemKind::kNotUtf8, 2, "vid", ""},
      {"too few fields", kHeader + "046d,0825,1280,720,2,0,1\r\n"s,
       ImportProblemKind::kWrongFieldCount, 2, "", "7"},
      {"unclosed quote", kHeader + "046d,0825,1280,720,2,0,1,0\r\n\"abcd,0825\r\n"s,
       ImportProblemKind::kCsvSyntax, 3, "", "a quoted field is not closed"},
      {"leading zeros dropped", kHeader + "46d,825,1280,720,2,0,1,0\r\n"s,
       ImportProblemKind::kIdWrongLength, 2, "vid", "46d"},
      {"pid too long", kHeader + "046d,08251,1280,720,2,0,1,0\r\n"s,
       ImportProblemKind::kIdWrongLength, 2, "pid", "08251"},
      {"two characters are 4 bytes, three are 6", kHeader + "046d,啊啊啊,1,1,1,1,1,1\r\n"s,
       ImportProblemKind::kIdWrongLength, 2, "pid", "啊啊啊"},
      {"character code page 936 lacks", kHeader + "046d,0\xF0\x9F\x98\x80,1,1,1,1,1,1\r\n"s,
       ImportProblemKind::kIdDoesNotConvert, 2, "pid", "0\xF0\x9F\x98\x80"},
      {"width too large", kHeader + "046d,0825,10000,720,2,0,1,0\r\n"s,
       ImportProblemKind::kNumberOutOfRange, 2, "width", "10000"},
      {"assist too large", kHeader + "046d,0825,1280,720,100,0,1,0\r\n"s,
       ImportProblemKind::kNumberOutOfRange, 2, "assist", "100"},
      {"negative", kHeader + "046d,0825,1280,-1,2,0,1,0\r\n"s, ImportProblemKind::kNumberOutOfRange,
       2, "height", "-1"},
      {"empty number", kHeader + "046d,0825,1280,720,,0,1,0\r\n"s,
       ImportProblemKind::kNumberOutOfRange, 2, "assist", ""},
      {"spaces around a number", kHeader + "046d,0825,1280, 720,2,0,1,0\r\n"s,
       ImportProblemKind::kNumberOutOfRange, 2, "height", " 720"},
      {"decimal point", kHeader + "046d,0825,1280.0,720,2,0,1,0\r\n"s,
       ImportProblemKind::kNumberOutOfRange, 2, "width", "1280.0"},
      {"same identity key in other case",
       kHeader + "046d,0825,1,1,1,1,1,1\r\nabcd,0000,1,1,1,1,1,1\r\n046D,0825,2,2,2,2,2,2\r\n"s,
       ImportProblemKind::kSameIdentityKey, 4, "", ""},
      {"duplicate before a later bad row comes first",
       kHeader + "046d,0825,1,1,1,1,1,1\r\n046d,0825,1,1,1,1,1,1\r\n46d,1,1,1,1,1,1,1\r\n"s,
       ImportProblemKind::kSameIdentityKey, 3, "", ""},
      {"bad row before a later duplicate comes first",
       kHeader + "046d,0825,1,1,1,1,1,1\r\n46d,1,1,1,1,1,1,1\r\n046d,0825,1,1,1,1,1,1\r\n"s,
       ImportProblemKind::kIdWrongLength, 3, "vid", "46d"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ImportResult result = ImportCsv(c.text, ExchangeEncoding::kUtf8, kConversions);
    ASSERT_TRUE(result.problem);
    EXPECT_EQ(result.problem->kind, c.kind);
    EXPECT_EQ(result.problem->row, c.row);
    EXPECT_EQ(result.problem->field, c.field);
    EXPECT_EQ(result.problem->found, c.found);
    // Import gives everything or nothing: good rows read before the problem are not returned
    // either.
    EXPECT_TRUE(result.records.empty());
  }
}

TEST(ImportCsvTest, NamesTheRowsOfARepeatedIdentityKey) {
  const ImportResult result = ImportCsv(
      kHeader + "046d,0825,1,1,1,1,1,1\r\nabcd,0000,1,1,1,1,1,1\r\n046D,0825,2,2,2,2,2,2\r\n"s,
      ExchangeEncoding::kUtf8, kConversions);
  ASSERT_TRUE(result.problem);
  EXPECT_EQ(result.problem->row, 4u);
  // The row where the key first appeared. 046d in row 2 and 046D in row 4 are the same key
  // although their numbers differ, and the row between them has no part in it.
  EXPECT_EQ(result.problem->other, 2u);
}

// The JSON form of kRecordA, a complete object that the cases put between array brackets.
constexpr const char* kJsonA =
    R"({"vid": "046d", "pid": "0825", "width": 1280, "height": 720, "assist": 2, "sdk": 0, "custom": 1, "reserve": 0})";

TEST(ImportJsonTest, ReadsArraysOfObjectsInAnyKeyOrder) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> records;
  } kCases[] = {
      {"empty array", " [ ] ", {}},
      {"one object", "["s + kJsonA + "]", {kRecordA}},
      {"keys in another order, names and null",
       R"([{"reserve": 0, "custom": 1, "sdk": 0, "assist": 2, "height": 720, "width": 1280,
            "pid": "0825", "vid": "046d", "vendor": "Maker", "product": null}])",
       {kRecordA}},
      {"escaped id",
       R"([{"vid": "\u554a01", "pid": "0002", "width": 640, "height": 480,
                          "assist": 0, "sdk": 0, "custom": 0, "reserve": 0}])",
       {kRecordChinese}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ImportResult result = ImportJsonText(c.text);
    ASSERT_FALSE(result.problem) << result.problem->found;
    EXPECT_EQ(Strings(result.records), c.records);
  }
}

TEST(ImportJsonTest, RefusesWhatExportNeverWrites) {
  // Left without its closing brace, so a case can add another key before closing the object or
  // simply close it.
  const std::string second =
      R"({"vid": "abcd", "pid": "0000", "width": 1, "height": 1, "assist": 1, "sdk": 1, "custom": 1, "reserve": 1)";
  const struct {
    const char* name;
    std::string text;
    // Several objects here lack most keys yet expect a number, type or id problem, so values have
    // to be judged before missing keys are reported. The value 1e3 is refused for its spelling,
    // although 1000 would be in range.
    ImportProblemKind kind;
    // Objects count from 1, with no header row ahead of them as in CSV. Syntax errors and a text
    // that is not an array give 0.
    std::size_t row;
    std::string field;
    // Numbers are quoted as written, even one too long for any integer type, and strings or
    // objects of the wrong type are described in words. The zero byte case needs the s suffix, as
    // a plain literal would end at "ab".
    std::string found;
  } kCases[] = {
      {"empty input", "", ImportProblemKind::kJsonSyntax, 0, "", ""},
      {"trailing comma", "["s + kJsonA + ",]", ImportProblemKind::kJsonSyntax, 0, "", ""},
      {"text after the array", "["s + kJsonA + "] x", ImportProblemKind::kJsonSyntax, 0, "", ""},
      {"an object, not an array", kJsonA, ImportProblemKind::kJsonNotArrayOfObjects, 0, "", ""},
      {"a number in the array", "["s + kJsonA + ", 5]", ImportProblemKind::kJsonNotArrayOfObjects,
       2, "", ""},
      {"unknown key", "[" + second + ", \"colour\": 1}]", ImportProblemKind::kJsonUnknownKey, 1, "",
       "colour"},
      {"repeated key", "[" + second + ", \"width\": 2}]", ImportProblemKind::kJsonRepeatedKey, 1,
       "width", ""},
      {"missing key", R"([{"vid": "abcd", "pid": "0000", "width": 1, "height": 1, "assist": 1,
                           "sdk": 1, "custom": 1}])",
       ImportProblemKind::kJsonMissingKey, 1, "reserve", ""},
      {"exponent", R"([{"vid": "abcd", "pid": "0000", "width": 1e3}])",
       ImportProblemKind::kNumberOutOfRange, 1, "width", "1e3"},
      {"decimal point", R"([{"vid": "abcd", "pid": "0000", "width": 1.0}])",
       ImportProblemKind::kNumberOutOfRange, 1, "width", "1.0"},
      {"out of range", R"([{"vid": "abcd", "pid": "0000", "sdk": 100}])",
       ImportProblemKind::kNumberOutOfRange, 1, "sdk", "100"},
      {"negative", R"([{"vid": "abcd", "pid": "0000", "sdk": -1}])",
       ImportProblemKind::kNumberOutOfRange, 1, "sdk", "-1"},
      {"huge", R"([{"vid": "abcd", "pid": "0000", "sdk": 123456789012345678901234567890}])",
       ImportProblemKind::kNumberOutOfRange, 1, "sdk", "123456789012345678901234567890"},
      {"number as string", R"([{"vid": "abcd", "pid": "0000", "sdk": "1"}])",
       ImportProblemKind::kJsonWrongType, 1, "sdk", "a string"},
      {"id as number", R"([{"vid": 1133}])", ImportProblemKind::kJsonWrongType, 1, "vid", "1133"},
      {"nested object", R"([{"vid": {}}])", ImportProblemKind::kJsonWrongType, 1, "vid",
       "an object"},
      {"short id", R"([{"vid": "46d"}])", ImportProblemKind::kIdWrongLength, 1, "vid", "46d"},
      {"zero byte in id", R"([{"vid": "ab\u0000d"}])", ImportProblemKind::kIdHoldsZeroByte, 1,
       "vid", "ab\0d"s},
      {"same identity key", "[" + second + "}, " + kJsonA + ", " + second + "}]",
       ImportProblemKind::kSameIdentityKey, 3, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ImportResult result = ImportJsonText(c.text);
    ASSERT_TRUE(result.problem);
    EXPECT_EQ(result.problem->kind, c.kind) << result.problem->found;
    EXPECT_EQ(result.problem->row, c.row);
    EXPECT_EQ(result.problem->field, c.field);
    // The wording of a syntax message is not fixed by these tests; it only must not be empty.
    if (c.kind != ImportProblemKind::kJsonSyntax) {
      EXPECT_EQ(result.problem->found, c.found);
    } else {
      EXPECT_NE(result.problem->found, "");
    }
    EXPECT_TRUE(result.records.empty());
  }
}

}  // namespace
}  // namespace devicesieve
