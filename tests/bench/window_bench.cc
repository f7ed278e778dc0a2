// How long the main window takes, on the Qt back end offscreen, to show a list:
// opening a file of N records until the list view has painted them, and sorting
// such a list until the view has painted the new order. The window runs
// modally, as in the program, and the measuring happens inside its run.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "file/device_list_file.h"
#include "file/file_key.h"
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

// The records of a file of the given size, in no particular order, so that a
// sort has work to do. Each file is made once and kept for the whole run; an
// empty path when it could not be written.
const fs::path& ListFile(int count) {
  static QTemporaryDir directory;
  static std::map<int, fs::path> files;
  if (auto found = files.find(count); found != files.end())
    return found->second;
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  char line[40];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%04x_%04x_0640_0480_00_00_00_00", i / 0x10000, i % 0x10000);
    lines.emplace_back(line);
  }
  std::shuffle(lines.begin(), lines.end(), std::mt19937(42));
  fs::path path = NativePath(directory.path()) / (std::to_string(count) + ".dsv");
  if (SaveDeviceListFile(path, lines, *ReadFileKeySetting().key) != SaveOutcome::Saved)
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

BENCHMARK(BM_OpenUntilShown)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SortUntilShown)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
  devicesieve::QtWindowSystem windowSystem;
  devicesieve::SetWindowSystem(&windowSystem);
  devicesieve::SetApplicationName("deviceSieve");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  devicesieve::SetWindowSystem(nullptr);
  return 0;
}
