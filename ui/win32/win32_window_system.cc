#include "ui/win32/win32_window_system.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/framework/application.h"
#include "ui/framework/dialog.h"
#include "ui/framework/help_box_placement.h"
#include "ui/win32/native_template.h"
#include "ui/win32/win32_dialog_window.h"

namespace devicesieve {
namespace {

HWND OwnerHandle(DialogWindow* owner) {
  auto* window = dynamic_cast<Win32DialogWindow*>(owner);
  return window == nullptr ? nullptr : window->Handle();
}

UINT BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kNone:
      return 0;
    case MessageIcon::kExclamation:
      return MB_ICONEXCLAMATION;
    case MessageIcon::kStop:
      return MB_ICONHAND;
  }
  return 0;
}

// The longest path the dialog may give back.
constexpr DWORD kPathCapacity = 32768;

// The boxes without owner that this thread has shown, oldest first, and the
// hook that places the next one while it is being shown. Boxes without owner
// nest in each other's message loops on the one thread, so the state is the
// thread's own.
struct UnownedBoxes {
  std::vector<HWND> shown;
  HHOOK hook = nullptr;
};
thread_local UnownedBoxes tUnownedBoxes;

ScreenRect ScreenRectOf(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

ScreenRect FrameOf(HWND window) {
  RECT frame{};
  ::GetWindowRect(window, &frame);
  return ScreenRectOf(frame);
}

HWND VisibleMainWindow() {
  const Application* application = CurrentApplication();
  if (application == nullptr || application->m_pMainWnd == nullptr)
    return nullptr;
  const HWND window = OwnerHandle(application->m_pMainWnd->Window());
  return window != nullptr && ::IsWindowVisible(window) ? window : nullptr;
}

// A box closed while a later one is still open is hidden until its loop ends.
HWND LastOpenUnownedBox() {
  const std::vector<HWND>& shown = tUnownedBoxes.shown;
  const auto open = std::find_if(shown.rbegin(), shown.rend(),
                                 [](HWND box) { return ::IsWindowVisible(box) != FALSE; });
  return open == shown.rend() ? nullptr : *open;
}

// The work area of the monitor that holds the window's centre, or of the
// primary monitor.
ScreenRect WorkAreaAround(HWND reference) {
  POINT centre{0, 0};
  if (reference != nullptr) {
    const ScreenRect frame = FrameOf(reference);
    centre = {frame.left + frame.width / 2, frame.top + frame.height / 2};
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!::GetMonitorInfoA(::MonitorFromPoint(centre, MONITOR_DEFAULTTOPRIMARY), &monitor))
    return {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  return ScreenRectOf(monitor.rcWork);
}

void MoveUnownedBox(HWND box) {
  const HWND mainWindow = VisibleMainWindow();
  const HWND previous = LastOpenUnownedBox();
  HelpBoxSituation situation;
  situation.box = FrameOf(box);
  if (mainWindow != nullptr)
    situation.mainWindow = FrameOf(mainWindow);
  if (previous != nullptr)
    situation.previousBox = FrameOf(previous);
  situation.available = WorkAreaAround(previous != nullptr ? previous : mainWindow);
  situation.titleBarHeight = ::GetSystemMetrics(SM_CYCAPTION);
  const ScreenRect placed = PlaceHelpBox(situation);
  ::SetWindowPos(box, nullptr, placed.left, placed.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsDialogClass(HWND window) {
  char className[16] = {};
  ::GetClassNameA(window, className, sizeof(className));
  return std::strcmp(className, "#32770") == 0;
}

// Runs for the windows of this thread while a box without owner is being
// shown: the first dialog activated is that box, sized and not yet drawn.
LRESULT CALLBACK PlaceOnActivation(int code, WPARAM wParam, LPARAM lParam) {
  UnownedBoxes& boxes = tUnownedBoxes;
  const HHOOK hook = boxes.hook;
  const auto box = reinterpret_cast<HWND>(wParam);
  if (code == HCBT_ACTIVATE && IsDialogClass(box)) {
    ::UnhookWindowsHookEx(hook);
    boxes.hook = nullptr;
    MoveUnownedBox(box);
    boxes.shown.push_back(box);
  }
  return ::CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

std::wstring NativeFileFilter(std::string_view filter) {
  std::wstring list = WideFromCodePage936(filter);
  // The request's list ends with "||"; a filter without that end is taken as
  // far as it goes.
  while (!list.empty() && list.back() == L'|')
    list.pop_back();
  if (list.empty())
    return {};
  for (wchar_t& unit : list) {
    if (unit == L'|')
      unit = L'\0';
  }
  list.push_back(L'\0');
  list.push_back(L'\0');
  return list;
}

std::unique_ptr<DialogWindow> Win32WindowSystem::CreateDialogWindow(
    Dialog& dialog, const DialogTemplate& dialogTemplate, DialogWindow* owner) {
  return std::make_unique<Win32DialogWindow>(dialog, dialogTemplate,
                                             dynamic_cast<Win32DialogWindow*>(owner));
}

void Win32WindowSystem::ShowMessageBox(DialogWindow* owner, std::string_view text,
                                       std::string_view caption, MessageIcon icon) {
  const std::string textBytes(text);
  const std::string captionBytes(caption);
  const HWND ownerHandle = OwnerHandle(owner);
  UnownedBoxes& boxes = tUnownedBoxes;
  if (ownerHandle == nullptr && boxes.hook == nullptr) {
    boxes.hook = ::SetWindowsHookExA(WH_CBT, PlaceOnActivation, nullptr, ::GetCurrentThreadId());
  }
  ::MessageBoxA(ownerHandle, textBytes.c_str(), captionBytes.c_str(), MB_OK | BoxIcon(icon));
  if (ownerHandle != nullptr)
    return;
  // A box that was never activated leaves the hook behind.
  if (boxes.hook != nullptr) {
    ::UnhookWindowsHookEx(boxes.hook);
    boxes.hook = nullptr;
  }
  std::erase_if(boxes.shown, [](HWND box) { return !::IsWindow(box); });
}

std::optional<std::filesystem::path> Win32WindowSystem::ShowFileDialog(
    DialogWindow* owner, const FileDialogRequest& request) {
  std::vector<wchar_t> file(kPathCapacity, L'\0');
  const std::wstring initial = request.initialPath.wstring();
  if (initial.size() < file.size())
    std::copy(initial.begin(), initial.end(), file.begin());
  const std::wstring filter = NativeFileFilter(request.filter);
  const std::wstring extension = WideFromCodePage936(request.defaultExtension);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = OwnerHandle(owner);
  dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kPathCapacity;
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.Flags = OFN_EXPLORER;
  if ((request.options & kFileDialogOverwritePrompt) != 0)
    dialog.Flags |= OFN_OVERWRITEPROMPT;
  if ((request.options & kFileDialogHideReadOnly) != 0)
    dialog.Flags |= OFN_HIDEREADONLY;
  const BOOL chosen = request.mode == FileDialogMode::kSave ? ::GetSaveFileNameW(&dialog)
                                                            : ::GetOpenFileNameW(&dialog);
  if (!chosen)
    return std::nullopt;
  return std::filesystem::path(file.data());
}

}  // namespace devicesieve
