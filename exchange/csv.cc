/*
 * Splits CSV text into records in one forward scan, and quotes fields for writing. Read keeps its
 * place in at_ between calls and takes one field per round of its outer loop, until a line end,
 * the end of the text or a syntax failure. After a failure the fields may be half filled.
 */
#include "exchange/csv.h"

namespace devicesieve {
namespace {

// A quote stops the scan too, so that Read can report it instead of taking it as text.
constexpr bool EndsUnquotedField(char c) {
  return c == ',' || c == '\n' || c == '\r' || c == '"';
}

}  // namespace

std::string_view DescribeCsvOutcome(CsvOutcome outcome) {
  switch (outcome) {
    case CsvOutcome::kRecord:
    case CsvOutcome::kEnd:
      return "";
    case CsvOutcome::kUnclosedQuote:
      return "a quoted field is not closed";
    case CsvOutcome::kQuoteInsideField:
      return "a double quote stands inside a field that is not quoted";
    case CsvOutcome::kTextAfterQuote:
      return "a closing double quote is followed by more than a comma or a line end";
  }
  return "";
}

CsvOutcome CsvReader::Read(std::vector<std::string>& fields) {
  if (at_ >= text_.size()) {
    return CsvOutcome::kEnd;
  }
  ++record_;
  std::size_t count = 0;
  const std::size_t size = text_.size();
  while (true) {
    // Strings of an earlier record are reused; count says how many belong to this one, and the
    // resize at the end drops the others.
    if (fields.size() <= count) {
      fields.emplace_back();
    }
    std::string& field = fields[count++];
    field.clear();
    if (at_ < size && text_[at_] == '"') {
      ++at_;
      while (true) {
        const std::size_t quote = text_.find('"', at_);
        if (quote == std::string_view::npos) {
          return CsvOutcome::kUnclosedQuote;
        }
        field.append(text_.substr(at_, quote - at_));
        at_ = quote + 1;
        // A second quote right after the first stands for one quote in the field: "a""b" reads as
        // a"b.
        if (at_ < size && text_[at_] == '"') {
          field.push_back('"');
          ++at_;
          continue;
        }
        break;
      }
      if (at_ < size && text_[at_] != ',' && text_[at_] != '\n' && text_[at_] != '\r') {
        return CsvOutcome::kTextAfterQuote;
      }
    } else {
      const std::size_t start = at_;
      while (at_ < size && !EndsUnquotedField(text_[at_])) {
        ++at_;
      }
      if (at_ < size && text_[at_] == '"') {
        return CsvOutcome::kQuoteInsideField;
      }
      field.assign(text_.substr(start, at_ - start));
    }
    // A comma at the very end still starts another round, which adds an empty field before
    // stopping here: "a," gives two fields.
    if (at_ >= size) {
      break;
    }
    const char separator = text_[at_++];
    if (separator == ',') {
      continue;
    }
    if (separator == '\r' && at_ < size && text_[at_] == '\n') {
      ++at_;
    }
    break;
  }
  fields.resize(count);
  return CsvOutcome::kRecord;
}

void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (const char c : field) {
    if (c == '"') {
      out.push_back('"');
    }
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace devicesieve
