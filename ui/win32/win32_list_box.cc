#include "ui/win32/win32_list_box.h"

#include <algorithm>
#include <climits>

namespace devicesieve {
namespace {

// Bytes that are not UTF-8 show as the replacement character.
std::wstring WideFromUtf8(const char* text, int length) {
  if (length <= 0)
    return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  if (size <= 0)
    return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), size);
  return wide;
}

}  // namespace

void Win32ListBox::Attach(const std::vector<std::string>* lines) {
  lines_ = lines;
  LinesReset();
}

void Win32ListBox::LinesReset() {
  if (control_ == nullptr)
    return;
  Select(-1);
  ::SendMessageA(control_, LB_SETCOUNT, static_cast<WPARAM>(HeldCount()), 0);
  ::InvalidateRect(control_, nullptr, TRUE);
}

// Setting the count of a list box without data may drop its selection (systems
// differ); an append keeps it, so it is put back.
void Win32ListBox::LinesAppended(int count) {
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
  if (control_ == nullptr)
    return;
  const auto shown = ::SendMessageA(control_, LB_GETCOUNT, 0, 0);
  if (index < 0 || index >= shown)
    return;
  const int selected = CurrentSelection();
  ::SendMessageA(control_, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  if (selected == index) {
    Select(-1);
  } else {
    Select(selected > index ? selected - 1 : selected);
  }
  ::InvalidateRect(control_, nullptr, TRUE);
}

void Win32ListBox::LineReplaced(int index) {
  if (control_ == nullptr)
    return;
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

void Win32ListBox::SetLineEncoding(LineEncoding encoding) {
  encoding_ = encoding;
  if (control_ != nullptr)
    ::InvalidateRect(control_, nullptr, TRUE);
}

void Win32ListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const auto index = static_cast<std::size_t>(item.itemID);
  if (item.itemID != static_cast<UINT>(-1) && lines_ != nullptr && index < lines_->size()) {
    const std::string& line = (*lines_)[index];
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text = item.rcItem;
    text.left += 2;
    constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP;
    const int length = static_cast<int>(std::min<std::size_t>(line.size(), INT_MAX));
    if (encoding_ == LineEncoding::kUtf8) {
      const std::wstring wide = WideFromUtf8(line.data(), length);
      ::DrawTextW(item.hDC, wide.data(), static_cast<int>(wide.size()), &text, kFormat);
    } else {
      ::DrawTextA(item.hDC, line.data(), length, &text, kFormat);
    }
  }
  if ((item.itemState & ODS_FOCUS) != 0)
    ::DrawFocusRect(item.hDC, &item.rcItem);
}

int Win32ListBox::HeldCount() const {
  if (lines_ == nullptr)
    return 0;
  return static_cast<int>(std::min<std::size_t>(lines_->size(), INT_MAX));
}

void Win32ListBox::Select(int index) {
  ::SendMessageA(control_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

}  // namespace devicesieve
