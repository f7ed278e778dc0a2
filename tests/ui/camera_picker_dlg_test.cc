// The camera picker and the editor's button that opens it, on the scripted back
// end with a scripted camera source: no test here looks at the machine's devices.
#include "ui/camera_picker_dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device_list.h"
#include "tests/ui/fake_device_list_owner.h"
#include "tests/ui/scripted_window_system.h"
#include "text/program_text.h"
#include "ui/add_dlg.h"
#include "ui/device_list_owner.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace editor = editor_ids;
namespace picker = camera_picker_ids;

// The two desk cameras agree in everything but the last field, so they show that the ids decide
// whether a camera counts as listed, while that field tells their lines apart.
const ConnectedCamera kDeskCam = {"1d6c", "0a01", "Acme Optics", "Desk Cam", "1-1"};
const ConnectedCamera kDeskCamOnHub = {"1d6c", "0a01", "Acme Optics", "Desk Cam", "1-2.3"};
// A maker with characters outside code page 936 and an ampersand.
const ConnectedCamera kChineseCam = {"3c3c", "00ff", "\xE5\xB7\xA5\xE5\x8E\x82 & \xC3\xA9",
                                     "\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4", "3-1"};

const std::string kDeskCamLine = "1d6c:0a01  Acme Optics  Desk Cam  [1-1]";
const std::string kChineseCamLine =
    "3c3c:00ff  \xE5\xB7\xA5\xE5\x8E\x82 & \xC3\xA9  \xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4  [3-1]";

// Copies the bytes unchanged, because the picker's lines are compared as UTF-8, while captions and
// message boxes are compared with ProgramText.
std::string Utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

// A source that gives each of its lists in turn, then the last one again.
class ScriptedCameras {
 public:
  // Needs at least one list: with none, size() - 1 in Source would wrap around and the index would
  // be out of range.
  explicit ScriptedCameras(std::vector<std::vector<ConnectedCamera>> lists)
      : lists_(std::move(lists)) {}

  CameraSource Source() {
    // The closure holds a pointer to this object, so the object must outlive every copy of the
    // source.
    return [this] {
      // With three lists, calls_ 0, 1 and 2 pick those indexes, and a fourth call picks min(3, 2)
      // = 2.
      const std::size_t next = std::min(calls_, lists_.size() - 1);
      ++calls_;
      return lists_[next];
    };
  }
  std::size_t Calls() const { return calls_; }

 private:
  std::vector<std::vector<ConnectedCamera>> lists_;
  std::size_t calls_ = 0;
};

// Builds a step that checks the list when the script reaches it. A selected of -1 means that no
// line is selected.
ScriptStep ExpectLines(std::vector<std::string> lines, int selected) {
  return [lines = std::move(lines), selected](ScriptedDialogWindow& window) {
    ScriptedListBox* list = window.List(picker::kCameraList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Encoding(), LineEncoding::kUtf8);
    EXPECT_EQ(list->ShownLines(), lines);
    EXPECT_EQ(list->CurrentSelection(), selected);
  };
}

ScriptStep ExpectIds(std::string vid, std::string pid, int focused) {
  return [vid = std::move(vid), pid = std::move(pid), focused](ScriptedDialogWindow& window) {
    EXPECT_EQ(window.ControlText(editor::kVid), vid);
    EXPECT_EQ(window.ControlText(editor::kPid), pid);
    EXPECT_EQ(window.State().focusedControl, focused);
  };
}

class CameraPickerTest : public ::testing::Test {
 protected:
  // Queues each script under its dialog's id before DoModal, because the picker runs inside the
  // editor's modal run and there is no chance to queue anything between. The ids, not the order of
  // the two calls, decide which dialog takes which script.
  int RunEditor(CAddDlg& editor, const CameraSource& source, Script editorScript,
                Script pickerScript) {
    editor.m_pMainDlg = &owner_;
    editor.m_cameraSource = source;
    ui_.System().QueueScript(kCameraPickerDialogId, std::move(pickerScript));
    ui_.System().QueueScript(kEditorDialogId, std::move(editorScript));
    return editor.DoModal();
  }

  ScriptedWindowSystem& System() { return ui_.System(); }

  FakeOwner owner_;

 private:
  ScriptedUiScope ui_;
};

// The listed entry has upper-case ids and a resolution, yet both desk cameras are marked, so the
// match ignores case and does not depend on the rest of the entry. The first line stays selected
// because its camera is not listed.
TEST_F(CameraPickerTest, ListsTheCamerasWithTheFirstSelected) {
  owner_.list.Append("1D6C_0A01_0640_0480_00_00_00_00");
  ScriptedCameras cameras({{kChineseCam, kDeskCam, kDeskCamOnHub}});
  CAddDlg editor;
  RunEditor(editor, cameras.Source(), {user::Click(editor::kPickCamera), user::PressEscape()},
            {[](ScriptedDialogWindow& window) {
               EXPECT_EQ(window.State().caption, ProgramText(u8"选择已连接设备"));
               EXPECT_EQ(window.Owner()->DialogId(), kEditorDialogId);
               EXPECT_EQ(window.State().focusedControl, picker::kCameraList);
             },
             ExpectLines({kChineseCamLine, kDeskCamLine + Utf8(u8"（已在列表中）"),
                          "1d6c:0a01  Acme Optics  Desk Cam  [1-2.3]" + Utf8(u8"（已在列表中）")},
                         0),
             user::PressEscape()});
  EXPECT_EQ(cameras.Calls(), 1u);
}

TEST_F(CameraPickerTest, SelectsTheFirstCameraNotYetInTheList) {
  const struct {
    const char* name;
    std::vector<std::string> listed;
    int selected;
  } kCases[] = {
      {"the first is listed", {"3C3C_00FF_0000_0000_00_00_00_00"}, 1},
      {"the first two are listed",
       {"3c3c_00ff_0000_0000_00_00_00_00", "1d6c_0a01_0000_0000_00_00_00_00"},
       -1},
      {"none is listed", {"aaaa_bbbb_0000_0000_00_00_00_00"}, 0},
  };
  for (const auto& c : kCases) {
    owner_.list.Clear();
    for (const std::string& line : c.listed)
      owner_.list.Append(line);
    ScriptedCameras cameras({{kChineseCam, kDeskCam, kDeskCamOnHub}});
    CAddDlg editor;
    // The desk camera on the hub has the same ids: with both listed, all are, and
    // the first line is selected.
    const int selected = c.selected < 0 ? 0 : c.selected;
    RunEditor(editor, cameras.Source(), {user::Click(editor::kPickCamera), user::PressEscape()},
              {[&c, selected](ScriptedDialogWindow& window) {
                 ScriptedListBox* list = window.List(picker::kCameraList);
                 ASSERT_NE(list, nullptr);
                 EXPECT_EQ(list->CurrentSelection(), selected) << c.name;
                 EXPECT_EQ(list->ScrolledTo(), selected) << c.name;
               },
               user::PressEscape()});
  }
}

TEST_F(CameraPickerTest, RefreshListsTheCamerasAgain) {
  // The source is asked once on opening and once for each refresh, which gives the three calls:
  // empty, one camera, empty. The notice for an empty list is a line of its own, and selecting it
  // must not let the picker end, since later steps still need the dialog.
  ScriptedCameras cameras({{}, {kDeskCam}, {}});
  CAddDlg editor;
  const std::string none = Utf8(u8"未发现已连接的摄像头");
  RunEditor(editor, cameras.Source(), {user::Click(editor::kPickCamera), user::PressEscape()},
            {ExpectLines({none}, -1),
             // With no camera neither 确定 nor Enter ends the picker.
             user::Click(IDOK), user::PressEnter(), user::SelectLine(picker::kCameraList, 0),
             user::Click(IDOK), user::Click(picker::kRefresh), ExpectLines({kDeskCamLine}, 0),
             user::Click(picker::kRefresh), ExpectLines({none}, -1), user::Click(IDCANCEL)});
  EXPECT_EQ(cameras.Calls(), 3u);
}

TEST_F(CameraPickerTest, ChoosingFillsTheIdsAndMovesToWidth) {
  const struct {
    const char* name;
    Script choose;
  } kCases[] = {
      {"确定", {user::SelectLine(picker::kCameraList, 1), user::Click(IDOK)}},
      {"double click", {user::DoubleClickLine(picker::kCameraList, 1)}},
      {"Enter", {user::SelectLine(picker::kCameraList, 1), user::PressEnter()}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedCameras cameras({{kChineseCam, kDeskCam}});
    CAddDlg editor;
    const int result =
        RunEditor(editor, cameras.Source(),
                  {user::Type(editor::kWidth, "1280"), user::Click(editor::kPickCamera),
                   ExpectIds("1d6c", "0a01", editor::kWidth), user::Click(editor::kConfirm)},
                  c.choose);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(editor.Fields(), (DeviceFields{"1d6c", "0a01", 1280, 0, 0, 0, 0, 0}));
  }
}

TEST_F(CameraPickerTest, CancelAndEscapeChangeNothing) {
  const struct {
    const char* name;
    ScriptStep cancel;
  } kCases[] = {
      {"取消", user::Click(IDCANCEL)},
      {"Esc", user::PressEscape()},
      {"the close box", user::SendCommand(IDCANCEL)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedCameras cameras({{kDeskCam}});
    CAddDlg editor;
    // Clearing the selection makes IDOK do nothing, so the picker is still open for the cancelling
    // step. The typed beef and the default vendor id then show that neither id box was touched,
    // and the focus stays on the button.
    RunEditor(editor, cameras.Source(),
              {user::Type(editor::kPid, "beef"), user::Click(editor::kPickCamera),
               ExpectIds(DEVICESIEVE_DEFAULT_VENDOR_ID, "beef", editor::kPickCamera),
               user::PressEscape()},
              {user::SelectLine(picker::kCameraList, -1), user::Click(IDOK), c.cancel});
  }
}

TEST_F(CameraPickerTest, AddModeRefusesAChosenCameraAlreadyListed) {
  owner_.list.Append("1d6c_0a01_0640_0480_00_00_00_00");
  ScriptedCameras cameras({{kDeskCam}});
  CAddDlg editor;
  // Picking fills the ids without complaint; the duplicate is refused on confirming. The editor
  // then stays open, so the script needs Escape and the result is IDCANCEL.
  const int result = RunEditor(
      editor, cameras.Source(),
      {user::Click(editor::kPickCamera), user::Click(editor::kConfirm), user::PressEscape()},
      {user::Click(IDOK)});
  EXPECT_EQ(result, IDCANCEL);
  ASSERT_EQ(System().MessageBoxes().size(), 1u);
  EXPECT_EQ(System().MessageBoxes()[0].text, ProgramText(u8"该VID和PID已经存在"));
}

TEST_F(CameraPickerTest, EditModeTakesAChosenCameraWithoutTheDuplicateCheck) {
  owner_.list.Append("1d6c_0a01_0640_0480_00_00_00_00");
  owner_.list.Append("ab12_cd34_0800_0600_01_02_03_04");
  owner_.selected = 1;
  ScriptedCameras cameras({{kDeskCam}});
  CAddDlg editor;
  // PrepareEdit runs before RunEditor sets the owner, so the owner is set here too; it is where
  // the selected entry, row 1, comes from.
  editor.m_pMainDlg = &owner_;
  editor.PrepareEdit();
  const int result = RunEditor(editor, cameras.Source(),
                               {user::Click(editor::kPickCamera), user::Click(editor::kConfirm)},
                               {user::DoubleClickLine(picker::kCameraList, 0)});
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(System().MessageBoxes().empty());
  // Only the ids come from the camera. The entry ab12_cd34_0800_0600_01_02_03_04 supplies 800, 600
  // and 1 to 4.
  EXPECT_EQ(editor.Fields(), (DeviceFields{"1d6c", "0a01", 800, 600, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace devicesieve
