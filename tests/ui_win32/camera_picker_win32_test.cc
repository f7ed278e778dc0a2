// The device editor's camera picker as real Win32 dialogs under the program's
// window layer, driven from a timer inside their modal loops, with a scripted
// camera source: the list box's lines and selection, a double click on a line,
// 刷新, 确定 with nothing to choose, and Esc.
#include "ui/win32/win32_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "tests/ui_win32/timer_script.h"
#include "text/program_text.h"
#include "ui/add_dlg.h"
#include "ui/device_list_owner.h"
#include "ui/framework/application.h"
#include "ui/resource_ids.h"
#include "ui/win32/win32_window_system.h"

namespace devicesieve {
namespace {

namespace editor = editor_ids;
namespace picker = camera_picker_ids;

// The tests read the first two strings back from the editor's VID and PID boxes, so a change here
// must be matched there.
const ConnectedCamera kDeskCam = {"1d6c", "0a01", "Acme Optics", "Desk Cam",
                                  "Port_#0001.Hub_#0002"};
const ConnectedCamera kChineseCam = {"3c3c", "00ff", "\xE5\xB7\xA5\xE5\x8E\x82 & \xC3\xA9",
                                     "Cam <1>", "Port_#0003.Hub_#0001"};

class FakeOwner final : public DeviceListOwner {
 public:
  const DeviceList& Devices() const override { return devices; }
  int SelectedIndex() const override { return -1; }

  DeviceList devices;
};

std::string Caption(std::u8string_view text) {
  return ProgramText(text);
}

// The steps given to Run execute inside the editor's modal loop, and a test body goes on only
// after the editor has closed. The last step of a test therefore posts the command that ends the
// editor.
class Win32CameraPickerTest : public testing::Test {
 protected:
  Win32CameraPickerTest() {
    SetWindowSystem(&system_);
    SetApplicationName("deviceSieve");
    editor_.m_pMainDlg = &owner_;
  }
  // Runs before the members are destroyed, so the registration is dropped while system_ still
  // exists.
  ~Win32CameraPickerTest() override { SetWindowSystem(nullptr); }

  // The cameras each time the picker asks: the lists in turn, then the last again.
  void ScriptCameras(std::vector<std::vector<ConnectedCamera>> lists) {
    editor_.m_cameraSource = [this, lists = std::move(lists)] {
      // With two lists, calls 0, 1 and 2 give the indexes 0, 1 and 1. At least one list must be
      // passed, if only an empty one, because size() - 1 would wrap around on none.
      const std::size_t next = std::min(calls_, lists.size() - 1);
      ++calls_;
      return lists[next];
    };
  }

  int Run(std::vector<TimerStep> steps) {
    TimerScript script(std::move(steps));
    const int result = editor_.DoModal();
    // An editor that closed early would skip the checks of the remaining steps without a failure;
    // this makes that visible.
    EXPECT_TRUE(script.Finished());
    return result;
  }

  static HWND Editor() { return FindDialog(nullptr, Caption(u8"添加设备")); }
  static HWND Picker() { return FindDialog(Editor(), Caption(u8"选择已连接设备")); }

  static TimerStep OnPicker(std::function<void(HWND picker, HWND list)> act) {
    return [act] {
      const HWND window = Picker();
      // False means the picker is not open yet, and the step is tried again on a later tick.
      if (window == nullptr)
        return false;
      act(window, ::GetDlgItem(window, picker::kCameraList));
      return true;
    };
  }

  static TimerStep OnEditorAlone(std::function<void(HWND editor)> act) {
    return [act] {
      const HWND window = Editor();
      // Waits for the picker to go as well, so that the fields are read after its modal loop has
      // handed over the result.
      if (window == nullptr || Picker() != nullptr)
        return false;
      act(window);
      return true;
    };
  }

  // The click is posted because a sent one would run the picker's modal loop inside this step and
  // hold it there.
  static TimerStep Click(int controlId) {
    return OnEditorAlone([controlId](HWND window) {
      ::PostMessageA(::GetDlgItem(window, controlId), BM_CLICK, 0, 0);
    });
  }

  static std::string Text(HWND window, int controlId) {
    char text[64] = {};
    ::GetDlgItemTextA(window, controlId, text, sizeof text);
    return text;
  }

  static LRESULT Count(HWND list) { return ::SendMessageA(list, LB_GETCOUNT, 0, 0); }
  static LRESULT Selected(HWND list) { return ::SendMessageA(list, LB_GETCURSEL, 0, 0); }

  Win32WindowSystem system_;
  FakeOwner owner_;
  CAddDlg editor_;
  std::size_t calls_ = 0;
};

TEST_F(Win32CameraPickerTest, ADoubleClickedLineFillsTheIdsAndMovesToWidth) {
  ScriptCameras({{kDeskCam, kChineseCam}});
  const int result = Run({
      Click(editor::kPickCamera),
      OnPicker([](HWND, HWND list) {
        EXPECT_EQ(Count(list), 2);
        EXPECT_EQ(Selected(list), 0);
        EXPECT_EQ(::GetFocus(), list);
        // The list box itself turns the double click into LBN_DBLCLK.
        RECT line{};
        ::SendMessageA(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&line));
        // A point 4 pixels inside the line's left edge at half its height: top 16 and bottom 32
        // give y = 24. The first press is sent, so it is complete before the double click, which
        // is posted because it closes the picker.
        const LPARAM at = MAKELPARAM(line.left + 4, (line.top + line.bottom) / 2);
        ::SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessageA(list, WM_LBUTTONUP, 0, at);
        ::PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        ::PostMessageA(list, WM_LBUTTONUP, 0, at);
      }),
      OnEditorAlone([](HWND window) {
        EXPECT_EQ(Text(window, editor::kVid), "3c3c");
        EXPECT_EQ(Text(window, editor::kPid), "00ff");
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(window, editor::kWidth));
        ::PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
      }),
  });
  EXPECT_EQ(result, IDCANCEL);
  // Opening the picker asks the source once, and choosing a line does not ask again.
  EXPECT_EQ(calls_, 1u);
}

TEST_F(Win32CameraPickerTest, RefreshListsAgainAndConfirmNeedsACamera) {
  ScriptCameras({{}, {kDeskCam}});
  const int result = Run({
      Click(editor::kPickCamera),
      OnPicker([](HWND window, HWND list) {
        // A count of 1 alone cannot tell this message line from a camera; the missing selection
        // does.
        EXPECT_EQ(Count(list), 1) << "the line that says there is no camera";
        EXPECT_EQ(Selected(list), LB_ERR);
        ::SendMessageA(window, WM_COMMAND, IDOK, 0);
        ::SendMessageA(list, LB_SETCURSEL, 0, 0);
        ::SendMessageA(window, WM_COMMAND, IDOK, 0);
        // The two IDOK commands were sent, first with nothing selected and then with the message
        // line selected, so both have been handled by now.
        EXPECT_TRUE(::IsWindowVisible(window)) << "确定 with no camera ends nothing";
        ::SendMessageA(::GetDlgItem(window, picker::kRefresh), BM_CLICK, 0, 0);
        EXPECT_EQ(Count(list), 1);
        // The count is 1 as before the refresh, but now the line is selected, since it is a
        // camera.
        EXPECT_EQ(Selected(list), 0);
        ::PostMessageA(window, WM_COMMAND, IDOK, 0);
      }),
      OnEditorAlone([](HWND window) {
        EXPECT_EQ(Text(window, editor::kVid), "1d6c");
        EXPECT_EQ(Text(window, editor::kPid), "0a01");
        ::PostMessageA(window, WM_COMMAND, IDOK, 0);
      }),
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(editor_.Fields(), (DeviceFields{"1d6c", "0a01", 0, 0, 0, 0, 0, 0}));
}

TEST_F(Win32CameraPickerTest, EscapeChangesNothing) {
  ScriptCameras({{kDeskCam}});
  const int result = Run({
      Click(editor::kPickCamera),
      OnPicker([](HWND window, HWND) { ::PostMessageA(window, WM_COMMAND, IDCANCEL, 0); }),
      OnEditorAlone([](HWND window) {
        // The picker had a camera to offer, so an empty box shows that leaving it by IDCANCEL
        // copies nothing.
        EXPECT_EQ(Text(window, editor::kPid), "");
        ::PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
      }),
  });
  EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
}  // namespace devicesieve
