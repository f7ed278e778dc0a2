// Fuzzes the CSV reader and dsv import's CSV rows: the first byte chooses the
// encoding, the rest is the text. Whatever is read must be normal records that
// export writes and import reads back the same; the reader alone must end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/csv.h"
#include "exchange/device_exchange.h"
#include "text/program_text.h"

namespace devicesieve {
namespace {

// Drives one input through two separate readings. ReadEveryRecord walks the raw bytes with
// CsvReader alone, whatever the encoding; ImportCsv then reads the same text, and if it reports no
// problem, its records go through ExportDevices into a string that is imported again with the same
// encoding. A broken rule ends in the abort of Require, which libFuzzer reports as a crash.
constexpr TextConversions kConversions{Utf8FromCodePage936, CodePage936FromUtf8,
                                       CodePage936FromUtf8Lossy};

void Require(bool condition, const char* what) {
  if (condition) {
    return;
  }
  std::fprintf(stderr, "fuzz_csv_import: %s\n", what);
  std::abort();
}

void ReadEveryRecord(std::string_view text) {
  CsvReader reader(text);
  std::vector<std::string> fields;
  std::size_t records = 0;
  CsvOutcome outcome;
  while ((outcome = reader.Next(fields)) == CsvOutcome::kRecord) {
    Require(!fields.empty(), "a record without a field");
    // A text of n bytes holds at most n line breaks, so n + 1 bounds the records. A reader that
    // stops advancing aborts here instead of looping forever.
    Require(++records <= text.size() + 1, "more records than bytes");
  }
  // Once the loop has stopped, at the end or on an error, one more call must give the same
  // outcome.
  Require(reader.Next(fields) == outcome, "a failed reader moved on");
}

}  // namespace
}  // namespace devicesieve

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devicesieve;
  // Without a first byte there is no encoding to choose, and size - 1 would wrap around.
  if (size == 0) {
    return 0;
  }
  const ExchangeEncoding encoding =
      data[0] % 2 == 0 ? ExchangeEncoding::kUtf8 : ExchangeEncoding::kCodePage936;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ReadEveryRecord(text);
  const ImportResult imported = ImportCsv(text, encoding, kConversions);
  if (imported.problem) {
    Require(imported.records.empty(), "records beside a problem");
    return 0;
  }
  ExportOptions options;
  options.encoding = encoding;
  std::string exported;
  const ExportResult result =
      ExportDevices(imported.records, options, kConversions, [&](std::string_view piece) {
        exported.append(piece);
        return true;
      });
  Require(result.outcome == ExportOutcome::kWritten, "imported records that do not export");
  const ImportResult again = ImportCsv(exported, encoding, kConversions);
  Require(!again.problem, "exported records that do not import");
  // Text, count and order must all match for the two vectors to be equal.
  Require(std::vector<std::string>(again.records.begin(), again.records.end()) ==
              std::vector<std::string>(imported.records.begin(), imported.records.end()),
          "records that change through export and import");
  return 0;
}
