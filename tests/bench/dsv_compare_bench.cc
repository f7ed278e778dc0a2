// dsv diff and dsv merge of 1,000,000-record files, each beside a yardstick run
// on the same data in the same run:
// - dsv diff A B, where B differs from A in 1,000 records (400 changed, 300
//   removed, 300 added), against the system's `diff` of the two files' texts as
//   `dsv --raw list` prints them, made beforehand;
// - dsv merge BASE OURS THEIRS -o OUT, each side differing from BASE in 1,000
//   other records (500 changed, 250 removed, 250 added), against `dsv sort` of
//   a copy of BASE.
// They run in turn, five times each; the figures are the best and the median of
// the five and the ratios, by the clock and in processor time (user and system),
// with each program's peak memory (maxRSS, from /usr/bin/time, which runs it).
// The merged file is checked against the merge worked out here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/device_record.h"
#include "file/device_list_file.h"
#include "tests/bench/bench_records.h"
#include "tests/bench/program_run.h"

extern char** environ;

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

constexpr char kKeyText[] = "0123456789abcdef";
constexpr std::size_t kRecords = 1'000'000;
constexpr std::size_t kChanges = 1'000;
constexpr int kRuns = 5;

// Runs the program with its standard output discarded; fails unless it exits
// with one of the statuses.
ChildRun Run(const std::vector<std::string>& command, std::initializer_list<int> statuses = {0}) {
  return RunProgram(command, kKeyText, {}, statuses);
}

// kRecords records with identity keys of their own, and spare ones to add.
struct Records {
  std::vector<std::string> list;
  std::vector<std::string> spare;
};

Records UniqueRecords() {
  std::vector<std::string> all = BenchRecords(kRecords + 4 * kChanges);
  std::unordered_set<std::string> keys;
  Records records;
  for (std::string& record : all) {
    std::string key = record.substr(0, kIdentityKeyLength);
    if (!keys.insert(key).second) {
      continue;
    }
    (records.list.size() < kRecords ? records.list : records.spare).push_back(std::move(record));
  }
  return records;
}

// Another width, the same length.
std::string Changed(const std::string& record, char digit) {
  std::string changed = record;
  changed[kWidthSlot.position] = changed[kWidthSlot.position] == digit ? '9' : digit;
  return changed;
}

// The list with changes at every step-th record from first on: changed,
// removed and, after a record, spare records added, in that proportion.
std::vector<std::string> Edited(const std::vector<std::string>& list, std::size_t first,
                                std::size_t changed, std::size_t removed, std::size_t added,
                                const std::vector<std::string>& spare, std::size_t spareFrom,
                                char digit) {
  const std::size_t total = changed + removed + added;
  const std::size_t step = list.size() / total;
  std::vector<std::string> edited;
  edited.reserve(list.size() + added);
  std::size_t edit = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i % step != first || edit >= total) {
      edited.push_back(list[i]);
      continue;
    }
    if (edit < changed) {
      edited.push_back(Changed(list[i], digit));
    } else if (edit >= changed + removed) {
      edited.push_back(list[i]);
      edited.push_back(spare[spareFrom + edit - changed - removed]);
    }
    ++edit;
  }
  return edited;
}

class BenchFolder {
 public:
  BenchFolder()
      : path_(fs::temp_directory_path() /
              ("devicesieve-compare-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  ~BenchFolder() { fs::remove_all(path_); }

  std::string operator/(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

void Save(const std::string& path, const std::vector<std::string>& records) {
  if (SaveDeviceListFile(path, records, *ParseFileKey(kKeyText)) != SaveOutcome::Saved) {
    throw std::runtime_error("cannot save " + path);
  }
}

// Runs a and b in turn, kRuns times each, so that neither always runs on a
// cache the other warmed; gives their runs.
void Alternate(benchmark::State& state, const std::function<ChildRun()>& a,
               const std::function<ChildRun()>& b, std::vector<ChildRun>& aRuns,
               std::vector<ChildRun>& bRuns) {
  for (auto _ : state) {
    if (aRuns.size() % 2 == 0) {
      bRuns.push_back(b());
      aRuns.push_back(a());
    } else {
      aRuns.push_back(a());
      bRuns.push_back(b());
    }
    state.SetIterationTime(aRuns.back().seconds);
  }
}

void Report(benchmark::State& state, const char* a, const std::vector<ChildRun>& aRuns,
            const char* b, const std::vector<ChildRun>& bRuns) {
  std::vector<double> aTimes;
  std::vector<double> bTimes;
  std::vector<double> aCpu;
  std::vector<double> bCpu;
  double aPeak = 0;
  double bPeak = 0;
  for (const ChildRun& run : aRuns) {
    aTimes.push_back(run.seconds);
    aCpu.push_back(run.cpuSeconds);
    aPeak = std::max(aPeak, run.peakMiB);
  }
  for (const ChildRun& run : bRuns) {
    bTimes.push_back(run.seconds);
    bCpu.push_back(run.cpuSeconds);
    bPeak = std::max(bPeak, run.peakMiB);
  }
  const double aBest = *std::min_element(aTimes.begin(), aTimes.end());
  const double bBest = *std::min_element(bTimes.begin(), bTimes.end());
  state.counters[std::string(a) + "_best_s"] = aBest;
  state.counters[std::string(b) + "_best_s"] = bBest;
  state.counters["ratio_best"] = aBest / bBest;
  state.counters["ratio_median"] = Median(aTimes) / Median(bTimes);
  // Processor time (user and system): on a shared machine a child may wait long for a core.
  state.counters["cpu_ratio_best"] = *std::min_element(aCpu.begin(), aCpu.end()) /
                                     *std::min_element(bCpu.begin(), bCpu.end());
  state.counters["cpu_ratio_median"] = Median(aCpu) / Median(bCpu);
  state.counters[std::string(a) + "_MiB"] = aPeak;
  state.counters[std::string(b) + "_MiB"] = bPeak;
  state.counters["memory_ratio"] = aPeak / bPeak;
}

void BM_DsvDiffAgainstDiff(benchmark::State& state) {
  const BenchFolder folder;
  {
    const Records records = UniqueRecords();
    Save(folder / "a.dsv", records.list);
    Save(folder / "b.dsv", Edited(records.list, 7, 400, 300, 300, records.spare, 0, '8'));
  }
  // The texts that diff compares, made beforehand by dsv itself.
  for (const char* name : {"a", "b"}) {
    const std::string command = std::string("\"") + DSV_PROGRAM + "\" --raw list " +
                                (folder / (std::string(name) + ".dsv").c_str()) + " > " +
                                (folder / (std::string(name) + ".txt").c_str());
    Run({"/bin/sh", "-c", "DEVICESIEVE_FILE_KEY=" + std::string(kKeyText) + " " + command});
  }
  std::vector<ChildRun> dsvRuns;
  std::vector<ChildRun> diffRuns;
  Alternate(
      state,
      [&] {
        return Run({DSV_PROGRAM, "diff", folder / "a.dsv", folder / "b.dsv"}, {1});
      },
      [&] {
        return Run({"diff", folder / "a.txt", folder / "b.txt"}, {1});
      },
      dsvRuns, diffRuns);
  Report(state, "dsv_diff", dsvRuns, "diff", diffRuns);
  // The memory goal is set against dsv sort of one of the files.
  fs::copy_file(folder / "a.dsv", folder / "sorted.dsv");
  const ChildRun sort = Run({DSV_PROGRAM, "sort", folder / "sorted.dsv"});
  state.counters["dsv_sort_MiB"] = sort.peakMiB;
  state.counters["memory_ratio_to_sort"] = state.counters["dsv_diff_MiB"] / sort.peakMiB;
}

void BM_DsvMergeAgainstDsvSort(benchmark::State& state) {
  const BenchFolder folder;
  std::vector<std::string> expected;
  {
    const Records records = UniqueRecords();
    const std::vector<std::string> ours =
        Edited(records.list, 3, 500, 250, 250, records.spare, 0, '7');
    const std::vector<std::string> theirs =
        Edited(records.list, 5, 500, 250, 250, records.spare, 1000, '6');
    Save(folder / "base.dsv", records.list);
    Save(folder / "ours.dsv", ours);
    Save(folder / "theirs.dsv", theirs);
    // The changes fall on other records on each side, so the merge is ours'
    // list with theirs' changes and removals, then theirs' additions.
    std::unordered_map<std::string, std::string> baseRecords;
    for (const std::string& record : records.list) {
      baseRecords.emplace(record.substr(0, kIdentityKeyLength), record);
    }
    std::unordered_map<std::string, std::string> theirsRecords;
    for (const std::string& record : theirs) {
      theirsRecords.emplace(record.substr(0, kIdentityKeyLength), record);
    }
    for (const std::string& record : ours) {
      const std::string key = record.substr(0, kIdentityKeyLength);
      const auto base = baseRecords.find(key);
      if (base == baseRecords.end()) {
        expected.push_back(record);
        continue;
      }
      const auto other = theirsRecords.find(key);
      if (other != theirsRecords.end()) {
        expected.push_back(record == base->second ? other->second : record);
      }
    }
    for (const std::string& record : theirs) {
      if (!baseRecords.contains(record.substr(0, kIdentityKeyLength))) {
        expected.push_back(record);
      }
    }
  }
  std::vector<ChildRun> mergeRuns;
  std::vector<ChildRun> sortRuns;
  Alternate(
      state,
      [&] {
        return Run({DSV_PROGRAM, "merge", folder / "base.dsv", folder / "ours.dsv",
                    folder / "theirs.dsv", "-o", folder / "out.dsv"});
      },
      [&] {
        fs::copy_file(folder / "base.dsv", folder / "sorted.dsv",
                      fs::copy_options::overwrite_existing);
        return Run({DSV_PROGRAM, "sort", folder / "sorted.dsv"});
      },
      mergeRuns, sortRuns);
  LoadResult merged = LoadDeviceListFile(folder / "out.dsv", *ParseFileKey(kKeyText));
  if (merged.outcome != LoadOutcome::Loaded ||
      !std::equal(merged.records.begin(), merged.records.end(), expected.begin(), expected.end())) {
    state.SkipWithError("the merged file is not the expected merge");
    return;
  }
  Report(state, "dsv_merge", mergeRuns, "dsv_sort", sortRuns);
}

BENCHMARK(BM_DsvDiffAgainstDiff)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsvMergeAgainstDsvSort)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace devicesieve
