// The file dialog filter in the form the common dialogs take, and the native
// template built from the program's own dialogs.
#include "ui/win32/win32_api.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/dialog_templates.h"
#include "ui/resource_ids.h"
#include "ui/win32/native_template.h"
#include "ui/win32/win32_window_system.h"

namespace devicesieve {
namespace {

TEST(NativeFileFilterTest, PipesBecomeNulsWithASecondNulAtTheEnd) {
  const struct {
    const char* filter;
    std::wstring expected;
  } kCases[] = {
      {"DSV Files (*.dsv)|*.dsv||", std::wstring(L"DSV Files (*.dsv)\0*.dsv\0\0", 25)},
      {"A|*.a|B|*.b||", std::wstring(L"A\0*.a\0B\0*.b\0\0", 13)},
      {"A|*.a", std::wstring(L"A\0*.a\0\0", 7)},
      {"", std::wstring()},
      {"||", std::wstring()},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(NativeFileFilter(c.filter), c.expected) << c.filter;
}

// The dialog manager reads the built template: every control is there with its
// id, and the list box is owner-drawn without data of its own.
TEST(NativeTemplateTest, TheDialogManagerMakesEveryControlOfTheMainWindow) {
  const DialogTemplate& main = MainWindowTemplate();
  const std::vector<std::uint32_t> words = BuildNativeTemplate(main);
  HWND dialog = ::CreateDialogIndirectParamA(
      ::GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()), nullptr,
      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dialog, nullptr);
  char caption[64] = {};
  ::GetWindowTextA(dialog, caption, sizeof(caption));
  EXPECT_STREQ(caption, "deviceSieve");
  EXPECT_TRUE((::GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0);
  for (const ControlTemplate& control : main.controls) {
    const HWND child = ::GetDlgItem(dialog, control.id);
    ASSERT_NE(child, nullptr) << control.id;
    char text[64] = {};
    ::GetWindowTextA(child, text, sizeof(text));
    if (control.kind != ControlKind::kListBox) {
      EXPECT_EQ(std::string(text), control.text) << control.id;
    }
  }
  const auto listStyle = static_cast<DWORD>(
      ::GetWindowLongA(::GetDlgItem(dialog, main_window_ids::kDeviceList), GWL_STYLE));
  EXPECT_EQ(listStyle & (LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS),
            static_cast<DWORD>(LBS_NODATA | LBS_OWNERDRAWFIXED));
  ::DestroyWindow(dialog);
}

}  // namespace
}  // namespace devicesieve
