// CSV as RFC 4180 defines it: reading a text record by record into its fields,
// and writing a field so that it reads back the same. Fields are bytes here;
// their encoding and what the columns mean are left to the callers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace devicesieve {

enum class CsvOutcome {
  kRecord,
  kEnd,
  // A quoted field that the text ends inside.
  kUnclosedQuote,
  // A double quote inside a field that does not start with one.
  kQuoteInsideField,
  // Something other than a comma or a line end after a closing quote.
  kTextAfterQuote,
};

// What a reading failure means, for a message: "a quoted field is not closed".
std::string_view DescribeCsvOutcome(CsvOutcome outcome);

// Reads records separated by CRLF; a lone LF or CR ends one too, since many
// programs write them. A line break at the end of the text starts no further
// record; an empty line is a record of one empty field. Quoted fields may hold
// commas, line breaks and doubled quotes.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // The next record's fields into fields, whose strings are reused; kEnd after
  // the last record. After a failure the reader stays at it.
  CsvOutcome Next(std::vector<std::string>& fields) {
    if (last_ != CsvOutcome::kRecord) {
      return last_;
    }
    last_ = Read(fields);
    return last_;
  }

  // The number of the record last read or failed in, counted from 1.
  std::size_t RecordNumber() const { return record_; }

 private:
  CsvOutcome Read(std::vector<std::string>& fields);

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t record_ = 0;
  // Every call after the end or a failure gives it again.
  CsvOutcome last_ = CsvOutcome::kRecord;
};

// Appends the field, in double quotes (those inside doubled) when it holds a
// comma, a double quote, a carriage return or a line feed, else as it is.
void AppendCsvField(std::string& out, std::string_view field);

}  // namespace devicesieve
