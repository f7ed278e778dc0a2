/*
 * Carries a device list to CSV or JSON on standard output and back from standard input. Export
 * loads the list and gives ExportDevices the records, the conversions and a callback that writes
 * each piece, then turns the outcome into an exit status and, on failure, a message. Import parses
 * the input completely before SaveDeviceList is called, so a refused input never reaches the save.
 * Between the two stand the helpers that word an ImportProblem as one sentence, speaking of rows
 * and columns for CSV and of objects and keys for JSON.
 */
#include "cli/exchange_commands.h"

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "names/usb_ids_file.h"
#include "text/program_text.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

// Filled by position, so the order has to follow TextConversions; export and both import parsers
// use this one table.
constexpr TextConversions kConversions{Utf8FromCodePage936, CodePage936FromUtf8,
                                       CodePage936FromUtf8Lossy};

// Only prints: the caller still has to return the failing status itself.
void Fail(const Terminal& terminal, std::string_view message) {
  terminal.err << "dsv: " << message << '\n' << std::flush;
}

// Quotes inside the text are not escaped, as the result is meant for reading and not for parsing.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

// What a row held, for the terminal: code page 936 input is shown in UTF-8.
std::string Shown(std::string_view found, ExchangeEncoding encoding) {
  // The lossy conversion gives a plain string with no failure to handle, so a text refused for its
  // bytes can still be shown.
  if (encoding == ExchangeEncoding::kCodePage936) {
    return Utf8FromCodePage936Lossy(found);
  }
  return std::string(found);
}

std::string FieldList() {
  std::string list;
  for (const std::string_view field : kExchangeFields) {
    // The list is empty only before the first field, so commas fall between names and none leads.
    list.append(list.empty() ? "" : ",").append(field);
  }
  return list;
}

std::string RowName(const ImportProblem& problem) {
  return (problem.format == ExchangeFormat::kCsv ? "row " : "object ") +
         std::to_string(problem.row);
}

// "row 3, column vid" or "object 3, key vid".
std::string Where(const ImportProblem& problem) {
  if (problem.field.empty()) {
    return RowName(problem);
  }
  return RowName(problem) + (problem.format == ExchangeFormat::kCsv ? ", column " : ", key ") +
         problem.field;
}

// Any field other than "vid" comes out as PID, so call this only for problems about one of the two
// ids.
std::string IdName(const ImportProblem& problem) {
  return problem.field == "vid" ? "VID" : "PID";
}

// What problem.other means depends on the kind: the header's field count, an id's length in bytes,
// or the row that has the same key. The sentence is left open at its end because ImportCommand
// appends "; nothing was written".
std::string Describe(const ImportProblem& problem, ExchangeEncoding encoding) {
  const std::string found = Shown(problem.found, encoding);
  switch (problem.kind) {
    case ImportProblemKind::kNotUtf8:
      return Where(problem) +
             ": the text is not UTF-8; for a file saved in code page 936 (GBK), as Chinese "
             "spreadsheet programs save CSV, use --encoding cp936";
    case ImportProblemKind::kCsvSyntax:
      return RowName(problem) + ": " + found;
    case ImportProblemKind::kNoHeader:
      return "the input is empty; CSV starts with a header such as " + FieldList();
    case ImportProblemKind::kSemicolonSeparator:
      return "row 1: the columns are separated by ';', not ','; the spreadsheet program wrote "
             "its list separator (a regional setting): save the CSV with commas, or set the list "
             "separator to a comma";
    case ImportProblemKind::kUnknownColumn:
      return "row 1: unknown column " + Quoted(found) + "; the header names the columns " +
             FieldList() + " in any order (vendor and product are ignored)";
    case ImportProblemKind::kRepeatedColumn:
      return "row 1: the column " + problem.field + " is named twice";
    case ImportProblemKind::kMissingColumn:
      return "row 1: the header has no column " + problem.field + "; it needs " + FieldList();
    // Here found carries the row's own number of fields as text and other the header's.
    case ImportProblemKind::kWrongFieldCount:
      return RowName(problem) + " has " + problem.found + " fields; the header has " +
             std::to_string(problem.other);
    case ImportProblemKind::kJsonSyntax:
      return "JSON: " + found;
    case ImportProblemKind::kJsonNotArrayOfObjects:
      // Row 0 stands for the input as a whole; any other number names the item at fault.
      if (problem.row == 0) {
        return "JSON: the input must be one array of objects";
      }
      return "JSON: item " + std::to_string(problem.row) + " of the array is not an object";
    case ImportProblemKind::kJsonUnknownKey:
      return RowName(problem) + ": unknown key " + Quoted(found) + "; the keys are " + FieldList() +
             " (vendor and product are ignored)";
    case ImportProblemKind::kJsonRepeatedKey:
      return RowName(problem) + ": the key " + problem.field + " is given twice";
    case ImportProblemKind::kJsonMissingKey:
      return RowName(problem) + ": the key " + problem.field + " is missing";
    case ImportProblemKind::kJsonWrongType:
      // The field decides which type was expected: ids are strings, names are strings or null, and
      // whatever is left is a number.
      if (problem.field == "vid" || problem.field == "pid") {
        return Where(problem) + ": the " + IdName(problem) +
               " must be a string such as \"046d\", not " + found;
      }
      if (problem.field == "vendor" || problem.field == "product") {
        return Where(problem) + ": a name must be a string or null, not " + found;
      }
      return Where(problem) + ": must be a whole number, not " + found;
    case ImportProblemKind::kIdDoesNotConvert:
      return Where(problem) + ": the " + IdName(problem) + " " + Quoted(found) +
             " does not convert from UTF-8 to code page 936";
    case ImportProblemKind::kIdHoldsZeroByte:
      return Where(problem) + ": the " + IdName(problem) + " holds a zero byte";
    case ImportProblemKind::kIdWrongLength: {
      std::string message = Where(problem) + ": the " + IdName(problem) +
                            " must be exactly 4 bytes in code page 936; " + Quoted(found) + " is " +
                            std::to_string(problem.other);
      // An id 0012 that a spreadsheet took for a number arrives as 12, which is 2 bytes, so the
      // hint is added; an id of 5 bytes, or one from JSON, gets the plain message.
      if (problem.format == ExchangeFormat::kCsv && problem.other < 4) {
        message +=
            "; a spreadsheet program may have dropped its leading zeros: format the vid and pid "
            "columns as text";
      }
      return message;
    }
    // Width and height go up to 9999, the other numbers to 99. A CSV value is quoted so that an
    // empty cell still shows, as "".
    case ImportProblemKind::kNumberOutOfRange:
      return Where(problem) + ": must be a whole number from 0 to " +
             std::to_string(problem.field == "width" || problem.field == "height" ? 9999 : 99) +
             ", not " + (problem.format == ExchangeFormat::kCsv ? Quoted(found) : found);
    case ImportProblemKind::kSameIdentityKey:
      return RowName(problem) + ": same VID and PID as " +
             (problem.format == ExchangeFormat::kCsv ? "row " : "object ") +
             std::to_string(problem.other);
  }
  // Each case above returns, so only a kind without a case gets here; with no default label,
  // compilers can warn when a new kind is left out.
  return "";
}

std::optional<std::string> ReadAll(std::istream& in) {
  std::string all;
  char buffer[1 << 16];
  // The last read usually comes up short and fails the stream although it delivered bytes, so
  // gcount is asked too. An input of 70,000 bytes gives 65,536, then 4,464 from a failed read,
  // then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    all.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets the fail bit as well, so only the bad bit tells a read error from a
  // normal end.
  if (in.bad()) {
    return std::nullopt;
  }
  return all;
}

}  // namespace

ExitStatus ExportCommand(const Terminal& terminal, const fs::path& file, const FileKey& key,
                         const ExportChoices& choices) {
  const std::optional<DeviceLines> records = LoadDeviceList(terminal, file, key);
  if (!records) {
    return ExitStatus::Failure;
  }
  ExportOptions options;
  options.format = choices.format;
  options.encoding = choices.encoding;
  options.byteOrderMark = choices.byteOrderMark;
  // Without this choice options.names keeps its default and no name is looked up here.
  if (choices.names == ListNames::With) {
    options.names = [](std::string_view vid, std::string_view pid) {
      const UsbNames names = LookUpUsbNames(vid, pid);
      return std::pair(std::string(names.vendor), std::string(names.product));
    };
  }
  const ExportResult result =
      ExportDevices(*records, options, kConversions, [&](std::string_view text) {
        // Returning the stream's state lets ExportDevices learn that a write failed.
        terminal.out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(terminal.out);
      });
  // Buffered text may fail only now, so the flush must come before kWritten looks at the stream.
  terminal.out.flush();
  const std::string line = "line " + std::to_string(result.line + 1);
  switch (result.outcome) {
    case ExportOutcome::kWritten:
      if (!terminal.out) {
        break;
      }
      return ExitStatus::Success;
    case ExportOutcome::kNotNormalRecord:
      Fail(terminal, line +
                         " is not a normal record, so its fields cannot be told apart; dsv "
                         "check " +
                         file.string() + " says what is wrong with it");
      return ExitStatus::Failure;
    case ExportOutcome::kDoesNotConvert:
      Fail(terminal, line +
                         " does not convert from code page 936 to UTF-8; CSV can be written "
                         "in code page 936 with --encoding cp936");
      return ExitStatus::Failure;
    case ExportOutcome::kWriteFailed:
      break;
  }
  // Both a refused write and a failed flush break out of the switch to this one message.
  Fail(terminal, "cannot write to standard output");
  return ExitStatus::Failure;
}

ExitStatus ImportCommand(const Terminal& terminal, const fs::path& file, const FileKey& key,
                         ExchangeFormat format, ExchangeEncoding encoding) {
  ImportResult result;
  // JSON is parsed straight from the stream, while the CSV parser takes the whole text at once and
  // is the only one given the encoding.
  if (format == ExchangeFormat::kJson) {
    result = ImportJson(terminal.in, kConversions);
  } else {
    const std::optional<std::string> input = ReadAll(terminal.in);
    if (!input) {
      Fail(terminal, "cannot read standard input");
      return ExitStatus::Failure;
    }
    result = ImportCsv(*input, encoding, kConversions);
  }
  // This check has to stay ahead of the save, which replaces the list with whatever records it is
  // given.
  if (result.problem) {
    Fail(terminal, Describe(*result.problem, encoding) + "; nothing was written");
    return ExitStatus::Failure;
  }
  return SaveDeviceList(terminal, file, result.records, key);
}

}  // namespace devicesieve
