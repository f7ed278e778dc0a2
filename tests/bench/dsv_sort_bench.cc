// dsv sort of a 1,000,000-record file against the system's sort of the same
// records as text lines, with the byte order of LC_ALL=C and its output flushed
// as dsv's save flushes the file: `LC_ALL=C sort -o OUT IN && sync OUT`. The two
// run in turn, five times each, every file in one temporary folder; the figures
// are the best and the median of the five, and dsv's ratio to the yardstick.
// Afterwards `dsv --raw list` of the sorted file must equal OUT byte for byte.
// Peak memory is each program's maxRSS from /usr/bin/time, which runs it: a child
// spawned straight from this process would be charged this process's own peak.
// User and system time are given beside the elapsed time, which on a shared
// machine counts the waits for a core as well.
//
// The memory dsv sort needs beyond the file itself is its peak on the
// 1,000,000-record file less its peak on an empty list (the 20-byte signature)
// and less the file's size, per record: once through a temporary file, and once
// in place (a file with a second name), where the previous contents are kept in
// memory as well. And `dsv --raw list` against `dsv decipher` of the same file,
// both to /dev/null, five times each in turn: listing is deciphering plus
// finding the records and writing them out a line each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "file/device_list_file.h"
#include "tests/bench/bench_records.h"
#include "tests/bench/program_run.h"

extern char** environ;

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

constexpr char kKeyText[] = "0123456789abcdef";
constexpr std::size_t kRecords = 1'000'000;
constexpr int kRuns = 5;

// Runs the program with its standard output to the file (or discarded); fails
// unless it exits with 0.
ChildRun Run(const std::vector<std::string>& command, const fs::path& output = "/dev/null") {
  return RunProgram(command, kKeyText, ChildFiles{{}, output});
}

void BM_DsvSortAgainstSystemSort(benchmark::State& state, BenchVendors vendors) {
  const fs::path folder =
      fs::temp_directory_path() / ("devicesieve-dsv-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path text = folder / "in.txt";
  const fs::path sortedText = folder / "out.txt";
  const fs::path original = folder / "original.dsv";
  const fs::path file = folder / "file.dsv";
  const fs::path listed = folder / "listed.txt";
  {
    const std::vector<std::string> records = BenchRecords(kRecords, vendors);
    std::ofstream out(text, std::ios::binary);
    for (const std::string& record : records) {
      out << record << '\n';
    }
    SaveDeviceListFile(original, records, *ParseFileKey(kKeyText));
  }

  std::vector<double> dsvTimes;
  std::vector<double> sortTimes;
  std::vector<double> dsvCpuTimes;
  std::vector<double> sortCpuTimes;
  ChildRun dsv;
  ChildRun sort;
  for (auto _ : state) {
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    const auto runSort = [&] {
      sort = Run({"sort", "-o", sortedText.string(), text.string()});
      const ChildRun sync = Run({"sync", sortedText.string()});
      sortTimes.push_back(sort.seconds + sync.seconds);
      sortCpuTimes.push_back(sort.cpuSeconds + sync.cpuSeconds);
    };
    const auto runDsv = [&] {
      dsv = Run({DSV_PROGRAM, "sort", file.string()});
      dsvTimes.push_back(dsv.seconds);
      dsvCpuTimes.push_back(dsv.cpuSeconds);
    };
    // Turn about, so that neither always runs on a cache the other warmed.
    if (dsvTimes.size() % 2 == 0) {
      runSort();
      runDsv();
    } else {
      runDsv();
      runSort();
    }
    state.SetIterationTime(dsvTimes.back());
  }

  const ChildRun list = Run({DSV_PROGRAM, "--raw", "list", file.string()}, listed);
  const bool same = ReadBytes(listed) == ReadBytes(sortedText);
  fs::remove_all(folder);
  if (!same) {
    state.SkipWithError("dsv list --raw of the sorted file differs from sort's output");
    return;
  }
  const double dsvBest = *std::min_element(dsvTimes.begin(), dsvTimes.end());
  const double sortBest = *std::min_element(sortTimes.begin(), sortTimes.end());
  state.counters["dsv_best_s"] = dsvBest;
  state.counters["sort_best_s"] = sortBest;
  state.counters["ratio_best"] = dsvBest / sortBest;
  state.counters["ratio_median"] = Median(dsvTimes) / Median(sortTimes);
  state.counters["cpu_ratio_median"] = Median(dsvCpuTimes) / Median(sortCpuTimes);
  state.counters["dsv_sort_MiB"] = dsv.peakMiB;
  state.counters["dsv_list_MiB"] = list.peakMiB;
  state.counters["sort_MiB"] = sort.peakMiB;
}

// The 1,000,000-record file of the run's data and the same key, made in a
// folder of its own that goes when the object does.
class BenchFolder {
 public:
  explicit BenchFolder(BenchVendors vendors)
      : path_(fs::temp_directory_path() / ("devicesieve-dsv-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
    std::vector<std::string> records = BenchRecords(kRecords, vendors);
    SaveDeviceListFile(Original(), records, *ParseFileKey(kKeyText));
    // One double-byte character puts the whole list in character order.
    records.front().replace(0, 2, "\xB0\xA1");
    SaveDeviceListFile(path_ / "character-order.dsv", records, *ParseFileKey(kKeyText));
    SaveDeviceListFile(path_ / "empty.dsv", std::vector<std::string>{}, *ParseFileKey(kKeyText));
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  ~BenchFolder() { fs::remove_all(path_); }

  fs::path Original() const { return path_ / "original.dsv"; }
  fs::path Empty() const { return path_ / "empty.dsv"; }
  // The original with a double-byte character in its first line.
  fs::path CharacterOrder() const { return path_ / "character-order.dsv"; }
  // A fresh copy of the original (or of another file of the folder), with a
  // second name when it is to be saved in place.
  fs::path Copy(bool secondName) const { return Copy(secondName, Original()); }
  fs::path Copy(bool secondName, const fs::path& from) const {
    const fs::path copy = path_ / "file.dsv";
    fs::remove(path_ / "other name.dsv");
    fs::copy_file(from, copy, fs::copy_options::overwrite_existing);
    if (secondName) {
      fs::create_hard_link(copy, path_ / "other name.dsv");
    }
    return copy;
  }

 private:
  fs::path path_;
};

void BM_DsvSortPeakMemory(benchmark::State& state) {
  const BenchFolder folder(BenchVendors::kRandom);
  const double fileMiB = static_cast<double>(fs::file_size(folder.Original())) / (1024.0 * 1024.0);
  double emptyMiB = 0;
  double renamedMiB = 0;
  double inPlaceMiB = 0;
  double characterOrderMiB = 0;
  for (auto _ : state) {
    emptyMiB = Run({DSV_PROGRAM, "sort", folder.Empty().string()}).peakMiB;
    renamedMiB = Run({DSV_PROGRAM, "sort", folder.Copy(false).string()}).peakMiB;
    inPlaceMiB = Run({DSV_PROGRAM, "sort", folder.Copy(true).string()}).peakMiB;
    characterOrderMiB =
        Run({DSV_PROGRAM, "sort", folder.Copy(false, folder.CharacterOrder()).string()}).peakMiB;
  }
  const auto perRecord = [&](double peakMiB) {
    return (peakMiB - emptyMiB - fileMiB) * 1024.0 * 1024.0 / static_cast<double>(kRecords);
  };
  state.counters["empty_list_MiB"] = emptyMiB;
  state.counters["file_MiB"] = fileMiB;
  state.counters["extra_B_per_record"] = perRecord(renamedMiB);
  state.counters["extra_in_place_B_per_record"] = perRecord(inPlaceMiB);
  state.counters["extra_character_order_B_per_record"] = perRecord(characterOrderMiB);
}

void BM_DsvListAgainstDecipher(benchmark::State& state) {
  const BenchFolder folder(BenchVendors::kRandom);
  const std::string file = folder.Original().string();
  std::vector<double> listTimes;
  std::vector<double> decipherTimes;
  for (auto _ : state) {
    const auto runList = [&] {
      listTimes.push_back(Run({DSV_PROGRAM, "--raw", "list", file}).seconds);
    };
    const auto runDecipher = [&] {
      decipherTimes.push_back(Run({DSV_PROGRAM, "decipher", file}).seconds);
    };
    if (listTimes.size() % 2 == 0) {
      runDecipher();
      runList();
    } else {
      runList();
      runDecipher();
    }
    state.SetIterationTime(listTimes.back());
  }
  const double listBest = *std::min_element(listTimes.begin(), listTimes.end());
  const double decipherBest = *std::min_element(decipherTimes.begin(), decipherTimes.end());
  state.counters["list_best_s"] = listBest;
  state.counters["decipher_best_s"] = decipherBest;
  state.counters["ratio_best"] = listBest / decipherBest;
}

// How each command's cost grows from 1,000,000 to 10,000,000 records of 300
// vendors: dsv sort, dsv --raw list and dsv list (converted), five runs at each
// size, the sizes taking turns, and the system's sort of the 10,000,000 records
// beside dsv sort in the same rounds. For each command it prints the best time
// at 10,000,000 over the best at 1,000,000, in processor time (user plus system)
// and on the clock, and at 10,000,000 the worst clock time over the best: a stall
// in one run shows there. Text files of the records for the system's sort and the
// list outputs need about 1.3 GB in the temporary folder.
struct Times {
  std::vector<double> wall;
  std::vector<double> cpu;

  void Add(const ChildRun& run) {
    wall.push_back(run.seconds);
    cpu.push_back(run.cpuSeconds);
  }
};

double Worst(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

void BM_DsvAtScale(benchmark::State& state) {
  constexpr std::size_t kSizes[] = {1'000'000, 10'000'000};
  const fs::path folder =
      fs::temp_directory_path() / ("devicesieve-dsv-scale-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const auto name = [&](std::size_t size, const char* what) {
    return folder / (std::to_string(size) + what);
  };
  for (const std::size_t size : kSizes) {
    const std::vector<std::string> records = BenchRecords(size, BenchVendors::kThreeHundred);
    std::ofstream out(name(size, ".txt"), std::ios::binary);
    for (const std::string& record : records) {
      out << record << '\n';
    }
    SaveDeviceListFile(name(size, ".dsv"), records, *ParseFileKey(kKeyText));
  }
  enum Command { kSort, kRawList, kList, kSystemSort, kCommands };
  static constexpr const char* kNames[] = {"dsv sort", "dsv --raw list", "dsv list",
                                           "sort && sync"};
  Times times[std::size(kSizes)][kCommands];
  bool same = true;
  // One round first, untimed: on a virtual machine the first touch of memory
  // that no process has used since the machine started costs the host far more
  // than any later use, and the files are then in the system's cache for every
  // timed run alike.
  for (const std::size_t size : kSizes) {
    const fs::path file = name(size, "-sorted.dsv");
    fs::copy_file(name(size, ".dsv"), file, fs::copy_options::overwrite_existing);
    Run({DSV_PROGRAM, "sort", file.string()});
    Run({DSV_PROGRAM, "--raw", "list", file.string()});
    Run({DSV_PROGRAM, "list", file.string()});
  }
  for (auto _ : state) {
    for (int round = 0; round < kRuns; ++round) {
      for (std::size_t turn = 0; turn < std::size(kSizes); ++turn) {
        const std::size_t s = round % 2 == 0 ? turn : std::size(kSizes) - 1 - turn;
        const std::size_t size = kSizes[s];
        const fs::path file = name(size, "-sorted.dsv");
        fs::copy_file(name(size, ".dsv"), file, fs::copy_options::overwrite_existing);
        times[s][kSort].Add(Run({DSV_PROGRAM, "sort", file.string()}));
        times[s][kRawList].Add(Run({DSV_PROGRAM, "--raw", "list", file.string()}));
        times[s][kList].Add(Run({DSV_PROGRAM, "list", file.string()}));
        if (size == kSizes[1]) {
          const fs::path sorted = name(size, "-sorted.txt");
          ChildRun sort = Run({"sort", "-o", sorted.string(), name(size, ".txt").string()});
          const ChildRun sync = Run({"sync", sorted.string()});
          sort.seconds += sync.seconds;
          sort.cpuSeconds += sync.cpuSeconds;
          times[s][kSystemSort].Add(sort);
          if (round == 0) {
            Run({DSV_PROGRAM, "--raw", "list", file.string()}, name(size, "-listed.txt"));
            same = ReadBytes(name(size, "-listed.txt")) == ReadBytes(sorted);
          }
        }
      }
    }
  }
  fs::remove_all(folder);
  if (!same) {
    state.SkipWithError("dsv list --raw of the sorted file differs from sort's output");
    return;
  }
  std::printf(
      "\nFrom 1,000,000 to 10,000,000 records, best of %d (at most 11), and at "
      "10,000,000 the worst run over the best (at most 1.5):\n",
      kRuns);
  for (int c = kSort; c < kSystemSort; ++c) {
    const Times& small = times[0][c];
    const Times& large = times[1][c];
    std::printf(
        "  %-15s processor %.3f s -> %.3f s = %.2fx, clock %.3f s -> %.3f s = %.2fx, "
        "worst/best %.2f (processor %.2f)\n",
        kNames[c], Best(small.cpu), Best(large.cpu), Best(large.cpu) / Best(small.cpu),
        Best(small.wall), Best(large.wall), Best(large.wall) / Best(small.wall),
        Worst(large.wall) / Best(large.wall), Worst(large.cpu) / Best(large.cpu));
  }
  const Times& dsv = times[1][kSort];
  const Times& system = times[1][kSystemSort];
  std::printf(
      "  dsv sort / (LC_ALL=C sort -o OUT IN && sync OUT) at 10,000,000: best %.2f, "
      "median %.2f (at most 0.5); system sort best %.3f s\n",
      Best(dsv.wall) / Best(system.wall), Median(dsv.wall) / Median(system.wall),
      Best(system.wall));
  state.counters["sort_10M_ratio_best"] = Best(dsv.wall) / Best(system.wall);
}

BENCHMARK_CAPTURE(BM_DsvSortAgainstSystemSort, random, BenchVendors::kRandom)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DsvSortAgainstSystemSort, ten_vendors, BenchVendors::kTen)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DsvSortPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsvListAgainstDecipher)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsvAtScale)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace devicesieve
