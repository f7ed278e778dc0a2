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

extern char** environ;

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

constexpr char kKeyText[] = "0123456789abcdef";
constexpr std::size_t kRecords = 1'000'000;
constexpr int kRuns = 5;

struct ChildRun {
  double seconds = 0;
  // User and system time: on a shared machine a child may wait long for a core.
  double cpuSeconds = 0;
  double peakMiB = 0;
};

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs the program under /usr/bin/time with LC_ALL=C and the file key set, its
// standard input from a file and its output to one, and fails unless it exits
// with 0.
ChildRun Run(std::vector<std::string> command, const fs::path& input, const fs::path& output) {
  const fs::path peakFile =
      fs::temp_directory_path() / ("devicesieve-exchange-bench-peak-" + std::to_string(::getpid()));
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peakFile.string()};
  argv.insert(argv.end(), command.begin(), command.end());
  std::vector<std::string> environment = {"LC_ALL=C",
                                          std::string("DEVICESIEVE_FILE_KEY=") + kKeyText};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("LC_ALL=") && !text.starts_with("DEVICESIEVE_FILE_KEY=")) {
      environment.emplace_back(text);
    }
  }
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
      result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> environmentPointers = pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                   environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw std::runtime_error(command[1] + " failed");
  }
  double peakKiB = 0;
  std::ifstream(peakFile) >> peakKiB;
  fs::remove(peakFile);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), Seconds(usage.ru_utime) + Seconds(usage.ru_stime), peakKiB / 1024.0};
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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

double Best(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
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
