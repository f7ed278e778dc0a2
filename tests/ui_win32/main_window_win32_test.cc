// The program's windows as real Win32 dialogs, driven in-process from a timer
// inside their own modal loops: drops, the buttons, the editor, message boxes,
// the About item of the system menu, the help boxes and the file dialogs.
#include "ui/win32/win32_api.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file/device_list_file.h"
#include "file/file_key.h"
#include "file/recovery_file.h"
#include "tests/names/test_usb_ids.h"
#include "tests/ui_win32/timer_script.h"
#include "text/program_text.h"
#include "ui/device_sieve_app.h"
#include "ui/device_sieve_dlg.h"
#include "ui/dialog_templates.h"
#include "ui/framework/application.h"
#include "ui/resource_ids.h"
#include "ui/win32/win32_dialog_window.h"
#include "ui/win32/win32_window_system.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;
namespace ids = main_window_ids;

// Each line has 31 characters: four fields of 4, four of 2 and seven underscores. The order is
// deliberately not sorted, so that sorting has a visible effect.
const std::vector<std::string> kFileLines = {
    "zz99_0001_0000_0000_00_00_00_00",
    "ab12_CD34_0640_0480_01_00_02_00",
    "mm55_7777_1920_1080_00_01_00_00",
};

// The result is dereferenced, so the macro must hold a key that ParseFileKey accepts. The tests
// write and read their files with it, which matches the window only while kFileKeyVariable is
// unset.
FileKey DefaultKey() {
  return *ParseFileKey(DEVICESIEVE_DEFAULT_FILE_KEY);
}

// The file dialogs' file name box.
constexpr int kFileNameEdit = 0x480;
// Tried when a dialog has no control with the first id.
constexpr int kFileNameCombo = 0x47C;

// The program's windows on the Win32 back end, as the program runs them: the
// application current, the main window its main window, the default file key,
// and a fresh folder for the files.
class Win32MainWindowTest : public testing::Test {
 protected:
  // The members already exist when this body runs, but no window does: that is created in DoModal,
  // so the window system, the environment and the folder are all in place before it.
  Win32MainWindowTest() {
    SetWindowSystem(&system_);
    SetApplicationName("deviceSieve");
    app_.m_pMainWnd = &window_;
    ::SetEnvironmentVariableA(kFileKeyVariable, nullptr);
    // The C runtime keeps its own copy of the environment, which the Win32 call above does not
    // touch. An empty value removes the variable from it.
    _putenv_s(kFileKeyVariable, "");
    wchar_t temporary[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temporary);
    temporary_ = temporary;
    // The process id and the test's name keep simultaneous runs and the tests of one run apart, as
    // in "devicesieve-win32-1234-TwoHelpBoxesAtOnce".
    dir_ = temporary_ / ("devicesieve-win32-" + std::to_string(::GetCurrentProcessId()) + "-" +
                         testing::UnitTest::GetInstance()->current_test_info()->name());
    // Only the folder itself is made. Its "state" subfolder is left to the code that keeps a list,
    // so finding a file there means that something was kept.
    fs::create_directories(dir_);
    // A list left unsaved is kept here, not among the user's own.
    _wputenv_s(L"LOCALAPPDATA", (dir_ / "state").c_str());
  }
  // The registration goes first, while system_ still exists; the members are destroyed after this
  // body.
  ~Win32MainWindowTest() override {
    SetWindowSystem(nullptr);
    // The file dialogs make the chosen file's folder the current one.
    ::SetCurrentDirectoryW(temporary_.c_str());
    // Windows does not remove a folder that is some process's current one, hence the change of
    // folder before this. The error code form keeps a failed removal from throwing out of a
    // destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Puts a step in front that waits until the main window exists and is visible, so the test's own
  // steps can use Main() without checking for null. Returns the code the window ended with.
  int Run(std::vector<TimerStep> steps) {
    steps.insert(steps.begin(), [this] { return Main() != nullptr && ::IsWindowVisible(Main()); });
    TimerScript script(std::move(steps));
    return window_.DoModal();
  }

  // Null until DoModal has created the window, because a cast of a null pointer gives null. It is
  // looked up on each call for that reason, not stored.
  HWND Main() const {
    const auto* window = dynamic_cast<const Win32DialogWindow*>(window_.Window());
    return window == nullptr ? nullptr : window->Handle();
  }
  HWND List() const { return ::GetDlgItem(Main(), ids::kDeviceList); }

  fs::path WriteList(const std::string& name, const std::vector<std::string>& lines) {
    // The bytes are taken as UTF-8 through u8string, so the file's name does not depend on the
    // active code page.
    const fs::path path = dir_ / fs::path(std::u8string(name.begin(), name.end()));
    EXPECT_EQ(SaveDeviceListFile(path, lines, DefaultKey()), SaveOutcome::Saved);
    return path;
  }

  // What the shell sends when files are dropped on the window: a DROPFILES block
  // with the wide paths, each ended by NUL, and a second NUL.
  TimerStep Drop(std::vector<fs::path> paths) {
    // The paths are captured by value, because the step runs long after Drop has returned.
    return [this, paths] {
      std::wstring names;
      for (const fs::path& path : paths)
        names += path.wstring() + L'\0';
      // For the paths A and B the text is now A, NUL, B, NUL, NUL; the empty name at the end
      // closes the list.
      names += L'\0';
      // One path of 10 characters needs 10 + 1 + 1 = 12 wide characters, so 24 bytes follow the
      // structure.
      const std::size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
      // The block is not freed here: once posted it belongs to the window that receives the drop,
      // as in a real one. Zeroed memory leaves the drop point at 0, 0.
      HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
      auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
      // An offset in bytes from the start of the block to the names, so it has to agree with the
      // copy to drop + 1 below.
      drop->pFiles = sizeof(DROPFILES);
      drop->fWide = TRUE;
      std::memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
      ::GlobalUnlock(block);
      ::PostMessageA(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
      // The step need not wait for the load. Posted messages leave the queue ahead of WM_TIMER, so
      // the drop is handled before a later tick runs the next step.
      return true;
    };
  }

  static TimerStep ClickIn(HWND (*find)(), int controlId) {
    return [find, controlId] {
      const HWND dialog = find();
      if (dialog == nullptr)
        return false;
      ::PostMessageA(::GetDlgItem(dialog, controlId), BM_CLICK, 0, 0);
      return true;
    };
  }

  // Posted, because some of these buttons open a modal dialog, and a sent click would not return
  // to the script until that dialog had closed.
  TimerStep Click(int controlId) {
    return [this, controlId] {
      ::PostMessageA(::GetDlgItem(Main(), controlId), BM_CLICK, 0, 0);
      return true;
    };
  }

  // Sent, so the line is selected when the step ends. LB_SETCURSEL raises no LBN_SELCHANGE, so the
  // window is not notified as it would be after a real click.
  TimerStep Select(int index) {
    return [this, index] {
      ::SendMessageA(List(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
      return true;
    };
  }

  // Checks the list the window holds, the list box and the selection.
  TimerStep ExpectList(std::vector<std::string> lines, int selection, int line) {
    // This step does not wait: it checks once, on its first run, so the change it looks for must
    // have been made by then. The line number is the caller's, since a failure in here would
    // otherwise not tell which check of the test it was.
    return [this, lines, selection, line] {
      SCOPED_TRACE(testing::Message() << "list checked at line " << line);
      EXPECT_EQ(window_.Devices().Lines(), lines);
      EXPECT_EQ(::SendMessageA(List(), LB_GETCOUNT, 0, 0), static_cast<LRESULT>(lines.size()));
      EXPECT_EQ(window_.SelectedIndex(), selection);
      return true;
    };
  }

  // Waits for a message box owned by the main window, checks it, presses OK.
  TimerStep ExpectBox(std::string text, int line) {
    return [this, text, line] {
      // The first dialog found is taken for the box, so no other dialog may be open at this point.
      // With none open the step waits.
      const std::vector<HWND> dialogs = OpenDialogs(Main());
      if (dialogs.empty())
        return false;
      SCOPED_TRACE(testing::Message() << "box expected at line " << line);
      const HWND box = dialogs.front();
      EXPECT_EQ(MessageBoxText(box), text);
      EXPECT_EQ(WindowText(box), "deviceSieve");
      // The system's own button speaks the system's language: 确定 in code page 936.
      EXPECT_EQ(WindowText(::GetDlgItem(box, 1)), "\xC8\xB7\xB6\xA8");
      EXPECT_EQ(::GetWindow(box, GW_OWNER), Main());
      EXPECT_FALSE(::IsWindowEnabled(Main())) << "the owner is disabled while the box is open";
      ::PostMessageA(box, WM_COMMAND, 1, 0);
      return true;
    };
  }

  // The editor, once open: every field typed over, then its confirm button.
  TimerStep FillEditor(std::string caption, std::vector<std::string> texts) {
    return [this, caption, texts] {
      const HWND editor = FindDialog(Main(), caption);
      if (editor == nullptr)
        return false;
      // The order in which the callers give their texts. Fewer than eight leave the remaining
      // boxes as they are; more than eight would run past this array.
      static constexpr int kFields[] = {
          editor_ids::kVid,    editor_ids::kPid, editor_ids::kWidth,  editor_ids::kHeight,
          editor_ids::kAssist, editor_ids::kSdk, editor_ids::kCustom, editor_ids::kReserve};
      for (std::size_t i = 0; i < texts.size(); ++i)
        ::SetDlgItemTextA(editor, kFields[i], texts[i].c_str());
      ::PostMessageA(::GetDlgItem(editor, editor_ids::kConfirm), BM_CLICK, 0, 0);
      return true;
    };
  }

  // Types the path into the open file dialog and presses its OK.
  TimerStep ChooseFile(fs::path path) {
    return [this, path] {
      // The dialog is recognised by having a file name control, so other open dialogs are passed
      // over.
      for (HWND dialog : OpenDialogs(Main())) {
        HWND name = ::GetDlgItem(dialog, kFileNameEdit);
        if (name == nullptr)
          name = ::GetDlgItem(dialog, kFileNameCombo);
        if (name == nullptr)
          continue;
        ::SetWindowTextW(name, path.wstring().c_str());
        ::PostMessageA(dialog, WM_COMMAND, 1, 0);
        return true;
      }
      // No file dialog is open yet, or its controls are not there yet, so the step is tried again.
      return false;
    };
  }

  // The open help boxes, which have no owner.
  std::vector<HWND> HelpBoxes() const {
    static const std::string kHelpCaption = ProgramText(u8"帮助");
    // The order is that of OpenDialogs, so a caller that needs to know which box is older has to
    // remember its handle.
    std::vector<HWND> boxes;
    for (HWND dialog : OpenDialogs(Main())) {
      if (WindowText(dialog) == kHelpCaption)
        boxes.push_back(dialog);
    }
    return boxes;
  }

  // WM_CLOSE ends the main window with IDCANCEL, which is the result the tests that finish this
  // way expect from Run.
  TimerStep CloseMain() {
    return [this] {
      ::PostMessageA(Main(), WM_CLOSE, 0, 0);
      return true;
    };
  }

  // Declared before the dialogs so that it is destroyed after them.
  Win32WindowSystem system_;
  CdeviceSieveApp app_;
  CdeviceSieveDlg window_;
  fs::path temporary_;
  fs::path dir_;
};

// Presses the keys as the keyboard would, through the system's input queue: the
// modifiers down, the key down and up, the modifiers up. The focused control of
// the active window gets them in the next messages.
TimerStep PressKey(WORD key, std::vector<WORD> modifiers = {}) {
  // With 'K' and VK_CONTROL this queues four inputs: Ctrl down, K down, K up, Ctrl up. True means
  // that they are queued, not that they have been handled, so a following step has to wait for the
  // effect or check a state that settles by itself.
  return [key, modifiers] {
    std::vector<INPUT> inputs;
    const auto add = [&inputs](WORD virtualKey, DWORD flags) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = virtualKey;
      input.ki.dwFlags = flags;
      inputs.push_back(input);
    };
    for (WORD modifier : modifiers)
      add(modifier, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    // In reverse order of pressing: Ctrl and Shift go down in that order, then Shift comes up
    // before Ctrl.
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
      add(*modifier, KEYEVENTF_KEYUP);
    // One call for the whole chord, because SendInput does not let other keyboard input in between
    // the events of a single call.
    const UINT sent = ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    EXPECT_EQ(sent, inputs.size());
    return true;
  };
}

// A static inside a function, so the conversion runs at the first use and not while the program's
// globals are being initialised.
const std::string& EditorCaption() {
  static const std::string caption = ProgramText(u8"添加设备");
  return caption;
}

const std::string& EditCaption() {
  static const std::string caption = ProgramText(u8"编辑设备");
  return caption;
}

TEST_F(Win32MainWindowTest, DropAddEditDeleteSortAndClearThroughTheWindows) {
  const fs::path file = WriteList("devices.dsv", kFileLines);
  // The boxes are filled with "800" and "3", and the record holds them padded with zeros to the
  // width of their fields: 0800 and 03.
  const std::string added = "ef56_7890_0800_0600_03_04_05_06";
  const std::string edited = "ff11_2222_0320_0240_00_00_00_01";
  const int result = Run({
      Drop({file, dir_ / "second.txt"}),
      ExpectList(kFileLines, -1, __LINE__),
      [this] {
        // Of the two dropped paths the first gives both the list and the remembered path. The file
        // second.txt is not created by the test.
        EXPECT_EQ(window_.RememberedPath(), dir_ / "devices.dsv");
        return true;
      },
      Select(1),
      Click(ids::kAdd),
      FillEditor(EditorCaption(), {"ef56", "7890", "800", "600", "3", "4", "5", "6"}),
      ExpectList({kFileLines[0], kFileLines[1], kFileLines[2], added}, 1, __LINE__),
      Select(0),
      Click(ids::kEdit),
      [this] {
        const HWND editor = FindDialog(Main(), EditCaption());
        if (editor == nullptr)
          return false;
        char vid[16] = {};
        ::GetDlgItemTextA(editor, editor_ids::kVid, vid, sizeof(vid));
        EXPECT_STREQ(vid, "zz99") << "the editor starts from the selected line";
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(editor, editor_ids::kPid))
            << "the first tab stop has the focus";
        // The step only reads, so the editor is still open for the FillEditor step that follows.
        return true;
      },
      FillEditor(EditCaption(), {"ff11", "2222", "320", "240", "0", "0", "0", "1"}),
      ExpectList({edited, kFileLines[1], kFileLines[2], added}, -1, __LINE__),
      Select(2),
      Click(ids::kDelete),
      ExpectList({edited, kFileLines[1], added}, -1, __LINE__),
      Click(ids::kSort),
      ExpectList({kFileLines[1], added, edited}, -1, __LINE__),
      Click(ids::kClear),
      ExpectList({}, -1, __LINE__),
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
}

// Read through the wide call, because the names hold letters that the ANSI call would lose in code
// page 936. At most 255 characters are returned.
std::wstring WideText(HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  return text;
}

// The editor's two name lines follow the texts of the VID and PID boxes, in wide
// text with every character and '&' as it stands; Enter in PID still confirms.
TEST_F(Win32MainWindowTest, EditorNameLinesFollowTheIdBoxes) {
  // The rows build on each other, since each sets one box and the other keeps its text. After
  // "046D" the PID is still 6001, which this vendor does not have, so the product line empties.
  // With the VID cut to "046" the PID 0825 names nothing, until "046d" completes the pair and both
  // lines fill.
  const struct {
    const char* name;
    int box;
    const char* text;
    std::wstring vendor;
    std::wstring product;
  } kSteps[] = {
      {"known vendor", editor_ids::kVid, "0403", L"AT&T", L""},
      {"known product", editor_ids::kPid, "6001", L"AT&T", L"USB->COM <bridge>"},
      {"upper case, letters outside code page 936", editor_ids::kVid, "046D",
       L"Logitech \u0151 \u0E01", L""},
      {"short vid", editor_ids::kVid, "046", L"", L""},
      {"product of the vendor", editor_ids::kPid, "0825", L"", L""},
      {"vid completed", editor_ids::kVid, "046d", L"Logitech \u0151 \u0E01", L"Webcam C270"},
  };
  // The last row leaves 046d and 0825 in the boxes, so confirming adds the record that begins with
  // them; the fields not typed in come out as zeros.
  const int result = Run({
      Click(ids::kAdd),
      [this, &kSteps] {
        const HWND editor = FindDialog(Main(), EditorCaption());
        if (editor == nullptr)
          return false;
        const HWND vendor = ::GetDlgItem(editor, editor_ids::kVendorName);
        const HWND product = ::GetDlgItem(editor, editor_ids::kProductName);
        const LONG style = ::GetWindowLongA(vendor, GWL_STYLE);
        // WS_TABSTOP is in the mask but not in the expected value, so it must be clear.
        // SS_NOPREFIX keeps '&' from being taken as a mnemonic mark, and the type bits must be
        // exactly the left-aligned style without wrapping.
        EXPECT_EQ(style & (SS_TYPEMASK | SS_NOPREFIX | SS_ENDELLIPSIS | WS_TABSTOP),
                  SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS);
        // The names can be compared directly after the text is set, because the edit control
        // notifies its dialog before SetDlgItemText returns.
        for (const auto& step : kSteps) {
          ::SetDlgItemTextA(editor, step.box, step.text);
          EXPECT_EQ(WideText(vendor), step.vendor) << step.name;
          EXPECT_EQ(WideText(product), step.product) << step.name;
        }
        // The Enter key has to be posted to the box: the dialog's message loop is what turns it
        // into the default button, and a sent message would bypass that loop.
        const HWND pid = ::GetDlgItem(editor, editor_ids::kPid);
        ::SetFocus(pid);
        ::PostMessageA(pid, WM_KEYDOWN, VK_RETURN, 0);
        return true;
      },
      ExpectList({"046d_0825_0000_0000_00_00_00_00"}, -1, __LINE__),
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
}

// The tooltip control of this thread that the window owns and that holds the
// list's tool (the buttons have a tooltip of their own).
HWND ToolTipOf(HWND owner, HWND list) {
  // Carries the arguments and the result through the callback's LPARAM, since a lambda passed as a
  // Win32 callback cannot capture.
  struct Search {
    HWND owner;
    HWND list;
    HWND found;
  } search{owner, list, nullptr};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        // The class and the owner are checked first, so that only the window's own tooltips are
        // asked for the tool. TRUE goes on with the next window.
        if (std::wstring(name) != TOOLTIPS_CLASSW || ::GetWindow(window, GW_OWNER) != search.owner)
          return TRUE;
        TTTOOLINFOW tool{};
        // The size of the older structure, which comctl32 accepts before its version 6 as well; a
        // larger size is refused there.
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.hwnd = search.list;
        // A tool is identified by the pair of hwnd and uId, so this number must be the one under
        // which the list's tool was added. The tooltip test below uses the same pair.
        tool.uId = 1;
        if (::SendMessageW(window, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) == FALSE)
          return TRUE;
        search.found = window;
        // Ends the enumeration with the first match.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The pointer moving inside a line's rectangle gives the tooltip that line's
// names and its meaning or problems; the text is read back from the tooltip, without waiting for it
// to pop up.
TEST_F(Win32MainWindowTest, TooltipFollowsTheLineUnderThePointer) {
  // The meaning expected for a record whose six fields after the ids are all zero.
  const std::wstring kDefaults = L"主摄像头 · 不插值 · DirectShow";
  // Row 1 has a known vendor but an unknown product, so the product line is left out. Row 2 has an
  // unknown vendor, so it gets no names although 6001 is known under 0403, and its size loses the
  // leading zero: 1280×720. Row 3 lacks its last field of 2 and an underscore, 31 - 3 = 28
  // characters, and has a letter in its height. Row 5 repeats row 0, so the last move goes between
  // two equal lines.
  const struct {
    const char* line;
    std::wstring tip;
  } kRows[] = {
      {"0403_6001_0000_0000_00_00_00_00", L"AT&T\nUSB->COM <bridge>\n" + kDefaults},
      {"046D_ffff_0000_0000_00_00_00_00", L"Logitech \u0151 \u0E01\n" + kDefaults},
      {"abcd_6001_1280_0720_01_00_02_00", L"辅摄像头 · 插值 1280×720 · DirectShow · 定制 2"},
      {"\xB4\xF2\xBF\xAA_0825_0000_00x0_00_00_00", L"长度 28，应为 31；HEIGHT 不是数字"},
      {"046d_0825_0000_0000_00_00_00_00", L"Logitech \u0151 \u0E01\nWebcam C270\n" + kDefaults},
      {"0403_6001_0000_0000_00_00_00_00", L"AT&T\nUSB->COM <bridge>\n" + kDefaults},
  };
  std::vector<std::string> lines;
  for (const auto& row : kRows)
    lines.push_back(row.line);
  const fs::path file = WriteList("names.dsv", lines);
  const int result = Run({
      Drop({file}),
      ExpectList(lines, -1, __LINE__),
      [this, &kRows] {
        const HWND toolTip = ToolTipOf(Main(), List());
        EXPECT_NE(toolTip, nullptr);
        // True and not false: the script goes on and closes the window, with the failure already
        // recorded, where false would keep waiting for a tooltip.
        if (toolTip == nullptr)
          return true;
        // Without this style the tooltip would treat the '&' in "AT&T" as a mnemonic prefix and
        // not show it.
        EXPECT_NE(::GetWindowLongA(toolTip, GWL_STYLE) & TTS_NOPREFIX, 0);
        // Bottom to top and back, so that every move lands on another line.
        for (int row : {4, 3, 2, 1, 0, 5}) {
          SCOPED_TRACE(kRows[row].line);
          RECT line{};
          ::SendMessageA(List(), LB_GETITEMRECT, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&line));
          ::SendMessageA(List(), WM_MOUSEMOVE, 0,
                         MAKELPARAM((line.left + line.right) / 2, (line.top + line.bottom) / 2));
          wchar_t text[256] = {};
          TTTOOLINFOW tool{};
          tool.cbSize = TTTOOLINFOW_V2_SIZE;
          tool.hwnd = List();
          tool.uId = 1;
          // The tooltip copies its text into this buffer. It is cleared for each row, so a text
          // left from the row before cannot pass the check.
          tool.lpszText = text;
          ::SendMessageW(toolTip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
          EXPECT_EQ(std::wstring(text), kRows[row].tip);
        }
        return true;
      },
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(Win32MainWindowTest, LoadFailureAndEditWithoutSelectionAreReportedInOwnedBoxes) {
  const fs::path bad = dir_ / "bad.dsv";
  // The temporary stream closes at the end of this statement, so the 64 bytes are on disk before
  // the file is dropped. The file can be opened, unlike missing.dsv, but holds no list.
  std::ofstream(bad, std::ios::binary) << std::string(64, 'x');
  const int result = Run({
      Drop({dir_ / "missing.dsv"}),
      ExpectBox(MessageOf(LoadOutcome::OpenFailed), __LINE__),
      ExpectList({}, -1, __LINE__),
      Drop({bad}),
      [this, bad] {
        const std::vector<HWND> boxes = OpenDialogs(Main());
        if (boxes.empty())
          return false;
        // The text is only required not to be empty, which is why this step handles the box itself
        // and does not use ExpectBox.
        EXPECT_FALSE(MessageBoxText(boxes.front()).empty());
        // The path is remembered although its content could not be loaded.
        EXPECT_EQ(window_.RememberedPath(), bad);
        ::PostMessageA(boxes.front(), WM_COMMAND, 1, 0);
        return true;
      },
      Click(ids::kEdit),
      ExpectBox(ProgramText(u8"参数错误。"), __LINE__),
      [this] {
        EXPECT_TRUE(OpenDialogs(Main()).empty()) << "no editor opens";
        EXPECT_TRUE(::IsWindowEnabled(Main()));
        return true;
      },
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(Win32MainWindowTest, TheAboutItemOfTheSystemMenuOpensTheAboutBox) {
  static const std::string kAboutCaption = ProgramText(u8"关于 deviceSieve");
  const int result = Run({
      [this] {
        // FALSE asks for the window's own copy of the menu, the one to which the program's items
        // were added.
        HMENU menu = ::GetSystemMenu(Main(), FALSE);
        // The positions are counted from the end, so the test does not depend on how many standard
        // items come first. With 13 items, About is at 8, its separator at 9, and undo, redo and
        // restore at 10 to 12. GetMenuItemID gives 0 for a separator.
        const int count = ::GetMenuItemCount(menu);
        // About after a separator of its own, then undo and redo after another.
        EXPECT_EQ(::GetMenuItemID(menu, count - 5), static_cast<UINT>(kAboutCommand));
        EXPECT_EQ(::GetMenuItemID(menu, count - 4), 0u) << "a separator";
        EXPECT_EQ(::GetMenuItemID(menu, count - 3), static_cast<UINT>(kUndoCommand));
        EXPECT_EQ(::GetMenuItemID(menu, count - 2), static_cast<UINT>(kRedoCommand));
        EXPECT_EQ(::GetMenuItemID(menu, count - 1), static_cast<UINT>(kRestoreCommand));
        char text[64] = {};
        ::GetMenuStringA(menu, kAboutCommand, text, sizeof(text), MF_BYCOMMAND);
        EXPECT_EQ(std::string(text), ProgramText(u8"关于 deviceSieve(&A)..."));
        EXPECT_NE(::SendMessageA(Main(), WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(::SendMessageA(Main(), WM_QUERYDRAGICON, 0, 0), 0);
        return true;
      },
      [this] {
        ::PostMessageA(Main(), WM_SYSCOMMAND, kAboutCommand, 0);
        // The command is posted because the About box is modal; sending it would block the script
        // until the box was closed.
        return true;
      },
      [this] {
        const HWND about = FindDialog(Main(), kAboutCaption);
        if (about == nullptr)
          return false;
        EXPECT_EQ(::GetWindow(about, GW_OWNER), Main());
        EXPECT_FALSE(::IsWindowEnabled(Main()));
        bool iconShown = false;
        bool versionShown = false;
        // The icon and the version are looked for among all child windows, so the test needs no
        // control ids. Once a flag is true it stays so, whatever later children answer.
        for (HWND child = ::GetWindow(about, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
          iconShown = iconShown || ::SendMessageA(child, STM_GETICON, 0, 0) != 0;
          versionShown = versionShown || WindowText(child) == ProgramText(u8"deviceSieve，1.0 版");
        }
        EXPECT_TRUE(iconShown);
        EXPECT_TRUE(versionShown);
        ::PostMessageA(::GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
        return true;
      },
      [this] {
        // Waits until the box has gone, since the owner is enabled again only when the modal
        // dialog ends.
        if (!OpenDialogs(Main()).empty())
          return false;
        EXPECT_TRUE(::IsWindowEnabled(Main()));
        return true;
      },
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
}

// Records the key chords it takes (Ctrl+K anywhere, Delete on the list) with
// the control that had the focus; 打开 shows a box owned by the window.
class KeyChordDialog : public Dialog {
 public:
  // Uses the main window's template, so the focus can be put on real controls such as the list and
  // the save button.
  KeyChordDialog() : Dialog(MainWindowTemplate()) {}

  // The defaulted comparison lets EXPECT_EQ compare whole vectors of these, chord and focus
  // together.
  struct Taken {
    KeyChord chord;
    int focus;
    friend bool operator==(const Taken&, const Taken&) = default;
  };
  std::vector<Taken> taken;

  HWND Handle() const {
    const auto* window = dynamic_cast<const Win32DialogWindow*>(Window());
    return window == nullptr ? nullptr : window->Handle();
  }

 protected:
  // True marks the command as handled. MessageBox returns only after its box is closed, so while
  // the box is open this call is still running.
  bool RouteCommand(int id) override {
    if (id == ids::kOpen)
      MessageBox("owned");
    return id == ids::kOpen;
  }
  bool RouteKey(KeyChord chord, int focusedControl) override {
    // Delete counts only while the list has the focus; with the focus on another control it is not
    // recorded and false is returned, so the key is left to its usual handling.
    const bool mine = chord == Ctrl(LetterKey('K')) ||
                      (chord == Plain(Key::kDelete) && focusedControl == ids::kDeviceList);
    if (mine)
      taken.push_back({chord, focusedControl});
    return mine;
  }
};

TEST(Win32KeyChords, ReachTheWindowWhateverHasTheFocusButNotThroughAnOwnedBox) {
  Win32WindowSystem system;
  SetWindowSystem(&system);
  SetApplicationName("deviceSieve");
  KeyChordDialog dialog;
  using Taken = KeyChordDialog::Taken;
  // Builds a step, so that the handle is looked up when the step runs; when the script is put
  // together the window does not exist yet.
  const auto focus = [&dialog](int controlId) -> TimerStep {
    return [&dialog, controlId] {
      ::SetFocus(::GetDlgItem(dialog.Handle(), controlId));
      return true;
    };
  };
  // Waits until enough chords have arrived, then compares the whole record, so a surplus one fails
  // as well. That is how Delete, Alt+K and Ctrl+Shift+K on the save button are shown not to be
  // taken: the Ctrl+K after them must be the third entry.
  const auto expectTaken = [&dialog](std::vector<Taken> expected) -> TimerStep {
    return [&dialog, expected] {
      if (dialog.taken.size() < expected.size())
        return false;
      EXPECT_EQ(dialog.taken, expected);
      return true;
    };
  };
  // Filled by one step and used by a later one, both through a reference.
  HWND box = nullptr;
  TimerScript script({
      [&dialog] { return dialog.Handle() != nullptr && ::IsWindowVisible(dialog.Handle()); },
      focus(ids::kDeviceList),
      PressKey('K', {VK_CONTROL}),
      expectTaken({{Ctrl(LetterKey('K')), ids::kDeviceList}}),
      PressKey(VK_DELETE),
      expectTaken(
          {{Ctrl(LetterKey('K')), ids::kDeviceList}, {Plain(Key::kDelete), ids::kDeviceList}}),
      focus(ids::kSave),
      PressKey(VK_DELETE),
      PressKey('K', {VK_MENU}),
      PressKey('K', {VK_CONTROL, VK_SHIFT}),
      PressKey('K', {VK_CONTROL}),
      expectTaken({{Ctrl(LetterKey('K')), ids::kDeviceList},
                   {Plain(Key::kDelete), ids::kDeviceList},
                   {Ctrl(LetterKey('K')), ids::kSave}}),
      [&dialog] {
        ::PostMessageA(::GetDlgItem(dialog.Handle(), ids::kOpen), BM_CLICK, 0, 0);
        return true;
      },
      [&dialog, &box] {
        const std::vector<HWND> boxes = OpenDialogs(dialog.Handle());
        if (boxes.empty())
          return false;
        box = boxes.front();
        EXPECT_FALSE(::IsWindowEnabled(dialog.Handle()));
        return true;
      },
      PressKey('K', {VK_CONTROL}),
      [&dialog, &box] {
        // Nothing can be waited for when a key should have no effect, so the count is checked in
        // the step after the key press: still the three chords from before the box.
        EXPECT_EQ(dialog.taken.size(), 3u) << "a key reached the window behind its box";
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        return true;
      },
      [&dialog] { return ::IsWindowEnabled(dialog.Handle()) != FALSE; },
      PressKey('K', {VK_CONTROL}),
      [&dialog] {
        // The fourth chord shows that the keys reach the window again once its box is closed.
        if (dialog.taken.size() < 4)
          return false;
        ::PostMessageA(dialog.Handle(), WM_CLOSE, 0, 0);
        return true;
      },
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Finished());
  // Done by hand, as this test has no fixture whose destructor would do it, and system is about to
  // go out of scope.
  SetWindowSystem(nullptr);
}

// The same lookup as the fixture's Main(), for a test that creates its own main windows. Null
// until the dialog is open.
HWND HandleOf(const Dialog& dialog) {
  const auto* window = dynamic_cast<const Win32DialogWindow*>(dialog.Window());
  return window == nullptr ? nullptr : window->Handle();
}

std::wstring StatusOf(HWND main) {
  wchar_t text[128] = {};
  ::GetDlgItemTextW(main, ids::kStatus, text, 128);
  return text;
}

// For a command that the menu does not hold, GetMenuState returns a value with all bits set, so
// such an item counts as greyed too.
bool Greyed(HWND main, int command) {
  const UINT state =
      ::GetMenuState(::GetSystemMenu(main, FALSE), static_cast<UINT>(command), MF_BYCOMMAND);
  return (state & MF_GRAYED) != 0;
}

// Undo and redo by the keys and by the system menu, keys that do nothing while
// the editor is open, then the window ended with the list changed, by Esc or by
// Enter on the list, and the list restored in a new window from the menu.
TEST_F(Win32MainWindowTest, UndoRedoByKeysAndMenuThenTheUnsavedListRestoredInANewWindow) {
  const fs::path file = WriteList("devices.dsv", kFileLines);
  const std::vector<std::string> kDeleted = {kFileLines[1], kFileLines[2]};
  // Both ways of ending must keep the changed list, though they return different codes.
  const struct {
    const char* name;
    WORD key;
    int result;
  } kEnds[] = {{"Esc", VK_ESCAPE, IDCANCEL}, {"Enter on the list", VK_RETURN, IDOK}};
  for (const auto& c : kEnds) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Removes what the round before has kept. Otherwise the restore item would not be greyed at
    // the start of this round.
    fs::remove_all(dir_ / "state", ignored);
    CdeviceSieveDlg window;
    // The application's main window must be the one being run. The pointer is put back to the
    // fixture's window at the end of the round, before the local dialogs are destroyed.
    app_.m_pMainWnd = &window;
    const auto main = [&window] { return HandleOf(window); };
    const auto list = [&main] { return ::GetDlgItem(main(), ids::kDeviceList); };
    const auto count = [&window](int lines) -> TimerStep {
      // Unlike ExpectList this step waits, returning false until the list has that many lines, so
      // it can follow a key press directly.
      return [&window, lines] { return window.Devices().Count() == lines; };
    };
    const auto focusList = [&list] {
      ::SetFocus(list());
      return true;
    };
    // The number of lines goes 3, then 2 by deleting, 3 by Ctrl+Z, 2 by Ctrl+Y, 3 by the menu's
    // undo and 2 by Ctrl+Shift+Z. The script thus ends with a changed list.
    TimerScript script({
        [&main] { return main() != nullptr && ::IsWindowVisible(main()); },
        [&main, &file] {
          // The drop as the shell sends it.
          const std::wstring names = file.wstring() + L'\0' + L'\0';
          const std::size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
          HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
          auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
          drop->pFiles = sizeof(DROPFILES);
          drop->fWide = TRUE;
          std::memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
          ::GlobalUnlock(block);
          ::PostMessageA(main(), WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
          return true;
        },
        count(3),
        [&main, &list] {
          EXPECT_EQ(StatusOf(main()), L"devices.dsv · 3 行");
          ::SendMessageA(list(), LB_SETCURSEL, 0, 0);
          ::PostMessageA(::GetDlgItem(main(), ids::kDelete), BM_CLICK, 0, 0);
          return true;
        },
        count(2),
        [&main] {
          // The status tells the file's name, the number of lines and that the list was changed;
          // the undo below takes the last part away again, because the list is back as it was
          // loaded.
          EXPECT_EQ(StatusOf(main()), L"devices.dsv · 2 行 · 已修改");
          EXPECT_FALSE(Greyed(main(), kUndoCommand));
          EXPECT_TRUE(Greyed(main(), kRedoCommand));
          EXPECT_TRUE(Greyed(main(), kRestoreCommand));
          return true;
        },
        focusList,
        PressKey('Z', {VK_CONTROL}),
        count(3),
        [&main, &list] {
          EXPECT_EQ(::SendMessageA(list(), LB_GETCURSEL, 0, 0), LB_ERR) << "no line selected";
          EXPECT_EQ(StatusOf(main()), L"devices.dsv · 3 行");
          // The undone deletion can now be redone. The focus then moves to the save button, so the
          // next key shows that redo does not need the list to be focused.
          EXPECT_FALSE(Greyed(main(), kRedoCommand));
          ::SetFocus(::GetDlgItem(main(), ids::kSave));
          return true;
        },
        PressKey('Y', {VK_CONTROL}),
        count(2),
        // The system menu from the keyboard, and its item by its letter.
        PressKey(VK_SPACE, {VK_MENU}),
        PressKey('U'),
        count(3),
        PressKey('Z', {VK_CONTROL, VK_SHIFT}),
        count(2),
        [&main] {
          ::PostMessageA(::GetDlgItem(main(), ids::kAdd), BM_CLICK, 0, 0);
          return true;
        },
        [&main] { return FindDialog(main(), EditorCaption()) != nullptr; },
        PressKey('Z', {VK_CONTROL}),
        [&main, &window] {
          EXPECT_EQ(window.Devices().Count(), 2) << "the keys act only in the main window";
          ::PostMessageA(FindDialog(main(), EditorCaption()), WM_COMMAND, IDCANCEL, 0);
          return true;
        },
        [&main] { return OpenDialogs(main()).empty() && ::IsWindowEnabled(main()); },
        focusList,
        PressKey(c.key),
    });
    EXPECT_EQ(window.DoModal(), c.result);
    EXPECT_TRUE(script.Finished());
    const std::optional<fs::path> kept = RecoveryFilePath();
    // ASSERT and not EXPECT, because the lines below dereference the path.
    ASSERT_TRUE(kept && fs::exists(*kept));
    // The folder follows LOCALAPPDATA, which the fixture points at "state".
    EXPECT_EQ(kept->parent_path(), dir_ / "state" / "deviceSieve");
    LoadResult loaded = LoadDeviceListFile(*kept, DefaultKey());
    EXPECT_EQ(loaded.records, kDeleted);

    CdeviceSieveDlg restoring;
    app_.m_pMainWnd = &restoring;
    const auto second = [&restoring] { return HandleOf(restoring); };
    TimerScript restore({
        [&second] { return second() != nullptr && ::IsWindowVisible(second()); },
        [&second, &restoring] {
          // A new window starts empty even though a kept list exists; it only offers the restore
          // item.
          EXPECT_EQ(restoring.Devices().Count(), 0);
          EXPECT_EQ(StatusOf(second()), L"未命名 · 0 行");
          EXPECT_FALSE(Greyed(second(), kRestoreCommand));
          return true;
        },
        // The last item of the system menu, reached from the keyboard.
        PressKey(VK_SPACE, {VK_MENU}),
        PressKey(VK_UP),
        PressKey(VK_RETURN),
        [&restoring] { return restoring.Devices().Count() == 2; },
        [&second] {
          // The restored list has no file name and counts as changed.
          EXPECT_EQ(StatusOf(second()), L"未命名 · 2 行 · 已修改");
          ::PostMessageA(second(), WM_CLOSE, 0, 0);
          return true;
        },
    });
    EXPECT_EQ(restoring.DoModal(), IDCANCEL);
    EXPECT_TRUE(restore.Finished());
    // The dialogs of this round are destroyed at the closing brace, so the application must no
    // longer point at one.
    app_.m_pMainWnd = &window_;
  }
}

// The session may end as soon as the window has answered, so a changed list is
// kept while it answers, and the end is never held up.
TEST_F(Win32MainWindowTest, TheEndOfTheSessionKeepsAChangedList) {
  const fs::path file = WriteList("devices.dsv", kFileLines);
  // Asks the disk each time it is called, so the same check serves before and after each message.
  const auto kept = [] {
    const std::optional<fs::path> path = RecoveryFilePath();
    return path && fs::exists(*path);
  };
  const int result = Run({
      Drop({file}),
      [this] { return window_.Devices().Count() == 3; },
      [this, &kept] {
        // TRUE is the answer that lets the session end.
        EXPECT_EQ(::SendMessageA(Main(), WM_QUERYENDSESSION, 0, 0), TRUE);
        EXPECT_FALSE(kept()) << "the list is as opened";
        return true;
      },
      Select(0),
      Click(ids::kDelete),
      [this] { return window_.Devices().Count() == 2; },
      [this, &kept] {
        EXPECT_EQ(::SendMessageA(Main(), WM_QUERYENDSESSION, 0, 0), TRUE);
        EXPECT_TRUE(kept());
        // Taken away so that the next check can succeed only if WM_ENDSESSION keeps the list again
        // by itself.
        RemoveRecoveryFile();
        ::SendMessageA(Main(), WM_ENDSESSION, TRUE, 0);
        EXPECT_TRUE(kept());
        return true;
      },
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
}

// Each press of Help, or of F1 (which the dialog manager turns into WM_HELP),
// opens another box without owner, while the main window goes on working.
TEST_F(Win32MainWindowTest, TwoHelpBoxesAtOnce) {
  const auto helpBoxes = [this] { return HelpBoxes(); };
  const int result = Run({
      Click(ids::kHelp),
      [helpBoxes] { return helpBoxes().size() == 1; },
      [this] {
        EXPECT_TRUE(::IsWindowEnabled(Main()));
        // A null owner is what leaves the main window enabled while the box is open.
        EXPECT_EQ(::GetWindow(OpenDialogs(Main()).front(), GW_OWNER), nullptr);
        return true;
      },
      // WM_HELP carries a pointer, so it can only be sent; the box it opens
      // keeps this step waiting while the next ones run.
      [this] {
        // The structure lives on this step's stack, which lasts as long as the call below. That
        // call returns only when its help box is closed, so the later steps run nested inside it.
        HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, 0, nullptr, 0, {0, 0}};
        ::SendMessageA(Main(), WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        return true;
      },
      [helpBoxes] { return helpBoxes().size() == 2; },
      [helpBoxes] {
        const std::vector<HWND> boxes = helpBoxes();
        // Both indexes exist, because the step before waited for exactly two boxes.
        EXPECT_EQ(MessageBoxText(boxes[0]), MessageBoxText(boxes[1]));
        EXPECT_FALSE(MessageBoxText(boxes[0]).empty());
        for (HWND box : boxes)
          ::PostMessageA(box, WM_COMMAND, 1, 0);
        return true;
      },
      [helpBoxes] { return helpBoxes().empty(); },
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
}

RECT FrameOf(HWND window) {
  RECT frame{};
  ::GetWindowRect(window, &frame);
  return frame;
}

// Rectangles that only touch do not overlap: one ending at x = 10 and one starting at 10 have no
// common area.
bool Overlap(const RECT& a, const RECT& b) {
  RECT common{};
  return ::IntersectRect(&common, &a, &b) != FALSE;
}

// Equal edges count as inside, so a rectangle contains itself.
bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// On the 1024 x 768 screen of Wine's null driver, with the main window at the
// screen's left edge, the first box opens right of it and the second one title
// bar lower and further right, so the first one's title bar stays in sight.
TEST_F(Win32MainWindowTest, HelpBoxesHideNeitherEachOtherNorTheMainWindowsButtons) {
  HWND first = nullptr;
  const int result = Run({
      [this] {
        // The limits checked at the end are written as 1024 and 768, so the screen is confirmed
        // first.
        EXPECT_EQ(::GetSystemMetrics(SM_CXSCREEN), 1024);
        EXPECT_EQ(::GetSystemMetrics(SM_CYSCREEN), 768);
        // Only the left edge is changed: the top is passed on as it is, and SWP_NOSIZE ignores the
        // zero width and height.
        const RECT main = FrameOf(Main());
        ::SetWindowPos(Main(), nullptr, 0, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return true;
      },
      Click(ids::kHelp),
      [this, &first] {
        const std::vector<HWND> boxes = HelpBoxes();
        if (boxes.size() != 1)
          return false;
        // Remembered here, while there is just one box, because the order of two boxes says
        // nothing about their age.
        first = boxes.front();
        return true;
      },
      Click(ids::kHelp),
      [this, &first] {
        const std::vector<HWND> boxes = HelpBoxes();
        if (boxes.size() != 2)
          return false;
        const HWND second = boxes.front() == first ? boxes.back() : boxes.front();
        const RECT main = FrameOf(Main());
        const RECT firstFrame = FrameOf(first);
        const RECT secondFrame = FrameOf(second);
        EXPECT_EQ(main.left, 0);
        // With the main window's right edge at 300, the first box starts at 308, level with the
        // main window's top.
        EXPECT_EQ(firstFrame.left, main.right + 8);
        EXPECT_EQ(firstFrame.top, main.top);
        for (HWND child = ::GetWindow(Main(), GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
          char className[16] = {};
          ::GetClassNameA(child, className, sizeof(className));
          // Only children of the class "Button" have to stay uncovered.
          if (std::strcmp(className, "Button") != 0)
            continue;
          EXPECT_FALSE(Overlap(firstFrame, FrameOf(child))) << ::GetDlgCtrlID(child);
        }
        // The height of a title bar serves as the offset and as the height of the strip to keep in
        // sight. At 20 pixels the second box lies 20 further right and 20 lower, so it begins just
        // under the first one's title bar.
        const int step = ::GetSystemMetrics(SM_CYCAPTION);
        EXPECT_GT(step, 0);
        EXPECT_EQ(secondFrame.left, firstFrame.left + step);
        EXPECT_EQ(secondFrame.top, firstFrame.top + step);
        const RECT firstTitleBar{firstFrame.left, firstFrame.top, firstFrame.right,
                                 firstFrame.top + step};
        EXPECT_FALSE(Contains(secondFrame, firstTitleBar));
        EXPECT_LE(secondFrame.right, 1024);
        EXPECT_LE(secondFrame.bottom, 768);
        for (HWND box : boxes)
          ::PostMessageA(box, WM_COMMAND, 1, 0);
        return true;
      },
      [this] { return HelpBoxes().empty(); },
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(Win32MainWindowTest, SaveAndOpenThroughTheFileDialogs) {
  const fs::path source = WriteList("source.dsv", kFileLines);
  // Another file than the source, so the lines read back after clearing can come only from what
  // was saved.
  const fs::path target = dir_ / "saved.dsv";
  const int result = Run({
      Drop({source}),
      ExpectList(kFileLines, -1, __LINE__),
      Click(ids::kSave),
      ChooseFile(target),
      ExpectBox(MessageOf(SaveOutcome::Saved), __LINE__),
      Click(ids::kClear),
      ExpectList({}, -1, __LINE__),
      Click(ids::kOpen),
      ChooseFile(target),
      ExpectList(kFileLines, -1, __LINE__),
      [this, target] {
        // Opening has replaced the path remembered from the drop.
        EXPECT_EQ(window_.RememberedPath(), target);
        return true;
      },
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
  // Read once more without the window, which shows that the file itself holds the lines under the
  // default key.
  const LoadResult saved = LoadDeviceListFile(target, DefaultKey());
  EXPECT_EQ(saved.outcome, LoadOutcome::Loaded);
  EXPECT_EQ(saved.records, kFileLines);
}

TEST_F(Win32MainWindowTest, AMillionLinesCostTheListBoxNothingPerLine) {
  // The lines are equal except for the last one.
  std::vector<std::string> lines(1000000, kFileLines[1]);
  lines.back() = kFileLines[2];
  const fs::path file = WriteList("million.dsv", lines);
  const int result = Run({
      Drop({file}),
      [this] {
        // Waits for the full number of lines, since the load may take more than one tick.
        if (::SendMessageA(List(), LB_GETCOUNT, 0, 0) != 1000000)
          return false;
        EXPECT_EQ(window_.Devices().Lines().size(), 1000000u);
        return true;
      },
      Select(999999),
      [this] {
        // The last of 1000000 lines, counted from 0, can be selected like any other.
        EXPECT_EQ(window_.SelectedIndex(), 999999);
        return true;
      },
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
}

const std::vector<std::string> kFindLines = {
    "1111_0001_0000_0000_00_00_00_00",
    "046d_0825_1280_0720_01_00_00_00",
    "2222_0002_0000_00x0_00_00_00_00",
    "046D_0826_0000_0000_00_00_00_00",
};

const std::string& FindCaption() {
  static const std::string caption = ProgramText(u8"查找");
  return caption;
}

// The keys go through the system's input queue to the focused list; the find
// box reads its field wide, so a name that code page 936 lacks finds its line;
// a search that finds nothing is told in a box owned by the find box.
TEST_F(Win32MainWindowTest, KeysAndTheFindBoxFindWrapAndTellWhenNothingMatches) {
  const fs::path file = WriteList("find.dsv", kFindLines);
  const auto search = [this](std::wstring typed, int button) -> TimerStep {
    return [this, typed, button] {
      const HWND find = FindDialog(Main(), FindCaption());
      if (find == nullptr)
        return false;
      // The field has the focus as soon as the box is open. It must also be a wide control, or the
      // typed letters would be lost before the search.
      EXPECT_EQ(::GetFocus(), ::GetDlgItem(find, find_ids::kText));
      EXPECT_NE(::IsWindowUnicode(::GetDlgItem(find, find_ids::kText)), FALSE);
      ::SetDlgItemTextW(find, find_ids::kText, typed.c_str());
      ::PostMessageA(::GetDlgItem(find, button), BM_CLICK, 0, 0);
      return true;
    };
  };
  // Waits until the find box has closed and the main window is enabled, then checks the selection.
  // It also puts the focus back on the list, so that the next key press arrives there.
  const auto selected = [this](int index) -> TimerStep {
    return [this, index] {
      if (!OpenDialogs(Main()).empty() || !::IsWindowEnabled(Main()))
        return false;
      EXPECT_EQ(window_.SelectedIndex(), index);
      ::SetFocus(List());
      return true;
    };
  };
  const int result = Run({
      Drop({file}),
      ExpectList(kFindLines, -1, __LINE__),
      [this] {
        ::SetFocus(List());
        return true;
      },
      PressKey('F', {VK_CONTROL}),
      search(L"046d:0826", IDOK),
      selected(3),
      PressKey(VK_F3),
      selected(3),
      PressKey('F', {VK_CONTROL}),
      // The vendor's name "Logitech ő ก" holds it.
      search(L"\u0151", find_ids::kPrevious),
      selected(1),
      PressKey(VK_F3, {VK_SHIFT}),
      selected(3),
      PressKey(VK_F3),
      selected(1),
      PressKey('F', {VK_CONTROL}),
      search(L"\u0E01"
             L"1",
             IDOK),
      [this] {
        const HWND find = FindDialog(Main(), FindCaption());
        if (find == nullptr)
          return false;
        const std::vector<HWND> boxes = OpenDialogs(find);
        for (HWND box : boxes) {
          // The list may hold dialogs that do not belong to the find box, so the owner decides.
          if (box == Main() || ::GetWindow(box, GW_OWNER) != find)
            continue;
          // The typed letter reads back as '?', because this text is compared in code page 936,
          // which lacks it.
          EXPECT_EQ(MessageBoxText(box), ProgramText(u8"找不到“") + "?1" + ProgramText(u8"”"));
          ::PostMessageA(box, WM_COMMAND, IDOK, 0);
          return true;
        }
        return false;
      },
      [this] {
        const HWND find = FindDialog(Main(), FindCaption());
        // The find box is enabled again only after the message box on top of it has closed, and it
        // stays open after a failed search.
        if (find == nullptr || !::IsWindowEnabled(find))
          return false;
        ::PostMessageA(find, WM_COMMAND, IDCANCEL, 0);
        return true;
      },
      selected(1),
      // Delete the selected line; Insert opens the editor, in which Delete is the
      // editor's own.
      PressKey(VK_DELETE),
      ExpectList({kFindLines[0], kFindLines[2], kFindLines[3]}, -1, __LINE__),
      PressKey(VK_INSERT),
      [this] {
        const HWND editor = FindDialog(Main(), EditorCaption());
        if (editor == nullptr)
          return false;
        ::SendMessageA(List(), LB_SETCURSEL, 0, 0);
        return true;
      },
      PressKey(VK_DELETE),
      PressKey('F', {VK_CONTROL}),
      [this] {
        const HWND editor = FindDialog(Main(), EditorCaption());
        EXPECT_NE(editor, nullptr);
        EXPECT_EQ(FindDialog(Main(), FindCaption()), nullptr) << "a key reached the blocked window";
        EXPECT_EQ(window_.Devices().Count(), 3);
        ::PostMessageA(editor, WM_COMMAND, IDCANCEL, 0);
        return true;
      },
      CloseMain(),
  });
  EXPECT_EQ(result, IDCANCEL);
  // The search is remembered as UTF-8. The literal is split because a hex escape takes every hex
  // digit that follows, so "\x81" and "1" would merge.
  EXPECT_EQ(window_.LastSearch(),
            "\xE0\xB8\x81"
            "1");
}

// Whether the drawn line holds a pixel of the colour.
bool DrawnWith(HWND main, HWND list, int index, bool selected, COLORREF color) {
  // Draws into a bitmap in memory by sending the dialog the message a list box would send, so the
  // result depends neither on what is visible nor on when it is painted.
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  // Made compatible with the screen, because a new memory context holds a monochrome bitmap and
  // would give one without colours.
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 240, 16);
  ::ReleaseDC(nullptr, screen);
  // Kept so that it can be selected back at the end; a bitmap still selected in a context cannot
  // be deleted.
  const HGDIOBJ previous = ::SelectObject(memory, bitmap);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_LISTBOX;
  item.CtlID = static_cast<UINT>(main_window_ids::kDeviceList);
  item.itemID = static_cast<UINT>(index);
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = selected ? ODS_SELECTED : 0;
  item.hwndItem = list;
  item.hDC = memory;
  item.rcItem = {0, 0, 240, 16};
  ::SendMessageW(main, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  bool found = false;
  // Looks through 240 × 16 = 3840 pixels at most and stops at the first exact match. One pixel is
  // enough, so smoothed edges of letters do not matter.
  for (int x = 0; x < 240 && !found; ++x) {
    for (int y = 0; y < 16 && !found; ++y)
      found = ::GetPixel(memory, x, y) == color;
  }
  ::SelectObject(memory, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  return found;
}

// A line that is not a normal record is drawn red, and in the selection's text
// colour while selected; Enter on the list still ends the window and a double
// click on a line does nothing.
TEST_F(Win32MainWindowTest, ProblemLinesAreRedAndEnterAndDoubleClickKeepTheirRule) {
  const fs::path file = WriteList("red.dsv", kFindLines);
  constexpr COLORREF kRed = RGB(0xC0, 0x00, 0x00);
  const int result = Run({
      Drop({file}),
      ExpectList(kFindLines, -1, __LINE__),
      [this] {
        EXPECT_TRUE(DrawnWith(Main(), List(), 2, false, kRed));
        EXPECT_FALSE(DrawnWith(Main(), List(), 2, true, kRed));
        EXPECT_TRUE(DrawnWith(Main(), List(), 2, true, ::GetSysColor(COLOR_HIGHLIGHTTEXT)));
        EXPECT_FALSE(DrawnWith(Main(), List(), 1, false, kRed));
        // The buttons' tooltips name their keys.
        const HWND open = ::GetDlgItem(Main(), ids::kOpen);
        // Goes through the top-level tooltip windows one after another, because it is not known
        // which one holds the buttons' tools.
        bool named = false;
        for (HWND tip = ::FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip != nullptr;
             tip = ::FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
          wchar_t text[64] = {};
          TTTOOLINFOW tool{};
          tool.cbSize = TTTOOLINFOW_V2_SIZE;
          tool.hwnd = Main();
          // Here the tool's id is the button's handle, with the main window as hwnd, unlike the
          // list's tool with its fixed number. The text starts empty on each pass, so a tooltip
          // without this tool does not match.
          tool.uId = reinterpret_cast<UINT_PTR>(open);
          tool.lpszText = text;
          ::SendMessageW(tip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&tool));
          named = named || std::wstring(text) == L"打开 (Ctrl+O)";
        }
        EXPECT_TRUE(named) << "no tooltip names 打开's key";
        RECT line{};
        ::SendMessageA(List(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&line));
        const LPARAM at = MAKELPARAM((line.left + line.right) / 2, (line.top + line.bottom) / 2);
        ::PostMessageA(List(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageA(List(), WM_LBUTTONUP, 0, at);
        ::PostMessageA(List(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        ::PostMessageA(List(), WM_LBUTTONUP, 0, at);
        return true;
      },
      [this] {
        // The posted clicks have been handled by now, so a dialog opened by them would be found
        // here.
        EXPECT_TRUE(OpenDialogs(Main()).empty()) << "a double click opened something";
        EXPECT_EQ(window_.Devices().Count(), 4);
        ::SetFocus(List());
        return true;
      },
      PressKey(VK_RETURN),
  });
  // IDOK comes from the Enter pressed on the list; no step closes the window in another way.
  EXPECT_EQ(result, IDOK);
}

}  // namespace
}  // namespace devicesieve
