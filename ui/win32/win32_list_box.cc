/*
 * Keeps an owner-drawn list box in step with lines held elsewhere: the control receives a count,
 * and DrawItem fetches a line by its index when the control asks for that row. LinesReset and
 * LinesAppended read the count from the attached lines, so those must already be changed when they
 * are called. Mouse moves arrive through a window subclass, and TrackLineAt turns them into
 * tooltip text. Setters store their value even when the control handle is null; only the messages
 * are skipped.
 */
#include "ui/win32/win32_list_box.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>

namespace devicesieve {

// The lines are borrowed, not copied, so they must outlive the attachment. Null counts as an empty
// list.
void Win32ListBox::Attach(const DeviceLines* lines) {
  lines_ = lines;
  LinesReset();
}

void Win32ListBox::LinesReset() {
  // Forgetting the line makes the next mouse move fetch the text again, even if the pointer is
  // still over the same index.
  toolTipLine_ = -1;
  if (control_ == nullptr)
    return;
  Select(-1);
  ::SendMessageA(control_, LB_SETCOUNT, static_cast<WPARAM>(HeldCount()), 0);
  ::InvalidateRect(control_, nullptr, TRUE);
}

// Setting the count of a list box without data may drop its selection (systems
// differ); an append keeps it, so it is put back.
void Win32ListBox::LinesAppended(int count) {
  // The count only decides whether there is anything to do; the new total comes from HeldCount().
  if (control_ == nullptr || count <= 0)
    return;
  const int selected = CurrentSelection();
  const auto top = ::SendMessageA(control_, LB_GETTOPINDEX, 0, 0);
  ::SendMessageA(control_, LB_SETCOUNT, static_cast<WPARAM>(HeldCount()), 0);
  ::SendMessageA(control_, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
  Select(selected);
  ::InvalidateRect(control_, nullptr, TRUE);
}

void Win32ListBox::LineRemoved(int index) {
  toolTipLine_ = -1;
  if (control_ == nullptr)
    return;
  // The bound is the control's own count, because the lines may already be one shorter: removing
  // the last of five, index 4, would fail against a held count of 4.
  const auto shown = ::SendMessageA(control_, LB_GETCOUNT, 0, 0);
  if (index < 0 || index >= shown)
    return;
  const int selected = CurrentSelection();
  ::SendMessageA(control_, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  // The selection follows its line, not its index. With 7 selected, removing 3 selects 6, removing
  // 9 keeps 7, and removing 7 clears it; -1 stays -1.
  if (selected == index) {
    Select(-1);
  } else {
    Select(selected > index ? selected - 1 : selected);
  }
  ::InvalidateRect(control_, nullptr, TRUE);
}

void Win32ListBox::LineReplaced(int index) {
  toolTipLine_ = -1;
  if (control_ == nullptr)
    return;
  // The index now names another line, so a selection on it is dropped.
  if (CurrentSelection() == index)
    Select(-1);
  RECT item{};
  if (::SendMessageA(control_, LB_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&item)) != LB_ERR) {
    ::InvalidateRect(control_, &item, TRUE);
  }
}

int Win32ListBox::CurrentSelection() const {
  if (control_ == nullptr)
    return -1;
  const auto selected = ::SendMessageA(control_, LB_GETCURSEL, 0, 0);
  return selected == LB_ERR ? -1 : static_cast<int>(selected);
}

void Win32ListBox::SelectLine(int index) {
  if (control_ == nullptr)
    return;
  Select(index >= 0 && index < HeldCount() ? index : -1);
}

// Affects drawing alone; tooltip text is converted from UTF-8 whatever the encoding.
void Win32ListBox::SetLineEncoding(LineEncoding encoding) {
  encoding_ = encoding;
  if (control_ != nullptr)
    ::InvalidateRect(control_, nullptr, TRUE);
}
namespace {

constexpr COLORREF kMarkedLineColor = RGB(0xC0, 0x00, 0x00);
constexpr UINT_PTR kToolTipSubclass = 1;
constexpr UINT_PTR kLineTool = 1;
// Wide enough for a name; a longer one wraps.
constexpr LPARAM kToolTipWidth = 480;

// Window and id together identify the tool, so each tooltip message must start from this same
// pair. Callers fill in the remaining fields.
TTTOOLINFOW LineTool(HWND list) {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = list;
  tool.uId = kLineTool;
  return tool;
}

// The first conversion call measures and the second fills, so the bytes C3 A9 give one wide unit.
// Empty input returns early because the system call rejects a zero length.
std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty())
    return {};
  const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

// The tooltip relays the list's mouse messages to itself (TTF_SUBCLASS); the
// list's own subclass sees each move first and sets the line's text.
void Win32ListBox::SetLineToolTips(LineToolTipSource source) {
  // Stored before the checks, so a later call swaps the source while the existing tooltip and
  // subclass stay in use.
  toolTipSource_ = std::move(source);
  if (control_ == nullptr || toolTip_ != nullptr)
    return;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  toolTip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, ::GetParent(control_),
                               nullptr, nullptr, nullptr);
  if (toolTip_ == nullptr)
    return;
  TTTOOLINFOW tool = LineTool(control_);
  tool.uFlags = TTF_SUBCLASS;
  tool.lpszText = const_cast<wchar_t*>(L"");
  ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // Without a width the tooltip would show a line break as it stands.
  ::SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, kToolTipWidth);
  ::SetWindowSubclass(control_, &Win32ListBox::ListProcedure, kToolTipSubclass,
                      reinterpret_cast<DWORD_PTR>(this));
}

// The subclass holds a bare pointer to the object, which must therefore live as long as the
// subclass is installed. Messages are passed on in every case, so the list behaves as usual.
LRESULT CALLBACK Win32ListBox::ListProcedure(HWND control, UINT message, WPARAM wParam,
                                             LPARAM lParam, UINT_PTR, DWORD_PTR self) {
  if (message == WM_MOUSEMOVE) {
    // Coordinates are signed: a low word of FFFB means -5, not 65531.
    reinterpret_cast<Win32ListBox*>(self)->TrackLineAt(
        {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
  } else if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(control, &Win32ListBox::ListProcedure, kToolTipSubclass);
  }
  return ::DefSubclassProc(control, message, wParam, lParam);
}

void Win32ListBox::TrackLineAt(POINT point) {
  const auto found = ::SendMessageW(control_, LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
  const bool outside = HIWORD(found) != 0 || found == LB_ERR;
  // The answer holds only 16 bits of a line's index: the index is counted from
  // the top line instead, the rows being all as high.
  int index = -1;
  if (!outside) {
    const auto top = ::SendMessageW(control_, LB_GETTOPINDEX, 0, 0);
    const auto height = ::SendMessageW(control_, LB_GETITEMHEIGHT, 0, 0);
    if (top != LB_ERR && height > 0)
      index = static_cast<int>(top + point.y / height);
  }
  // The source is asked once on entering a line, not on each move within it.
  if (index == toolTipLine_)
    return;
  toolTipLine_ = index;
  TTTOOLINFOW tool = LineTool(control_);
  RECT lineRect{};
  if (index >= 0 && ::SendMessageW(control_, LB_GETITEMRECT, static_cast<WPARAM>(index),
                                   reinterpret_cast<LPARAM>(&lineRect)) != LB_ERR) {
    // Limiting the tool to one row lets the tooltip treat the next row as new ground. Off the
    // lines, the old rectangle stays and the empty text keeps the tooltip away.
    tool.rect = lineRect;
    ::SendMessageW(toolTip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // An empty text shows no tooltip.
  std::wstring text;
  if (index >= 0 && toolTipSource_)
    text = WideFromUtf8(toolTipSource_(index));
  tool.lpszText = text.data();
  ::SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32ListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const auto index = static_cast<std::size_t>(item.itemID);
  // An item id of -1 comes with an empty list that has the focus: the background and focus
  // rectangle are still drawn, without text.
  if (item.itemID != static_cast<UINT>(-1) && lines_ != nullptr && index < lines_->size()) {
    const std::string_view line = (*lines_)[index];
    ::SetBkMode(item.hDC, TRANSPARENT);
    COLORREF color = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    // Selection wins over a mark, so the text keeps the system's highlight colour on the highlight
    // background.
    if (!selected && marks_ && marks_(static_cast<int>(item.itemID)))
      color = kMarkedLineColor;
    ::SetTextColor(item.hDC, color);
    RECT text = item.rcItem;
    text.left += 2;
    constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP;
    // The view need not end in NUL, so the length is passed explicitly.
    const int length = static_cast<int>(std::min<std::size_t>(line.size(), INT_MAX));
    if (encoding_ == LineEncoding::kUtf8) {
      const std::wstring wide = WideFromUtf8(line);
      ::DrawTextW(item.hDC, wide.data(), static_cast<int>(wide.size()), &text, kFormat);
    } else {
      ::DrawTextA(item.hDC, line.data(), length, &text, kFormat);
    }
  }
  if ((item.itemState & ODS_FOCUS) != 0)
    ::DrawFocusRect(item.hDC, &item.rcItem);
}

void Win32ListBox::SetLineMarks(LineMarkSource source) {
  marks_ = std::move(source);
  if (control_ != nullptr)
    ::InvalidateRect(control_, nullptr, TRUE);
}

// The rows are all as high, so the lines in sight follow from the client height.
void Win32ListBox::ShowLine(int index) {
  if (control_ == nullptr || index < 0 || index >= HeldCount())
    return;
  const auto top = ::SendMessageW(control_, LB_GETTOPINDEX, 0, 0);
  const auto height = ::SendMessageW(control_, LB_GETITEMHEIGHT, 0, 0);
  RECT client{};
  ::GetClientRect(control_, &client);
  if (top == LB_ERR || height <= 0)
    return;
  const int shown = std::max(1, static_cast<int>((client.bottom - client.top) / height));
  if (index < top) {
    ::SendMessageW(control_, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
  } else if (index >= top + shown) {
    ::SendMessageW(control_, LB_SETTOPINDEX, static_cast<WPARAM>(index - shown + 1), 0);
  }
}

int Win32ListBox::HeldCount() const {
  if (lines_ == nullptr)
    return 0;
  return static_cast<int>(std::min<std::size_t>(lines_->size(), INT_MAX));
}

// Callers check the control first; -1 clears the selection.
void Win32ListBox::Select(int index) {
  ::SendMessageA(control_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

}  // namespace devicesieve
