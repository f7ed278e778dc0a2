// The CSV reader against the cases of RFC 4180 and the line ends other programs
// write, and the field writer through the reader.
#include "exchange/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devicesieve {
namespace {

using Records = std::vector<std::vector<std::string>>;

// What one pass over a text gave: the records before the reader stopped, why it stopped, and the
// record number it then reported.
struct ReadResult {
  Records records;
  CsvOutcome outcome = CsvOutcome::kEnd;
  std::size_t failedRecord = 0;
};

// Reads until Next returns something other than a record. Records read before a failure stay in
// the result.
ReadResult ReadAll(std::string_view text) {
  ReadResult result;
  CsvReader reader(text);
  std::vector<std::string> fields;
  // The assignment inside the condition keeps the outcome that ended the loop, which the callers
  // compare.
  while ((result.outcome = reader.Next(fields)) == CsvOutcome::kRecord) {
    result.records.push_back(fields);
  }
  // Taken after a normal end as well, where it names no failure; only the test of invalid texts
  // compares it with an expected number.
  result.failedRecord = reader.RecordNumber();
  // Asking once more must repeat the same outcome and, by the next check, leave the record number
  // alone. This holds for the end and for failures.
  EXPECT_EQ(reader.Next(fields), result.outcome) << "a reader moved on after the end or a failure";
  EXPECT_EQ(reader.RecordNumber(), result.failedRecord);
  return result;
}

TEST(CsvReaderTest, ReadsValidTexts) {
  const struct {
    const char* name;
    std::string text;
    // A line break closes a record and does not open another, so "a,b\r\nc,d" gives two records
    // with or without a final break. A comma does open a field: "a," gives "a" and an empty one.
    Records expected;
  } kCases[] = {
      {"empty text", "", {}},
      {"CRLF line ends", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"no line break after the last record", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"LF line ends", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"CR line ends", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
      {"empty fields", ",a,,\r\n", {{"", "a", "", ""}}},
      {"empty line is one empty field", "a\r\n\r\nb\r\n", {{"a"}, {""}, {"b"}}},
      {"quoted fields", "\"a\",\"b c\"\r\n", {{"a", "b c"}}},
      {"quoted comma", "\"a,b\",c\r\n", {{"a,b", "c"}}},
      {"quoted line breaks", "\"a\r\nb\nc\",d\r\n", {{"a\r\nb\nc", "d"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",x\r\n", {{"say \"hi\"", "x"}}},
      {"quoted empty field", "\"\",\"\"\r\n", {{"", ""}}},
      {"spaces are part of a field", " a , b \r\n", {{" a ", " b "}}},
      {"quoted field last in the text", "a,\"b\"", {{"a", "b"}}},
      {"comma at the very end", "a,", {{"a", ""}}},
      {"bytes above 0x7f pass through",
       "\xB0\xA1,\xE5\x95\x8A\r\n",
       {{"\xB0\xA1", "\xE5\x95\x8A"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadResult result = ReadAll(c.text);
    EXPECT_EQ(result.outcome, CsvOutcome::kEnd);
    EXPECT_EQ(result.records, c.expected);
  }
}

TEST(CsvReaderTest, RefusesInvalidTextsNamingTheRecord) {
  const struct {
    const char* name;
    std::string text;
    CsvOutcome outcome;
    // Counted from 1. In the third case x and y are records 1 and 2, so the bad quote is in record
    // 3.
    std::size_t record;
  } kCases[] = {
      {"unclosed quote", "a,b\r\n\"c,d\r\n", CsvOutcome::kUnclosedQuote, 2},
      {"quote inside an unquoted field", "a,b\"c\r\n", CsvOutcome::kQuoteInsideField, 1},
      {"text after the closing quote", "x\r\ny\r\n\"a\"b,c\r\n", CsvOutcome::kTextAfterQuote, 3},
      {"space after the closing quote", "\"a\" ,b\r\n", CsvOutcome::kTextAfterQuote, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadResult result = ReadAll(c.text);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.failedRecord, c.record);
    EXPECT_NE(DescribeCsvOutcome(c.outcome), "");
  }
}

TEST(CsvFieldTest, QuotesOnlyWhatNeedsItAndReadsBackTheSame) {
  const struct {
    std::string field;
    // Commas, quotes and either line break character call for quotes, and inner quotes are
    // doubled. Spaces and the empty field are written bare.
    std::string written;
  } kCases[] = {
      {"abcd", "abcd"},
      {"", ""},
      {"a b", "a b"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    std::string out;
    AppendCsvField(out, c.field);
    EXPECT_EQ(out, c.written);
    // A second field and a line end make the output a whole record. An empty field then gives
    // ",x", read back as an empty field and "x", and a missing closing quote would swallow the x.
    out.append(",x\r\n");
    const ReadResult result = ReadAll(out);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0], (std::vector<std::string>{c.field, "x"}));
  }
}

}  // namespace
}  // namespace devicesieve
