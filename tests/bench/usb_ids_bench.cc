// Reading the system's USB ID database and looking names up, each beside a
// yardstick on the same data in the same run: reading the file and counting its
// lines, and a std::unordered_map find of the same ids. The ratios are printed
// at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "names/usb_ids.h"
#include "names/usb_ids_file.h"
#include "tests/bench/bench_support.h"

namespace devicesieve {
namespace {

// Two pairs of benchmarks run over the same file. The first pair reads it afresh in each
// iteration; the second builds its lookup structures before its timed loop and shares one
// reproducible sequence of ids. KnownProducts parses the file on its own, apart from the database
// being measured, to supply real ids, and LookupIds mixes them with random ones. main compares
// each pair through the times its reporter collected.
const std::filesystem::path kDatabase = "/usr/share/misc/usb.ids";
constexpr std::size_t kLookups = 4096;

// One product's ids in two forms: the text that the database's Find takes, and the number that
// keys the yardstick map, vendor in the high 16 bits and product in the low. For 046d and 0825 the
// key is 0x046d0825.
struct Ids {
  std::string vid;
  std::string pid;
  std::uint32_t key = 0;
};

std::string Hex(unsigned value) {
  // Four digits and the terminating NUL; the mask keeps a larger value from needing a fifth digit.
  char text[5];
  std::snprintf(text, sizeof text, "%04x", value & 0xffff);
  return text;
}

// The ids of the file's product lines under their vendors.
std::vector<Ids> KnownProducts() {
  const std::optional<std::string> text = ReadUsbIdsFile(kDatabase);
  std::vector<Ids> known;
  if (!text) {
    return known;
  }
  std::string vid;
  std::size_t start = 0;
  while (start < text->size()) {
    // Without a final newline, find gives npos and the minimum takes the end of the text instead,
    // so the last line is still read.
    const std::size_t end = std::min(text->find('\n', start), text->size());
    const std::string_view line(text->data() + start, end - start);
    start = end + 1;
    // The class list starts here. Its lines are indented like those of vendors and products, so
    // reading on would add false ids.
    if (line.starts_with("C ")) {
      break;
    }
    // An unindented line sets the vendor for the product lines that follow. Those have exactly one
    // tab; lines with two are skipped.
    if (line.size() > 6 && line[0] != '\t' && line[0] != '#') {
      vid = line.substr(0, 4);
    } else if (line.size() > 7 && line[0] == '\t' && line[1] != '\t' && !vid.empty()) {
      Ids& added = known.emplace_back(Ids{vid, std::string(line.substr(1, 4)), 0});
      // The cast comes before the shift, so that a vendor id of 0x8000 or more is shifted as an
      // unsigned number.
      added.key = static_cast<std::uint32_t>(ParseUsbId(added.vid).value_or(0)) << 16 |
                  ParseUsbId(added.pid).value_or(0);
    }
  }
  return known;
}

// Ids of known products and, one in four, unknown ones, in random order.
std::vector<Ids> LookupIds() {
  const std::vector<Ids> known = KnownProducts();
  // The fixed seed gives both lookup benchmarks the same ids in the same order.
  std::mt19937 random(42);
  std::vector<Ids> ids;
  std::uniform_int_distribution<std::size_t> pick(0, known.size() - 1);
  std::uniform_int_distribution<unsigned> any(0, 0xffff);
  for (std::size_t i = 0; i < kLookups; ++i) {
    if (i % 4 != 3) {
      ids.push_back(known[pick(random)]);
      continue;
    }
    // Each draw is kept because it is used twice: the text and the key must name the same pair.
    const unsigned vid = any(random);
    const unsigned pid = any(random);
    ids.push_back({Hex(vid), Hex(pid), vid << 16 | pid});
  }
  return ids;
}

void BM_ReadFileAndCountLines(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream stream(kDatabase, std::ios::binary);
    std::string text(static_cast<std::size_t>(std::filesystem::file_size(kDatabase)), '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Counting makes the yardstick go through every byte, not just copy the file into memory.
    benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '\n'));
  }
}

void BM_ReadAndIndexDatabase(benchmark::State& state) {
  for (auto _ : state) {
    // Built inside the loop, so freeing the database is timed as well.
    const UsbIdDatabase database = LoadUsbIdDatabase({kDatabase});
    benchmark::DoNotOptimize(database.ProductCount());
  }
}

void BM_UnorderedMapFind(benchmark::State& state) {
  const std::vector<Ids> ids = LookupIds();
  const UsbIdDatabase database = LoadUsbIdDatabase({kDatabase});
  // The map holds every product of the file, as the database does.
  std::unordered_map<std::uint32_t, UsbNames> map;
  for (const Ids& id : KnownProducts()) {
    map.emplace(id.key, database.Find(id.vid, id.pid));
  }
  for (auto _ : state) {
    for (const Ids& id : ids) {
      benchmark::DoNotOptimize(map.find(id.key));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}

void BM_LookUp(benchmark::State& state) {
  const std::vector<Ids> ids = LookupIds();
  const UsbIdDatabase database = LoadUsbIdDatabase({kDatabase});
  for (auto _ : state) {
    for (const Ids& id : ids) {
      benchmark::DoNotOptimize(database.Find(id.vid, id.pid));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}

BENCHMARK(BM_ReadFileAndCountLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAndIndexDatabase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookUp)->Unit(benchmark::kMicrosecond);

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
  // The names must match the registered ones exactly; these benchmarks take no arguments, so
  // nothing is appended.
  reporter.PrintRatio("BM_ReadAndIndexDatabase", "BM_ReadFileAndCountLines", 5);
  reporter.PrintRatio("BM_LookUp", "BM_UnorderedMapFind", 2);
  benchmark::Shutdown();
  return 0;
}
