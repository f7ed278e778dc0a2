// Load, save and sort at 1,000, 100,000 and 1,000,000 records. Records are
// random normal records, so that sorting does real work, and for sorting also
// records of ten vendors and lists that hold a double-byte character. The sorts
// also report the most heap memory they held beyond the list, per record.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "core/device_list.h"
#include "file/device_list_file.h"
#include "tests/bench/bench_records.h"
#include "tests/bench/bench_support.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

const FileKey kKey = *ParseFileKey("0123456789abcdef");

// Heap bytes in use, and the most in use since the last ResetHeapPeak, as the
// replaced operator new and delete at the end of this file count them.
std::size_t heapBytes = 0;
std::size_t heapPeak = 0;

void ResetHeapPeak() {
  heapPeak = heapBytes;
}

std::vector<std::string> RandomRecords(std::size_t count) {
  return BenchRecords(count);
}

fs::path BenchPath() {
  return fs::temp_directory_path() / ("devicesieve-bench-" + std::to_string(::getpid()) + ".dsv");
}

void BM_Save(benchmark::State& state) {
  const std::vector<std::string> records = RandomRecords(static_cast<std::size_t>(state.range(0)));
  const fs::path path = BenchPath();
  for (auto _ : state) {
    if (SaveDeviceListFile(path, records, kKey) != SaveOutcome::Saved) {
      state.SkipWithError("save failed");
      break;
    }
  }
  fs::remove(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same save of a file that has a second hard link: it is written in place,
// after its previous contents have been read and copied beside it, so it costs
// about twice the writing and flushing of a save through a temporary file.
void BM_SaveInPlace(benchmark::State& state) {
  const std::vector<std::string> records = RandomRecords(static_cast<std::size_t>(state.range(0)));
  const fs::path path = BenchPath();
  const fs::path link = path.string() + ".link";
  SaveDeviceListFile(path, records, kKey);
  fs::create_hard_link(path, link);
  for (auto _ : state) {
    if (SaveDeviceListFile(path, records, kKey) != SaveOutcome::Saved) {
      state.SkipWithError("save failed");
      break;
    }
  }
  fs::remove(link);
  fs::remove(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Load(benchmark::State& state) {
  const std::vector<std::string> records = RandomRecords(static_cast<std::size_t>(state.range(0)));
  const fs::path path = BenchPath();
  SaveDeviceListFile(path, records, kKey);
  for (auto _ : state) {
    LoadResult result = LoadDeviceListFile(path, kKey);
    benchmark::DoNotOptimize(result.records);
  }
  fs::remove(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Sorts a fresh list of the records in every iteration; filling it is not timed.
// The counter sort_bytes_per_record is the most heap the sort held at once beyond
// the list as it was before the sort, per record, in blocks from operator new:
// arrays of 4 MiB or more come from the bulk allocator and are not in it, so at
// 1,000,000 records it shows only the small ones (devicesieve_dsv_bench gives
// the whole from the program's peak memory).
void SortList(benchmark::State& state, const std::vector<std::string>& records) {
  std::size_t sortBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DeviceList list;
    for (const std::string& record : records) {
      list.Append(record);
    }
    state.ResumeTiming();
    const std::size_t before = heapBytes;
    ResetHeapPeak();
    list.Sort();
    sortBytes = std::max(sortBytes, heapPeak - before);
    benchmark::DoNotOptimize(list.TextAt(0).data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["sort_bytes_per_record"] =
      static_cast<double>(sortBytes) / static_cast<double>(state.range(0));
}

void BM_Sort(benchmark::State& state) {
  SortList(state, RandomRecords(static_cast<std::size_t>(state.range(0))));
}

void BM_SortTenVendors(benchmark::State& state) {
  SortList(state, BenchRecords(static_cast<std::size_t>(state.range(0)), BenchVendors::kTen));
}

// One line holds a double-byte character, so the whole list takes the exact
// order's way rather than byte order.
void BM_SortWithOneDoubleByteLine(benchmark::State& state) {
  std::vector<std::string> records = RandomRecords(static_cast<std::size_t>(state.range(0)));
  records.front().replace(0, 2, "\xB0\xA1");
  SortList(state, records);
}

// Every line differs from another only by a trailing lone lead byte: the case
// where the exchange order of equal lines has to be rebuilt.
void BM_SortEqualLinesWithDifferentBytes(benchmark::State& state) {
  std::vector<std::string> records = RandomRecords(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < records.size(); i += 2) {
    records[i].back() = '\x81';
    if (i + 1 < records.size()) {
      records[i + 1] = records[i].substr(0, records[i].size() - 1);
    }
  }
  SortList(state, records);
}

BENCHMARK(BM_Save)->Apply(ListSizes);
BENCHMARK(BM_SaveInPlace)->Apply(ListSizes);
BENCHMARK(BM_Load)->Apply(ListSizes);
BENCHMARK(BM_Sort)->Apply(ListSizes);
BENCHMARK(BM_SortTenVendors)->Apply(ListSizes);
BENCHMARK(BM_SortWithOneDoubleByteLine)->Apply(ListSizes);
BENCHMARK(BM_SortEqualLinesWithDifferentBytes)->Apply(ListSizes);

}  // namespace
}  // namespace devicesieve

// Prints the character order's time against byte order's on the same records.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  devicesieve::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"100000", "1000000"}) {
    reporter.PrintRatio(std::string("BM_SortWithOneDoubleByteLine/") + size,
                        std::string("BM_Sort/") + size, 1.5);
  }
  benchmark::Shutdown();
  return 0;
}

// Counting replacements of the plain operator new and delete; the array forms
// come here too. The sizes are the allocator's own, which may round up a little.
// They stay out of line: inlined, free() would meet blocks from operator new and
// GCC would warn of a mismatched deallocation.
[[gnu::noinline]] void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  devicesieve::heapBytes += malloc_usable_size(block);
  devicesieve::heapPeak = std::max(devicesieve::heapPeak, devicesieve::heapBytes);
  return block;
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  devicesieve::heapBytes -= malloc_usable_size(block);
  std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}
