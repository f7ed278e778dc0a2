// Fuzzes dsv import's JSON reader. Whatever is read must be normal records that
// export writes and import reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/device_exchange.h"
#include "text/program_text.h"

namespace devicesieve {
namespace {

// Sends the input round a loop: Import turns text into records, ExportDevices collects them as
// JSON in a string, and Import reads that string again. Refused input ends the run early, provided
// that no records come with the problem. A broken rule aborts through Require.
constexpr TextConversions kConversions{Utf8FromCodePage936, CodePage936FromUtf8,
                                       CodePage936FromUtf8Lossy};

void Require(bool condition, const char* what) {
  if (condition) {
    return;
  }
  std::fprintf(stderr, "fuzz_json_import: %s\n", what);
  std::abort();
}

// ImportJson reads from a stream, so both readings, of the raw input and of the export, wrap their
// text here.
ImportResult Import(const std::string& text) {
  std::istringstream in(text);
  return ImportJson(in, kConversions);
}

}  // namespace
}  // namespace devicesieve

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devicesieve;
  const ImportResult imported = Import(std::string(reinterpret_cast<const char*>(data), size));
  if (imported.problem) {
    Require(imported.records.empty(), "records beside a problem");
    return 0;
  }
  ExportOptions options;
  // Import reads JSON, so the export must be JSON too for the second reading to make sense.
  options.format = ExchangeFormat::kJson;
  std::string exported;
  const ExportResult result =
      ExportDevices(imported.records, options, kConversions, [&](std::string_view piece) {
        exported.append(piece);
        return true;
      });
  Require(result.outcome == ExportOutcome::kWritten, "imported records that do not export");
  const ImportResult again = Import(exported);
  Require(!again.problem, "exported records that do not import");
  // Equal vectors need the same records in the same order, so a lost, added or moved record fails
  // as well.
  Require(std::vector<std::string>(again.records.begin(), again.records.end()) ==
              std::vector<std::string>(imported.records.begin(), imported.records.end()),
          "records that change through export and import");
  return 0;
}
