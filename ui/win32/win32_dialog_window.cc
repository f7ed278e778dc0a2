#include "ui/win32/win32_dialog_window.h"

#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "ui/win32/native_template.h"

namespace devicesieve {
namespace {

HWND ControlOf(HWND window, int controlId) {
  if (window == nullptr || controlId == kNoControlId)
    return nullptr;
  return ::GetDlgItem(window, controlId);
}

std::wstring WideText(HWND control) {
  const int length = ::GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

std::string NarrowText(HWND control) {
  // The narrow length is at most twice the wide one, and is what the call
  // reports; the copy may still be shorter.
  const int length = ::GetWindowTextLengthA(control);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = ::GetWindowTextA(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

// Every owner-drawn list line is as high as the dialog font's letters. The
// message arrives while the controls are made, before WM_INITDIALOG.
void MeasureItem(HWND window, MEASUREITEMSTRUCT& item) {
  HDC context = ::GetDC(window);
  const auto font = reinterpret_cast<HFONT>(::SendMessageA(window, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = font != nullptr ? ::SelectObject(context, font) : nullptr;
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(context, &metrics);
  if (previous != nullptr)
    ::SelectObject(context, previous);
  ::ReleaseDC(window, context);
  item.itemHeight = static_cast<UINT>(std::max<LONG>(metrics.tmHeight, 1));
}

HINSTANCE ProgramInstance() {
  return ::GetModuleHandleA(nullptr);
}

// The chord of a pressed virtual key, or nothing for a key that is no chord
// (Alt chords among them).
std::optional<KeyChord> ChordOf(WPARAM virtualKey) {
  if (::GetKeyState(VK_MENU) < 0)
    return std::nullopt;
  std::optional<Key> key;
  if (virtualKey >= 'A' && virtualKey <= 'Z') {
    key = LetterKey(static_cast<char>(virtualKey));
  } else if (virtualKey == VK_INSERT) {
    key = Key::kInsert;
  } else if (virtualKey == VK_DELETE) {
    key = Key::kDelete;
  } else if (virtualKey >= VK_F2 && virtualKey <= VK_F12) {
    key = static_cast<Key>(static_cast<int>(Key::kF2) + static_cast<int>(virtualKey - VK_F2));
  }
  if (!key)
    return std::nullopt;
  return KeyChord{*key, ModifiersOf(::GetKeyState(VK_CONTROL) < 0, ::GetKeyState(VK_SHIFT) < 0)};
}

// The dialogs of this thread that run, and the one message-filter hook that
// offers their key chords to them. A dialog box runs its own message loop, in
// which accelerator tables never act; the loop hands each message to the
// MSGF_DIALOGBOX filter before the dialog manager sees it.
std::vector<Win32DialogWindow*>& RunningWindows() {
  static std::vector<Win32DialogWindow*> windows;
  return windows;
}

HHOOK& KeyHook() {
  static HHOOK hook = nullptr;
  return hook;
}

// The child of the dialog that holds the window a key went to: the control,
// even when the key went to a window inside it.
HWND ControlHolding(HWND dialog, HWND window) {
  while (window != nullptr && ::GetParent(window) != dialog)
    window = ::GetParent(window);
  return window;
}

LRESULT CALLBACK FilterKeys(int code, WPARAM wParam, LPARAM lParam) {
  if (code != MSGF_DIALOGBOX)
    return ::CallNextHookEx(KeyHook(), code, wParam, lParam);
  const MSG& message = *reinterpret_cast<const MSG*>(lParam);
  if (message.message != WM_KEYDOWN || message.hwnd == nullptr)
    return ::CallNextHookEx(KeyHook(), code, wParam, lParam);
  const HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
  for (Win32DialogWindow* window : RunningWindows()) {
    if (window->Handle() != root || !::IsWindowEnabled(root))
      continue;
    const std::optional<KeyChord> chord = ChordOf(message.wParam);
    if (!chord)
      break;
    const HWND control = message.hwnd == root ? nullptr : ControlHolding(root, message.hwnd);
    const int focused = control == nullptr ? kNoControlId : ::GetDlgCtrlID(control);
    if (window->OfferKey(*chord, focused))
      return TRUE;
    break;
  }
  return ::CallNextHookEx(KeyHook(), code, wParam, lParam);
}

void StartFilteringKeys(Win32DialogWindow& window) {
  RunningWindows().push_back(&window);
  if (KeyHook() == nullptr)
    KeyHook() = ::SetWindowsHookExA(WH_MSGFILTER, &FilterKeys, nullptr, ::GetCurrentThreadId());
}

void StopFilteringKeys(Win32DialogWindow& window) {
  std::vector<Win32DialogWindow*>& windows = RunningWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), &window), windows.end());
  if (!windows.empty() || KeyHook() == nullptr)
    return;
  ::UnhookWindowsHookEx(KeyHook());
  KeyHook() = nullptr;
}

}  // namespace

Win32DialogWindow::Win32DialogWindow(Dialog& dialog, const DialogTemplate& dialogTemplate,
                                     Win32DialogWindow* owner)
    : dialog_(dialog), template_(dialogTemplate) {
  if (owner != nullptr)
    owner_ = owner->Handle();
}

int Win32DialogWindow::RunModal() {
  const std::vector<std::uint32_t> nativeTemplate = BuildNativeTemplate(template_);
  StartFilteringKeys(*this);
  // A wide dialog makes wide controls, whose edit boxes keep every character typed.
  const INT_PTR result =
      template_.unicodeEditBoxes
          ? ::DialogBoxIndirectParamW(
                ProgramInstance(), reinterpret_cast<LPCDLGTEMPLATEW>(nativeTemplate.data()), owner_,
                &Win32DialogWindow::DialogProcedure, reinterpret_cast<LPARAM>(this))
          : ::DialogBoxIndirectParamA(
                ProgramInstance(), reinterpret_cast<LPCDLGTEMPLATEA>(nativeTemplate.data()), owner_,
                &Win32DialogWindow::DialogProcedure, reinterpret_cast<LPARAM>(this));
  StopFilteringKeys(*this);
  window_ = nullptr;
  toolTips_ = nullptr;
  for (auto& [id, listBox] : listBoxes_)
    listBox->Detach();
  if (result == -1 && !ended_)
    return -1;
  return result_;
}

void Win32DialogWindow::EndModal(int result) {
  result_ = result;
  ended_ = true;
  if (window_ != nullptr)
    ::EndDialog(window_, result);
}

std::string Win32DialogWindow::ControlText(int controlId) const {
  const HWND control = ControlOf(window_, controlId);
  if (control == nullptr)
    return {};
  const auto given = givenTexts_.find(controlId);
  if (given != givenTexts_.end() && WideText(control) == given->second.shown)
    return given->second.bytes;
  return NarrowText(control);
}

std::string Win32DialogWindow::ControlUnicodeText(int controlId) const {
  const HWND control = ControlOf(window_, controlId);
  if (control == nullptr)
    return {};
  const std::wstring wide = WideText(control);
  if (wide.empty())
    return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

void Win32DialogWindow::SetControlText(int controlId, std::string_view text) {
  const HWND control = ControlOf(window_, controlId);
  if (control == nullptr || listBoxes_.contains(controlId))
    return;
  const std::string bytes(text);
  ::SetWindowTextA(control, bytes.c_str());
  RememberText(controlId, text);
}

// The dialog manager of a narrow dialog makes narrow controls, which would pass
// a wide text through code page 936. Given its class's wide window procedure,
// the control becomes a wide window and keeps every character.
void Win32DialogWindow::SetControlUnicodeText(int controlId, std::string_view utf8) {
  const HWND control = ControlOf(window_, controlId);
  if (control == nullptr || listBoxes_.contains(controlId))
    return;
  if (!::IsWindowUnicode(control)) {
    const LONG_PTR wideProcedure = static_cast<LONG_PTR>(::GetClassLongPtrW(control, GCLP_WNDPROC));
    ::SetWindowLongPtrW(control, GWLP_WNDPROC, wideProcedure);
  }
  std::wstring wide;
  if (!utf8.empty()) {
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    wide.resize(static_cast<std::size_t>(std::max(length, 0)));
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  }
  ::SetWindowTextW(control, wide.c_str());
}

// The tooltip relays each control's mouse messages to itself (TTF_SUBCLASS);
// its texts are kept here, since the tool points at them.
void Win32DialogWindow::SetControlToolTip(int controlId, std::string_view utf8) {
  const HWND control = ControlOf(window_, controlId);
  if (control == nullptr)
    return;
  if (toolTips_ == nullptr) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    toolTips_ =
        ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, nullptr, nullptr);
    if (toolTips_ == nullptr)
      return;
  }
  std::wstring& text = toolTipTexts_[controlId];
  text.clear();
  if (!utf8.empty()) {
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
  }
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text.data();
  ::SendMessageW(toolTips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32DialogWindow::SetCaption(std::string_view text) {
  if (window_ == nullptr)
    return;
  const std::string bytes(text);
  ::SetWindowTextA(window_, bytes.c_str());
}

// WM_NEXTDLGCTL also selects an edit box's text and moves the default button,
// as the keyboard would.
void Win32DialogWindow::FocusControl(int controlId) {
  const HWND control = ControlOf(window_, controlId);
  if (control == nullptr)
    return;
  ::SendMessageA(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  focusSet_ = true;
}

ListBoxView* Win32DialogWindow::ListBox(int controlId) {
  const auto found = listBoxes_.find(controlId);
  return found == listBoxes_.end() ? nullptr : found->second.get();
}

void Win32DialogWindow::AppendSystemMenuItem(int command, std::string_view text, MenuGroup group) {
  if (window_ == nullptr)
    return;
  HMENU menu = ::GetSystemMenu(window_, FALSE);
  if (menu == nullptr)
    return;
  const std::string bytes(text);
  if (group == MenuGroup::kNewGroup)
    ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(command), bytes.c_str());
  systemCommands_.push_back(command);
}

void Win32DialogWindow::SetSystemMenuItemState(int command, MenuItemState state) {
  if (window_ == nullptr)
    return;
  HMENU menu = ::GetSystemMenu(window_, FALSE);
  if (menu == nullptr)
    return;
  UINT flags = MF_BYCOMMAND;
  switch (state) {
    case MenuItemState::kEnabled:
      flags |= MF_ENABLED;
      break;
    case MenuItemState::kDisabled:
      flags |= MF_GRAYED;
      break;
  }
  ::EnableMenuItem(menu, static_cast<UINT>(command), flags);
}

bool Win32DialogWindow::OfferKey(KeyChord chord, int focusedControl) {
  return dialog_.HandleKey(chord, focusedControl);
}

void Win32DialogWindow::SetIcon(int iconId) {
  if (window_ == nullptr)
    return;
  HICON icon = ::LoadIconA(ProgramInstance(), MAKEINTRESOURCEA(iconId));
  if (icon == nullptr)
    return;
  ::SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  shownIcon_ = icon;
}

INT_PTR CALLBACK Win32DialogWindow::DialogProcedure(HWND window, UINT message, WPARAM wParam,
                                                    LPARAM lParam) {
  if (message == WM_MEASUREITEM) {
    MeasureItem(window, *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    return TRUE;
  }
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Win32DialogWindow*>(lParam);
    ::SetWindowLongPtrA(window, DWLP_USER, lParam);
    self->window_ = window;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<Win32DialogWindow*>(::GetWindowLongPtrA(window, DWLP_USER));
  if (self == nullptr || self->window_ != window)
    return FALSE;
  return self->OnMessage(message, wParam, lParam);
}

BOOL Win32DialogWindow::OnInitDialog() {
  for (const ControlTemplate& control : template_.controls) {
    if (control.kind == ControlKind::kListBox) {
      listBoxes_[control.id] = std::make_unique<Win32ListBox>(ControlOf(window_, control.id));
      continue;
    }
    if (control.kind == ControlKind::kEditBox)
      ::SendMessageA(ControlOf(window_, control.id), EM_SETLIMITTEXT, 0, 0);
    if (control.id != kNoControlId && control.kind != ControlKind::kIcon)
      RememberText(control.id, control.text);
  }
  CentreOverOwner();
  dialog_.HandleInitDialog();
  // FALSE: the dialog has put the focus where it wants it.
  return focusSet_ ? FALSE : TRUE;
}

INT_PTR Win32DialogWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Buttons, Enter and Esc come as BN_CLICKED (0); of the other controls'
      // notifications only an edit box's changed text and a list box's double
      // click are passed on.
      if (HIWORD(wParam) == EN_CHANGE && lParam != 0) {
        dialog_.HandleEditChange(LOWORD(wParam));
        return TRUE;
      }
      if (HIWORD(wParam) == LBN_DBLCLK && listBoxes_.contains(LOWORD(wParam))) {
        dialog_.HandleListDoubleClick(LOWORD(wParam));
        return TRUE;
      }
      if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
      dialog_.HandleCommand(LOWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      dialog_.HandleCommand(IDCANCEL);
      return TRUE;
    case WM_HELP:
      dialog_.HandleHelpKey();
      return TRUE;
    // The session may end as soon as these return, so whatever must be kept is
    // kept now; the session is never held up.
    case WM_QUERYENDSESSION:
      dialog_.HandleEndSession();
      ::SetWindowLongPtrA(window_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE)
        dialog_.HandleEndSession();
      ::SetWindowLongPtrA(window_, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case WM_SYSCOMMAND: {
      const int command = static_cast<int>(wParam & 0xFFF0);
      if (std::find(systemCommands_.begin(), systemCommands_.end(), command) ==
          systemCommands_.end()) {
        return FALSE;
      }
      dialog_.HandleSystemCommand(static_cast<int>(wParam));
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      const auto found = listBoxes_.find(static_cast<int>(item.CtlID));
      if (found == listBoxes_.end())
        return FALSE;
      found->second->DrawItem(item);
      return TRUE;
    }
    case WM_PAINT:
      return PaintMinimised() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(shownIcon_);
    default:
      return FALSE;
  }
}

// Without a position of its own a dialog would stand at its owner's top left
// corner (or the screen's); it is centred over the owner, or on the screen.
void Win32DialogWindow::CentreOverOwner() const {
  RECT area{};
  if (owner_ != nullptr && !::IsIconic(owner_)) {
    ::GetWindowRect(owner_, &area);
  } else {
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT self{};
  ::GetWindowRect(window_, &self);
  const int width = self.right - self.left;
  const int height = self.bottom - self.top;
  const int x = area.left + (area.right - area.left - width) / 2;
  const int y = area.top + (area.bottom - area.top - height) / 2;
  ::SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A minimised window shows its icon in the middle of what is left of it.
bool Win32DialogWindow::PaintMinimised() {
  if (!::IsIconic(window_) || shownIcon_ == nullptr)
    return false;
  PAINTSTRUCT paint{};
  HDC context = ::BeginPaint(window_, &paint);
  ::SendMessageA(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
  RECT client{};
  ::GetClientRect(window_, &client);
  const int iconWidth = ::GetSystemMetrics(SM_CXICON);
  const int iconHeight = ::GetSystemMetrics(SM_CYICON);
  const int x = (client.right - client.left - iconWidth + 1) / 2;
  const int y = (client.bottom - client.top - iconHeight + 1) / 2;
  ::DrawIcon(context, x, y, shownIcon_);
  ::EndPaint(window_, &paint);
  return true;
}

// The paths are read wide, so no file name passes through a code page.
void Win32DialogWindow::DropFiles(HDROP drop) {
  std::vector<std::filesystem::path> paths;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT index = 0; index < count; ++index) {
    const UINT length = ::DragQueryFileW(drop, index, nullptr, 0);
    std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
    const UINT copied = ::DragQueryFileW(drop, index, path.data(), length + 1);
    path.resize(copied);
    paths.emplace_back(std::move(path));
  }
  if (!paths.empty())
    dialog_.HandleDropFiles(paths);
  ::DragFinish(drop);
}

void Win32DialogWindow::RememberText(int controlId, std::string_view bytes) {
  const HWND control = ControlOf(window_, controlId);
  if (control == nullptr)
    return;
  givenTexts_[controlId] = {std::string(bytes), WideText(control)};
}

}  // namespace devicesieve
