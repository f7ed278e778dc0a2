// How long the main window takes, on the Qt back end offscreen, to show a list,
// each beside a yardstick in the same run: opening a file of N records until the
// list view has painted them, against loading the file alone; sorting such a
// list until the view has painted the new order, against the sort alone; a bare
// QListView over a trivial model of N rows, reset and painted, which is what Qt
// itself needs; and one page down at the end of the list, at 1,000 and at
// 1,000,000 lines; and undoing and redoing a clear, a sort and an open of
// 1,000,000 lines until the view has painted, against the command itself. The
// window runs modally, as in the program, and the measuring happens inside its
// run. main() prints the ratios of processor time.
#include <QAbstractButton>
#include <QAbstractListModel>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <string_view>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "file/device_list_file.h"
#include "file/file_key.h"
#include "tests/bench/bench_records.h"
#include "tests/bench/bench_support.h"
#include "ui/device_sieve_dlg.h"
#include "ui/framework/application.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_window_system.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;
namespace ids = main_window_ids;

// Far more rounds of event processing than a paint ever needs.
constexpr int kMaxRounds = 100000;

// Notes each paint of the widget it watches.
class PaintWatch final : public QObject {
 public:
  explicit PaintWatch(QWidget& widget) { widget.installEventFilter(this); }

  void Forget() { painted_ = false; }
  bool Painted() const { return painted_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      painted_ = true;
    return false;
  }

 private:
  bool painted_ = false;
};

// Processes events until the view has painted since the last Forget: a paint
// comes only after the view has laid out the changed lines.
bool UntilPainted(PaintWatch& watch) {
  for (int round = 0; round < kMaxRounds; ++round) {
    if (watch.Painted())
      return true;
    QApplication::processEvents(QEventLoop::AllEvents);
  }
  return watch.Painted();
}

// The records of a list of the given size, in no particular order, so that a
// sort has work to do; the lines share their first bytes, which makes the sort
// compare further.
std::vector<std::string> ShuffledLines(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  char line[40];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%04x_%04x_0640_0480_00_00_00_00", i / 0x10000, i % 0x10000);
    lines.emplace_back(line);
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(42));
  return lines;
}

// A file of those records, made once and kept for the whole run; an empty path
// when it could not be written.
const fs::path& ListFile(int count) {
  static QTemporaryDir directory;
  static std::map<int, fs::path> files;
  if (auto found = files.find(count); found != files.end())
    return found->second;
  fs::path path = NativePath(directory.path()) / (std::to_string(count) + ".dsv");
  if (SaveDeviceListFile(path, ShuffledLines(count), *ReadFileKeySetting().key) !=
      SaveOutcome::Saved)
    path.clear();
  return files.emplace(count, std::move(path)).first->second;
}

// A file of that many records of 300 vendors (see bench_records.h), made once.
const fs::path& RecordsFile(int count) {
  static QTemporaryDir directory;
  static std::map<int, fs::path> files;
  if (auto found = files.find(count); found != files.end())
    return found->second;
  fs::path path = NativePath(directory.path()) / (std::to_string(count) + "-records.dsv");
  if (SaveDeviceListFile(path,
                         BenchRecords(static_cast<std::size_t>(count), BenchVendors::kThreeHundred),
                         *ReadFileKeySetting().key) != SaveOutcome::Saved)
    path.clear();
  return files.emplace(count, std::move(path)).first->second;
}

// Runs the body inside the main window's modal run, with the window's list view
// and sort button, then closes the window. Without a file to open nothing runs:
// a failed open would wait for the user in a message box.
void InMainWindow(benchmark::State& state, const fs::path& file,
                  const std::function<void(CdeviceSieveDlg&, QListView&, QAbstractButton&)>& body) {
  if (file.empty()) {
    state.SkipWithError("the list file could not be written");
    return;
  }
  CdeviceSieveDlg window;
  QTimer::singleShot(0, [&] {
    QWidget* mainWidget = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("dialog-%1").arg(kMainDialogId))
        mainWidget = widget;
    }
    auto* view =
        mainWidget == nullptr
            ? nullptr
            : mainWidget->findChild<QListView*>(QStringLiteral("control-%1").arg(ids::kDeviceList));
    auto* sort =
        mainWidget == nullptr
            ? nullptr
            : mainWidget->findChild<QPushButton*>(QStringLiteral("control-%1").arg(ids::kSort));
    if (view == nullptr || sort == nullptr) {
      state.SkipWithError("the main window has no list view or no sort button");
    } else {
      body(window, *view, *sort);
    }
    window.EndDialog(IDCANCEL);
  });
  window.DoModal();
}

// Yardstick for the open: the file's loading alone.
void BM_LoadAlone(benchmark::State& state) {
  const fs::path& file = ListFile(static_cast<int>(state.range(0)));
  const FileKey key = *ReadFileKeySetting().key;
  for (auto _ : state) {
    const LoadResult result = LoadDeviceListFile(file, key);
    if (result.outcome != LoadOutcome::Loaded) {
      state.SkipWithError("the list file could not be loaded");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenUntilShown(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path& file = ListFile(count);
  InMainWindow(state, file, [&](CdeviceSieveDlg& window, QListView& view, QAbstractButton&) {
    PaintWatch watch(*view.viewport());
    for (auto _ : state) {
      watch.Forget();
      window.OpenFromPath(file);
      if (!UntilPainted(watch)) {
        state.SkipWithError("the view never painted");
        break;
      }
    }
    if (view.model()->rowCount() != count)
      state.SkipWithError("the view does not show every line");
  });
  state.SetItemsProcessed(state.iterations() * count);
}

// Yardstick for the sort: the same lines in a list of their own, sorted alone.
// The list is filled from the same file in the same way as the window fills it
// on opening, which leaves the heap in the same state: the sort's working memory
// then costs both the same, while from a cold heap it cost up to twice as much.
void BM_SortAlone(benchmark::State& state) {
  const fs::path& file = ListFile(static_cast<int>(state.range(0)));
  const FileKey key = *ReadFileKeySetting().key;
  DeviceList list;
  for (auto _ : state) {
    state.PauseTiming();
    list.Assign(LoadDeviceListFile(file, key).records);
    state.ResumeTiming();
    if (list.Count() != state.range(0)) {
      state.SkipWithError("the list file could not be loaded");
      break;
    }
    list.Sort();
    benchmark::DoNotOptimize(list.TextAt(0).data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortUntilShown(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path& file = ListFile(count);
  InMainWindow(state, file, [&](CdeviceSieveDlg& window, QListView& view, QAbstractButton& sort) {
    PaintWatch watch(*view.viewport());
    for (auto _ : state) {
      state.PauseTiming();
      watch.Forget();
      window.OpenFromPath(file);
      const bool opened = UntilPainted(watch);
      watch.Forget();
      state.ResumeTiming();
      if (!opened) {
        state.SkipWithError("the view never painted the opened list");
        break;
      }
      sort.click();
      if (!UntilPainted(watch)) {
        state.SkipWithError("the view never painted the sorted list");
        break;
      }
    }
    if (view.model()->rowCount() != count)
      state.SkipWithError("the view does not show every line");
  });
  state.SetItemsProcessed(state.iterations() * count);
}

// As little as a model can be: every row the same record text.
class TrivialModel final : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid())
      return {};
    return QStringLiteral("0000_0000_0640_0480_00_00_00_00");
  }

  void Reset(int rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  }

 private:
  int rows_ = 0;
};

// Yardstick for both: a bare QListView with uniform rows, of the size and font
// of the main window's list, over the trivial model, reset and painted.
void BM_BareViewResetAndPaint(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  InMainWindow(state, ListFile(1000), [&](CdeviceSieveDlg&, QListView& listView, QAbstractButton&) {
    TrivialModel model;
    QListView view;
    view.setUniformItemSizes(true);
    view.setFont(listView.font());
    view.resize(listView.size());
    view.setModel(&model);
    view.show();
    PaintWatch watch(*view.viewport());
    UntilPainted(watch);
    for (auto _ : state) {
      watch.Forget();
      model.Reset(count);
      if (!UntilPainted(watch)) {
        state.SkipWithError("the view never painted");
        break;
      }
    }
  });
  state.SetItemsProcessed(state.iterations() * count);
}

// One page down, by the scroll bar, from a page above the end of the list
// until the view has painted the last page; going back up is not timed.
void BM_PageDownAtEnd(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path& file = ListFile(count);
  InMainWindow(state, file, [&](CdeviceSieveDlg& window, QListView& view, QAbstractButton&) {
    PaintWatch watch(*view.viewport());
    window.OpenFromPath(file);
    UntilPainted(watch);
    QScrollBar& bar = *view.verticalScrollBar();
    for (auto _ : state) {
      state.PauseTiming();
      bar.setValue(bar.maximum() - bar.pageStep());
      UntilPainted(watch);
      watch.Forget();
      state.ResumeTiming();
      bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
      if (!UntilPainted(watch)) {
        state.SkipWithError("the view never painted");
        break;
      }
    }
    if (bar.value() != bar.maximum() || bar.pageStep() <= 0)
      state.SkipWithError("the view did not scroll a page to the end");
  });
  state.SetItemsProcessed(state.iterations());
}

double ProcessSeconds() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// Opening files of 1,000,000 and 10,000,000 records of 300 vendors until the view
// has painted them, five times each, the sizes taking turns. Prints the best time
// at 10,000,000 over the best at 1,000,000, in processor time and on the clock,
// and at 10,000,000 the worst clock time over the best.
void BM_OpenAtScale(benchmark::State& state) {
  constexpr int kSizes[] = {1'000'000, 10'000'000};
  constexpr int kRounds = 5;
  const fs::path files[] = {RecordsFile(kSizes[0]), RecordsFile(kSizes[1])};
  if (files[1].empty()) {
    state.SkipWithError("the list file could not be written");
    return;
  }
  InMainWindow(state, files[0], [&](CdeviceSieveDlg& window, QListView& view, QAbstractButton&) {
    PaintWatch watch(*view.viewport());
    std::vector<double> wall[2];
    std::vector<double> cpu[2];
    // One round first, untimed: on a virtual machine the first touch of memory
    // that no process has used since the machine started costs the host far more
    // than any later use (the first open of 10,000,000 records took 1.1-1.9 s of
    // processor time against 0.4-0.5 s for the rest).
    for (const fs::path& file : files) {
      watch.Forget();
      window.OpenFromPath(file);
      UntilPainted(watch);
    }
    for (auto _ : state) {
      for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
          const int s = round % 2 == 0 ? turn : 1 - turn;
          watch.Forget();
          const auto start = std::chrono::steady_clock::now();
          const double startCpu = ProcessSeconds();
          window.OpenFromPath(files[s]);
          if (!UntilPainted(watch) || view.model()->rowCount() != kSizes[s]) {
            state.SkipWithError("the view never painted every line");
            return;
          }
          cpu[s].push_back(ProcessSeconds() - startCpu);
          wall[s].push_back(
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
      }
    }
    const auto best = [](const std::vector<double>& v) {
      return *std::min_element(v.begin(), v.end());
    };
    const auto worst = [](const std::vector<double>& v) {
      return *std::max_element(v.begin(), v.end());
    };
    std::printf(
        "Open until shown, 1,000,000 -> 10,000,000 records, best of %d: processor %.3f s -> "
        "%.3f s = %.2fx, clock %.3f s -> %.3f s = %.2fx (at most 11); at 10,000,000 worst/best "
        "%.2f (processor %.2f; at most 1.5)\n",
        kRounds, best(cpu[0]), best(cpu[1]), best(cpu[1]) / best(cpu[0]), best(wall[0]),
        best(wall[1]), best(wall[1]) / best(wall[0]), worst(wall[1]) / best(wall[1]),
        worst(cpu[1]) / best(cpu[1]));
    state.counters["processor_ratio"] = best(cpu[1]) / best(cpu[0]);
    state.counters["clock_ratio"] = best(wall[1]) / best(wall[0]);
    state.counters["worst_over_best"] = worst(wall[1]) / best(wall[1]);
  });
}

enum class Command { kClear, kSort, kOpen };
enum class Phase { kCommand, kUndo, kRedo };

// The command, or its undo or redo by the keys, from a freshly opened list until
// the view has painted; getting there is not timed.
void BM_UndoRedo(benchmark::State& state, Command command, Phase phase) {
  const int count = static_cast<int>(state.range(0));
  const fs::path& file = ListFile(count);
  InMainWindow(state, file, [&](CdeviceSieveDlg& window, QListView& view, QAbstractButton& sort) {
    PaintWatch watch(*view.viewport());
    const auto act = [&](Phase what) {
      watch.Forget();
      switch (what) {
        case Phase::kCommand:
          switch (command) {
            case Command::kClear:
              window.HandleCommand(ids::kClear);
              break;
            case Command::kSort:
              sort.click();
              break;
            case Command::kOpen:
              window.OpenFromPath(file);
              break;
          }
          break;
        case Phase::kUndo:
          window.HandleKey(Ctrl(LetterKey('Z')), ids::kDeviceList);
          break;
        case Phase::kRedo:
          window.HandleKey(Ctrl(LetterKey('Y')), ids::kDeviceList);
          break;
      }
      return UntilPainted(watch);
    };
    for (auto _ : state) {
      state.PauseTiming();
      watch.Forget();
      window.OpenFromPath(file);
      bool ready = UntilPainted(watch);
      if (phase != Phase::kCommand)
        ready = ready && act(Phase::kCommand);
      if (phase == Phase::kRedo)
        ready = ready && act(Phase::kUndo);
      state.ResumeTiming();
      if (!ready || !act(phase)) {
        state.SkipWithError("the view never painted");
        break;
      }
    }
    const int shown = view.model()->rowCount();
    if (shown != window.Devices().Count() || (shown != count && shown != 0))
      state.SkipWithError("the view does not show the list");
  });
  state.SetItemsProcessed(state.iterations() * count);
}

void ListSizesInRealTime(benchmark::internal::Benchmark* benchmark) {
  ListSizes(benchmark);
  benchmark->UseRealTime();
}

BENCHMARK(BM_LoadAlone)->Apply(ListSizesInRealTime);
BENCHMARK(BM_OpenUntilShown)->Apply(ListSizesInRealTime);
BENCHMARK(BM_SortAlone)->Apply(ListSizesInRealTime);
BENCHMARK(BM_SortUntilShown)->Apply(ListSizesInRealTime);
BENCHMARK(BM_BareViewResetAndPaint)->Apply(ListSizesInRealTime);
BENCHMARK(BM_PageDownAtEnd)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAtScale)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void MillionLines(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_UndoRedo, clear, Command::kClear, Phase::kCommand)->Apply(MillionLines);
BENCHMARK_CAPTURE(BM_UndoRedo, undo_clear, Command::kClear, Phase::kUndo)->Apply(MillionLines);
BENCHMARK_CAPTURE(BM_UndoRedo, redo_clear, Command::kClear, Phase::kRedo)->Apply(MillionLines);
BENCHMARK_CAPTURE(BM_UndoRedo, sort, Command::kSort, Phase::kCommand)->Apply(MillionLines);
BENCHMARK_CAPTURE(BM_UndoRedo, undo_sort, Command::kSort, Phase::kUndo)->Apply(MillionLines);
BENCHMARK_CAPTURE(BM_UndoRedo, redo_sort, Command::kSort, Phase::kRedo)->Apply(MillionLines);
BENCHMARK_CAPTURE(BM_UndoRedo, open, Command::kOpen, Phase::kCommand)->Apply(MillionLines);
BENCHMARK_CAPTURE(BM_UndoRedo, undo_open, Command::kOpen, Phase::kUndo)->Apply(MillionLines);
BENCHMARK_CAPTURE(BM_UndoRedo, redo_open, Command::kOpen, Phase::kRedo)->Apply(MillionLines);

// The heap keeps what is freed, blocks of a whole list's size included, for
// the next allocation. With glibc's own thresholds, which move as blocks are
// freed, whether the sort's working memory came from pages already touched or
// from fresh ones changed from one benchmark to the next, and with it the
// sort's time by half on a virtual machine where a fresh page is dear; both a
// command and its yardstick now run on touched pages after their first round.
void KeepFreedMemory() {
  constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

// The window's own share of a command: its time less the work it shares with
// its yardstick, against the bare view's reset and paint.
void PrintRatios(const RatioReporter& report) {
  for (const std::string size : {"1000", "100000", "1000000"}) {
    const auto time = [&](const std::string& name) {
      return report.Time(name + "/" + size + "/real_time");
    };
    const auto less = [](std::optional<double> whole, std::optional<double> part) {
      return whole && part ? std::optional<double>(*whole - *part) : std::nullopt;
    };
    const std::optional<double> bare = time("BM_BareViewResetAndPaint");
    report.PrintRatio("(open until shown - load alone) / bare view at " + size,
                      less(time("BM_OpenUntilShown"), time("BM_LoadAlone")), bare, 1.5);
    report.PrintRatio("(sort until shown - sort alone) / bare view at " + size,
                      less(time("BM_SortUntilShown"), time("BM_SortAlone")), bare, 1.5);
  }
  report.PrintRatio("BM_PageDownAtEnd/1000000/real_time", "BM_PageDownAtEnd/1000/real_time", 1.5);
  // Undo and redo against the command they take back or do again; except the
  // undo of a clear, which shows a million lines where the clear showed none:
  // it is held against what Qt itself needs to show them, the bare view.
  for (const std::string command : {"clear", "sort", "open"}) {
    const std::string yardstick = "BM_UndoRedo/" + command + "/1000000/real_time";
    for (const std::string phase : {"undo_", "redo_"}) {
      const std::string measured = "BM_UndoRedo/" + phase + command + "/1000000/real_time";
      if (phase == "undo_" && command == "clear") {
        report.PrintRatio(measured, "BM_BareViewResetAndPaint/1000000/real_time", 1.5);
        continue;
      }
      report.PrintRatio(measured, yardstick, 1.5);
    }
  }
}

}  // namespace
}  // namespace devicesieve

int main(int argc, char** argv) {
  // Measured offscreen, so that no display or its scaling changes the figures.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  if (!devicesieve::ReadFileKeySetting().key) {
    std::fprintf(stderr, "devicesieve_window_bench: the file key setting is unusable\n");
    return 1;
  }
  // A list the window leaves unsaved is kept in a folder of the run's own.
  const QTemporaryDir stateFolder;
  qputenv("XDG_STATE_HOME", stateFolder.path().toLocal8Bit());
  devicesieve::QtWindowSystem windowSystem;
  devicesieve::SetWindowSystem(&windowSystem);
  devicesieve::SetApplicationName("deviceSieve");
  // Opening at scale (run alone, as the README has it) measures the program as it
  // allocates: the heap's thresholds, which keep blocks up to 32 MiB but not the
  // larger ones of 10,000,000 records, would favour the smaller list.
  const bool atScaleAlone =
      std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::string_view(argument) == "--benchmark_filter=BM_OpenAtScale";
      });
  if (!atScaleAlone) {
    devicesieve::KeepFreedMemory();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  devicesieve::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  devicesieve::PrintRatios(reporter);
  benchmark::Shutdown();
  devicesieve::SetWindowSystem(nullptr);
  return 0;
}
