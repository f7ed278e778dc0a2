// Finding a line in 1,000,000 that none matches, beside a bare memmem of the
// query's bytes over the lines' bytes in the same run: a text with letters, a
// text of digits, an identity key, and a name from the system's USB ID database
// (the database read before the timing, its names searched inside it). The
// ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <string.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/line_search.h"
#include "names/usb_ids.h"
#include "names/usb_ids_file.h"
#include "tests/bench/bench_records.h"
#include "tests/bench/bench_support.h"

namespace devicesieve {
namespace {

const std::filesystem::path kDatabase = "/usr/share/misc/usb.ids";
constexpr std::size_t kLines = 1'000'000;

const UsbIdDatabase& Database() {
  static const UsbIdDatabase database = LoadUsbIdDatabase({kDatabase});
  return database;
}

LineQuery QueryFor(std::string_view typed) {
  LineQuery query = ClassifyQuery(TrimQuery(typed));
  if (query.kind != LineQueryKind::kText)
    return query;
  query.text = std::string(TrimQuery(typed));
  const UsbIdDatabase::NamedIds named = Database().IdsNamed(TrimQuery(typed));
  query.names = UsbIdSet(named.vendors, named.products);
  return query;
}

// Random records without any that the query matches.
const DeviceLines& LinesWithout(std::string_view typed) {
  static std::map<std::string, DeviceLines> made;
  DeviceLines& lines = made[std::string(typed)];
  if (!lines.empty())
    return lines;
  const LineQuery query = QueryFor(typed);
  for (const std::string& record : BenchRecords(kLines)) {
    if (!LineMatches(query, record))
      lines.Append(record);
  }
  return lines;
}

// Args: 0 text with letters, 1 text of digits, 2 identity key, 3 name.
constexpr const char* kQueries[] = {"Ab12_Cd", "_10000_", "046d:0825", "logitech"};
constexpr const char* kNeedles[] = {"Ab12_Cd", "_10000_", "046d_0825", "logitech"};

void BM_Memmem(benchmark::State& state) {
  const char* needle = kNeedles[state.range(0)];
  const std::string_view bytes = LinesWithout(kQueries[state.range(0)]).Bytes();
  for (auto _ : state)
    benchmark::DoNotOptimize(::memmem(bytes.data(), bytes.size(), needle, ::strlen(needle)));
}

void BM_FindLine(benchmark::State& state) {
  const char* typed = kQueries[state.range(0)];
  const DeviceLines& lines = LinesWithout(typed);
  for (auto _ : state) {
    // The names are searched for each search, as the find box does.
    const LineQuery query = QueryFor(typed);
    const auto found = FindMatchingLine(lines, query, std::nullopt, SearchDirection::kNext);
    if (found) {
      state.SkipWithError("a line matched");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_Memmem)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLine)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace devicesieve

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!std::filesystem::exists(devicesieve::kDatabase)) {
    std::fprintf(stderr, "%s is not installed\n", devicesieve::kDatabase.c_str());
    return 1;
  }
  devicesieve::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* kLabels[] = {"text with letters", "text of digits", "identity key", "name"};
  const double kLimits[] = {1.5, 1.5, 1.5, 3};
  for (int i = 0; i < 4; ++i) {
    // Appended, not "/" + ...: GCC 12's optimiser takes that for an overlapping copy.
    std::string arg = "/";
    arg += std::to_string(i);
    reporter.PrintRatio(std::string("find, ") + kLabels[i] + " / memmem",
                        reporter.Time("BM_FindLine" + arg), reporter.Time("BM_Memmem" + arg),
                        kLimits[i]);
  }
  benchmark::Shutdown();
  return 0;
}
