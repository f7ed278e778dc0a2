// How long the main window of the Windows back end takes to show a long list:
// opening a file of N records until the list box reports N lines and has
// painted them, against the same file loaded by dsv.exe (`dsv --raw list FILE`,
// its output to NUL, run from here as a process) and against LoadDeviceListFile
// alone in this process; and one page down at the end of the list, against the
// same at the end of 1,000 lines. Each is the best of several rounds; the ratios
// are printed at the end. Not a test: it is run by hand, under Wine or Windows, from an optimised
// build, and dsv.exe is taken from the folder of this program.
// Usage: devicesieve_win32_window_bench.exe [RECORDS]
#include "ui/win32/win32_api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file/device_list_file.h"
#include "file/file_key.h"
#include "tests/bench/bench_records.h"
#include "ui/device_sieve_app.h"
#include "ui/device_sieve_dlg.h"
#include "ui/framework/application.h"
#include "ui/resource_ids.h"
#include "ui/win32/win32_dialog_window.h"
#include "ui/win32/win32_window_system.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 5;
constexpr int kScrollRounds = 50;
constexpr int kSmallList = 1000;

// The best of the rounds, in seconds, timing the round alone and not what
// prepares it; a negative time when a round failed.
double Best(int rounds, const std::function<void()>& prepare, const std::function<bool()>& round) {
  double best = 0;
  for (int i = 0; i < rounds; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    if (!round())
      return -1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = i == 0 ? elapsed.count() : std::min(best, elapsed.count());
  }
  return best;
}

double Best(const std::function<bool()>& round) {
  return Best(
      kRounds, [] {}, round);
}

// One page down (as a click in the scroll bar below its thumb) from a page
// above the end of the list, until the list box has painted the last page.
double PageDownAtEnd(HWND list) {
  RECT client{};
  ::GetClientRect(list, &client);
  const auto height = ::SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
  const auto count = ::SendMessageA(list, LB_GETCOUNT, 0, 0);
  const auto page = height > 0 ? client.bottom / height : 0;
  if (page <= 0 || count < 2 * page)
    return -1;
  return Best(
      kScrollRounds,
      [&] {
        ::SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(count - 2 * page), 0);
        ::UpdateWindow(list);
      },
      [&] {
        ::SendMessageA(list, WM_VSCROLL, SB_PAGEDOWN, 0);
        ::UpdateWindow(list);
        return ::SendMessageA(list, LB_GETTOPINDEX, 0, 0) == count - page;
      });
}

fs::path ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  path.resize(length);
  return fs::path(path).parent_path();
}

// Runs `dsv --raw list FILE` with its output to NUL; true when it succeeded.
bool RunDsvList(const fs::path& file) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE)
    return false;
  std::wstring command = L"\"" + (ProgramFolder() / "dsv.exe").wstring() + L"\" --raw list \"" +
                         file.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  ::CloseHandle(nul);
  if (!started)
    return false;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return exitCode == 0;
}

struct Figures {
  double window = -1;
  double dsv = -1;
  double load = -1;
  double pageDown = -1;
  double smallPageDown = -1;
};

// The measuring, run from a timer inside the main window's modal run once the
// window shows, which then ends the run.
struct Measuring {
  CdeviceSieveDlg* window = nullptr;
  fs::path file;
  fs::path smallFile;
  int records = 0;
  Figures figures;
  bool done = false;
};
Measuring* measuring = nullptr;

HWND MainHandle(const CdeviceSieveDlg& window) {
  const auto* shown = dynamic_cast<const Win32DialogWindow*>(window.Window());
  return shown == nullptr ? nullptr : shown->Handle();
}

void CALLBACK MeasureInWindow(HWND, UINT, UINT_PTR timer, DWORD) {
  if (measuring == nullptr || measuring->done)
    return;
  Measuring& m = *measuring;
  const HWND main = MainHandle(*m.window);
  if (main == nullptr || !::IsWindowVisible(main))
    return;
  m.done = true;
  ::KillTimer(nullptr, timer);
  const HWND list = ::GetDlgItem(main, main_window_ids::kDeviceList);
  m.figures.window = Best([&] {
    m.window->OpenFromPath(m.file);
    const bool counted = ::SendMessageA(list, LB_GETCOUNT, 0, 0) == m.records;
    ::UpdateWindow(list);
    return counted;
  });
  m.figures.pageDown = PageDownAtEnd(list);
  m.window->OpenFromPath(m.smallFile);
  if (::SendMessageA(list, LB_GETCOUNT, 0, 0) == kSmallList)
    m.figures.smallPageDown = PageDownAtEnd(list);
  m.window->EndDialog(IDCANCEL);
}

int Run(int records) {
  const FileKeySetting setting = ReadFileKeySetting();
  if (!setting.key) {
    std::fprintf(stderr, "the file key setting is unusable\n");
    return 1;
  }
  wchar_t temporary[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temporary);
  const std::string name = "devicesieve-window-bench-" + std::to_string(::GetCurrentProcessId());
  const fs::path file = fs::path(temporary) / (name + ".dsv");
  const fs::path smallFile = fs::path(temporary) / (name + "-small.dsv");
  if (SaveDeviceListFile(file, BenchRecords(static_cast<std::size_t>(records)), *setting.key) !=
          SaveOutcome::Saved ||
      SaveDeviceListFile(smallFile, BenchRecords(kSmallList), *setting.key) != SaveOutcome::Saved) {
    std::fprintf(stderr, "the list files could not be written\n");
    return 1;
  }

  Win32WindowSystem system;
  SetWindowSystem(&system);
  SetApplicationName("deviceSieve");
  CdeviceSieveApp app;
  CdeviceSieveDlg window;
  app.m_pMainWnd = &window;
  Measuring m;
  m.window = &window;
  m.file = file;
  m.smallFile = smallFile;
  m.records = records;
  measuring = &m;
  ::SetTimer(nullptr, 0, 20, &MeasureInWindow);
  window.DoModal();
  measuring = nullptr;
  SetWindowSystem(nullptr);

  m.figures.load =
      Best([&] { return LoadDeviceListFile(file, *setting.key).outcome == LoadOutcome::Loaded; });
  m.figures.dsv = Best([&] { return RunDsvList(file); });
  std::error_code ignored;
  fs::remove(file, ignored);
  fs::remove(smallFile, ignored);

  const Figures& f = m.figures;
  if (f.window < 0 || f.dsv < 0 || f.load < 0 || f.pageDown < 0 || f.smallPageDown < 0) {
    std::fprintf(stderr,
                 "a measurement failed (window %g s, dsv %g s, load %g s, page down %g s and "
                 "%g s)\n",
                 f.window, f.dsv, f.load, f.pageDown, f.smallPageDown);
    return 1;
  }
  std::printf("%d records, best of %d rounds (scrolling: of %d):\n", records, kRounds,
              kScrollRounds);
  std::printf("  open in the main window until the list shows them: %.3f s\n", f.window);
  std::printf("  dsv --raw list, run as a process:                   %.3f s\n", f.dsv);
  std::printf("  LoadDeviceListFile alone:                           %.3f s\n", f.load);
  std::printf("  one page down at the end of the list:               %.3f ms\n", f.pageDown * 1e3);
  std::printf("  the same at the end of %d lines:                  %.3f ms\n", kSmallList,
              f.smallPageDown * 1e3);
  std::printf("window / dsv = %.2f\n", f.window / f.dsv);
  std::printf("window / load alone = %.2f\n", f.window / f.load);
  std::printf("page down / page down at %d lines = %.2f\n", kSmallList,
              f.pageDown / f.smallPageDown);
  return 0;
}

}  // namespace
}  // namespace devicesieve

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
  if (records <= 0) {
    std::fprintf(stderr, "usage: devicesieve_win32_window_bench.exe [RECORDS]\n");
    return 2;
  }
  return devicesieve::Run(records);
}
