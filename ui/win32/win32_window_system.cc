#include "ui/win32/win32_window_system.h"

#include <vector>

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
  ::MessageBoxA(OwnerHandle(owner), textBytes.c_str(), captionBytes.c_str(), MB_OK | BoxIcon(icon));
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
