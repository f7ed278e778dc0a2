// Load, save and sort at 1,000, 100,000 and 1,000,000 records. Records are
// random normal records, so that sorting does real work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "core/device_list.h"
#include "core/device_record.h"
#include "file/device_list_file.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

const FileKey kKey = *ParseFileKey("0123456789abcdef");

std::vector<std::string> RandomRecords(std::size_t count) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> hexDigit(0, 15);
  std::uniform_int_distribution<int> resolution(0, 9999);
  std::uniform_int_distribution<int> setting(0, 99);
  const auto id = [&] {
    std::string text;
    for (int i = 0; i < 4; ++i) {
      text += "0123456789abcdef"[hexDigit(random)];
    }
    return text;
  };
  std::vector<std::string> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    records.push_back(
        FormatDeviceRecord({id(), id(), resolution(random), resolution(random), setting(random),
                            setting(random), setting(random), setting(random)}));
  }
  return records;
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
    benchmark::DoNotOptimize(result.records.data());
  }
  fs::remove(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Sorts a fresh list of the records in every iteration; filling it is not timed.
void SortList(benchmark::State& state, const std::vector<std::string>& records) {
  for (auto _ : state) {
    state.PauseTiming();
    DeviceList list;
    for (const std::string& record : records) {
      list.Append(record);
    }
    state.ResumeTiming();
    list.Sort();
    benchmark::DoNotOptimize(list.Lines().data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Sort(benchmark::State& state) {
  SortList(state, RandomRecords(static_cast<std::size_t>(state.range(0))));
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

BENCHMARK(BM_Save)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveInPlace)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEqualLinesWithDifferentBytes)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace devicesieve
