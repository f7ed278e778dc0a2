// dsv export and dsv import of a 1,000,000-record file against their yardsticks
// in the same run, all run as programs on the same records in one temporary
// folder: `dsv export --format csv` against `dsv list`, both to /dev/null, and
// `dsv import --format csv` of the exported text against `dsv save` of the
// listed text, each into a new file. They run in turn, five times each; the
// figures are the best and the median of the five and the ratios to the
// yardsticks, by the clock and in processor time (user and system). JSON runs beside them against
// the same yardsticks, for the record. Peak memory is each program's maxRSS from /usr/bin/time,
// beside that of `dsv sort` on the same file. Afterwards the imported files must list the same text
// as the original. The records are random, each identity key once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_set>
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

// Runs the program with its standard input from a file and its output to one;
// fails unless it exits with 0.
ChildRun Run(const std::vector<std::string>& command, const fs::path& input,
             const fs::path& output) {
  return RunProgram(command, kKeyText, ChildFiles{input, output});
}

// The benchmark's random records, with each identity key once, as import
// requires: random ids repeat a key about a hundred times in a million.
std::vector<std::string> UniqueRecords() {
  std::vector<std::string> records = BenchRecords(kRecords + kRecords / 100);
  std::unordered_set<std::string> keys;
  std::erase_if(records, [&](const std::string& record) {
    return !keys.insert(record.substr(0, kIdentityKeyLength)).second;
  });
  records.resize(kRecords);
  return records;
}

void BM_DsvExchangeAgainstListAndSave(benchmark::State& state) {
  const fs::path folder =
      fs::temp_directory_path() / ("devicesieve-exchange-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path original = folder / "original.dsv";
  const fs::path listed = folder / "listed.txt";
  const fs::path csv = folder / "devices.csv";
  const fs::path json = folder / "devices.json";
  const fs::path copy = folder / "copy.dsv";
  const fs::path saved = folder / "saved.dsv";
  const fs::path importedCsv = folder / "imported-csv.dsv";
  const fs::path importedJson = folder / "imported-json.dsv";
  const fs::path relisted = folder / "relisted.txt";
  const fs::path none = "/dev/null";
  SaveDeviceListFile(original, UniqueRecords(), *ParseFileKey(kKeyText));
  const std::string file = original.string();
  Run({DSV_PROGRAM, "list", file}, none, listed);
  Run({DSV_PROGRAM, "export", file, "--format", "csv"}, none, csv);
  Run({DSV_PROGRAM, "export", file, "--format", "json"}, none, json);

  // The commands of a round, each with its input and output.
  struct Step {
    std::string name;
    std::vector<std::string> command;
    fs::path input;
    fs::path output;
  };
  const std::vector<Step> steps = {
      {"list", {DSV_PROGRAM, "list", file}, none, none},
      {"export_csv", {DSV_PROGRAM, "export", file, "--format", "csv"}, none, none},
      {"export_json", {DSV_PROGRAM, "export", file, "--format", "json"}, none, none},
      {"save", {DSV_PROGRAM, "save", saved.string()}, listed, none},
      {"import_csv", {DSV_PROGRAM, "import", importedCsv.string(), "--format", "csv"}, csv, none},
      {"import_json",
       {DSV_PROGRAM, "import", importedJson.string(), "--format", "json"},
       json,
       none},
  };
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, std::vector<double>> cpuTimes;
  std::map<std::string, double> peaks;
  double sortPeak = 0;
  for (auto _ : state) {
    // Each round starts where the last one ended, so no command always runs
    // on a cache that the one before it warmed.
    const std::size_t round = times["list"].size();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[(i + round) % steps.size()];
      for (const fs::path& made : {saved, importedCsv, importedJson}) {
        if (step.command[3] == made.string()) {
          fs::remove(made);
        }
      }
      const ChildRun run = Run(step.command, step.input, step.output);
      times[step.name].push_back(run.seconds);
      cpuTimes[step.name].push_back(run.cpuSeconds);
      peaks[step.name] = std::max(peaks[step.name], run.peakMiB);
    }
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    sortPeak = std::max(sortPeak, Run({DSV_PROGRAM, "sort", copy.string()}, none, none).peakMiB);
    state.SetIterationTime(times["export_csv"].back());
  }

  const std::string expected = ReadBytes(listed);
  bool same = true;
  for (const fs::path& imported : {importedCsv, importedJson}) {
    Run({DSV_PROGRAM, "list", imported.string()}, none, relisted);
    same = same && ReadBytes(relisted) == expected;
  }
  fs::remove_all(folder);
  if (!same) {
    state.SkipWithError("an imported file does not list as the original");
    return;
  }
  const auto ratios = [&](const std::string& name, const std::string& yardstick) {
    state.counters[name + "_best_s"] = Best(times[name]);
    state.counters[name + "_ratio_best"] = Best(times[name]) / Best(times[yardstick]);
    state.counters[name + "_ratio_median"] = Median(times[name]) / Median(times[yardstick]);
    state.counters[name + "_cpu_ratio_median"] =
        Median(cpuTimes[name]) / Median(cpuTimes[yardstick]);
    state.counters[name + "_MiB"] = peaks[name];
    state.counters[name + "_MiB_to_sort"] = peaks[name] / sortPeak;
  };
  state.counters["list_best_s"] = Best(times["list"]);
  state.counters["save_best_s"] = Best(times["save"]);
  state.counters["sort_MiB"] = sortPeak;
  ratios("export_csv", "list");
  ratios("export_json", "list");
  ratios("import_csv", "save");
  ratios("import_json", "save");
}

BENCHMARK(BM_DsvExchangeAgainstListAndSave)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace devicesieve
