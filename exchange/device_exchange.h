// Device lists as CSV and JSON, for spreadsheets and scripts: writing a list's
// normal records in either format, and reading either back as records, each
// row checked with the rules the device editor applies to a new device. The
// conversions between code page 936 and UTF-8 and the names of devices are
// handed in, so that this module makes no system call; reading and writing
// files and streams is left to the callers.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/device_lines.h"

namespace devicesieve {

enum class ExchangeFormat { kCsv, kJson };

// The encoding of a CSV text. JSON is always UTF-8.
enum class ExchangeEncoding { kUtf8, kCodePage936 };

enum class ByteOrderMark { kWithout, kWith };

// The columns of a CSV header and the keys of a JSON object, in this order.
inline constexpr std::string_view kExchangeFields[] = {"vid",    "pid", "width",  "height",
                                                       "assist", "sdk", "custom", "reserve"};
inline constexpr std::string_view kVendorField = "vendor";
inline constexpr std::string_view kProductField = "product";

// Conversions of record bytes (code page 936) from and to UTF-8, as the
// platform gives them: nothing when a text does not convert.
struct TextConversions {
  std::optional<std::string> (*utf8FromRecord)(std::string_view record);
  std::optional<std::string> (*recordFromUtf8)(std::string_view utf8);
  // Never fails: a character that code page 936 lacks becomes '?'.
  std::string (*recordFromUtf8Lossy)(std::string_view utf8);
};

// A device's vendor and product names in UTF-8, empty when unknown, for the ids
// as record bytes.
using NamesLookUp =
    std::function<std::pair<std::string, std::string>(std::string_view vid, std::string_view pid)>;

struct ExportOptions {
  ExchangeFormat format = ExchangeFormat::kCsv;
  ExchangeEncoding encoding = ExchangeEncoding::kUtf8;
  ByteOrderMark byteOrderMark = ByteOrderMark::kWithout;
  // With a look-up, each row ends in the vendor's and the product's names.
  NamesLookUp names;
};

enum class ExportOutcome {
  kWritten,
  // A line is not a normal record: its fields cannot be told apart.
  kNotNormalRecord,
  // A line's ids do not convert from code page 936 to UTF-8.
  kDoesNotConvert,
  // The writer refused the text.
  kWriteFailed,
};

struct ExportResult {
  ExportOutcome outcome = ExportOutcome::kWritten;
  // The failing line's index, counted from 0.
  std::size_t line = 0;
};

// Takes the next piece of the text; false when it could not be written.
using ExportWriter = std::function<bool(std::string_view text)>;

// CSV: a header, then a row for each record with numbers unpadded, CRLF line
// ends. JSON: one array of objects, numbers as numbers. Every line is checked
// before the first piece is written, so on a refusal nothing is written.
ExportResult ExportDevices(const DeviceLines& records, const ExportOptions& options,
                           const TextConversions& conversions, const ExportWriter& write);

enum class ImportProblemKind {
  // CSV
  kNotUtf8,
  kCsvSyntax,
  kNoHeader,
  kSemicolonSeparator,
  kUnknownColumn,
  kRepeatedColumn,
  kMissingColumn,
  kWrongFieldCount,
  // JSON
  kJsonSyntax,
  kJsonNotArrayOfObjects,
  kJsonUnknownKey,
  kJsonRepeatedKey,
  kJsonMissingKey,
  kJsonWrongType,
  // Both: a row against the device editor's rules.
  kIdDoesNotConvert,
  kIdHoldsZeroByte,
  kIdWrongLength,
  kNumberOutOfRange,
  kSameIdentityKey,
};

struct ImportProblem {
  ImportProblemKind kind = ImportProblemKind::kCsvSyntax;
  // The CSV row (the header is row 1) or the JSON object (the first is 1); 0
  // when the problem belongs to no row.
  std::size_t row = 0;
  // The column or key concerned, when there is one.
  std::string field;
  // What was found, as given (an id, a number's text), or the reader's own words.
  std::string found;
  // kSameIdentityKey: the earlier row with the key. kWrongFieldCount: the
  // header's count of fields. kIdWrongLength: the id's length in code page 936.
  std::size_t other = 0;
  ExchangeFormat format = ExchangeFormat::kCsv;
};

// A sentence naming the row, the column and what is wrong, with a hint where a
// spreadsheet is the likely cause (dropped leading zeros, another list
// separator, another encoding).
std::string DescribeImportProblem(const ImportProblem& problem);

struct ImportResult {
  // The first problem in row order; nothing when every row is a device.
  std::optional<ImportProblem> problem;
  // The normal records in row order, when there is no problem.
  DeviceLines records;
};

// A CSV text with a header naming the columns in any order; vendor and product
// are ignored. A UTF-8 text may start with a byte-order mark.
ImportResult ImportCsv(std::string_view text, ExchangeEncoding encoding,
                       const TextConversions& conversions);

// A JSON array of objects with the eight keys (vendor and product allowed and
// ignored), read as it streams in, so that no document is ever built.
ImportResult ImportJson(std::istream& in, const TextConversions& conversions);

}  // namespace devicesieve
