/*
 * Drives the CAddDlg editor through scripted user input and checks its result code, its fields and
 * the message boxes it raises. A test fills the fake owner's list, calls Prepare to attach the
 * owner and load a line in edit mode, then calls Run, which queues the script before DoModal plays
 * it. Add mode must refuse a VID and PID pair that is already listed, while edit mode must accept
 * one. Message boxes accumulate in the scripted window system for the length of a test, so looped
 * cases compare against a count taken beforehand.
 */
#include "ui/add_dlg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/device_list.h"
#include "core/device_record.h"
#include "tests/ui/fake_device_list_owner.h"
#include "tests/ui/scripted_window_system.h"
#include "text/program_text.h"
#include "ui/dialog_templates.h"
#include "ui/framework/application.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace ids = editor_ids;

// Read as VID, PID, width, height, assist, SDK, custom and reserve. The mixed case of the ids
// serves the case-insensitive duplicate check, and the padded numbers show that edit mode drops
// leading zeros.
constexpr char kEditedLine[] = "ab12_CD34_0640_0480_01_00_02_00";

// What the test types into the editor's eight boxes, code page 936.
struct EditorTexts {
  std::string vid = "ef56";
  std::string pid = "7890";
  std::string width = "800";
  std::string height = "600";
  std::string assist = "3";
  std::string sdk = "4";
  std::string custom = "5";
  std::string reserve = "6";
};

ScriptStep TypeAll(EditorTexts texts) {
  // The texts are moved into the step because it runs later, inside DoModal, when the argument of
  // TypeAll no longer exists.
  return [texts = std::move(texts)](ScriptedDialogWindow& window) {
    window.Type(ids::kVid, texts.vid);
    window.Type(ids::kPid, texts.pid);
    window.Type(ids::kWidth, texts.width);
    window.Type(ids::kHeight, texts.height);
    window.Type(ids::kAssist, texts.assist);
    window.Type(ids::kSdk, texts.sdk);
    window.Type(ids::kCustom, texts.custom);
    window.Type(ids::kReserve, texts.reserve);
  };
}

enum class Mode { kAdd, kEdit };

const char* ModeName(Mode mode) {
  return mode == Mode::kAdd ? "add mode" : "edit mode";
}

class EditorTest : public ::testing::Test {
 protected:
  // Gives the editor owner_'s list; in edit mode it loads owner_'s selected line.
  void Prepare(CAddDlg& editor, Mode mode) {
    // The owner must be set before PrepareEdit, which reads the selected line through it. Tests in
    // edit mode therefore fill the list and set the selection before they call Prepare.
    editor.m_pMainDlg = &owner_;
    if (mode == Mode::kEdit)
      editor.PrepareEdit();
  }

  int Run(CAddDlg& editor, Script script) {
    // The script has to be queued before DoModal, which does not return until the dialog ends.
    // Scripts here finish with a step expected to close the dialog, either Escape or a
    // confirmation that passes.
    ui_.System().QueueScript(kEditorDialogId, std::move(script));
    return editor.DoModal();
  }

  ScriptedWindowSystem& System() { return ui_.System(); }
  // Holds the boxes of all runs so far in the test, not just those of the last one.
  const std::vector<MessageBoxRecord>& Boxes() { return ui_.System().MessageBoxes(); }

  FakeOwner owner_;

 private:
  ScriptedUiScope ui_;
};

TEST_F(EditorTest, AddModeOpensWithTheDefaultVendorIdAndTheFocusOnPid) {
  CAddDlg editor;
  Prepare(editor, Mode::kAdd);
  const int result =
      Run(editor, {[](ScriptedDialogWindow& window) {
                     EXPECT_EQ(window.State().caption, ProgramText(u8"添加设备"));
                     EXPECT_EQ(window.ControlText(ids::kVid), DEVICESIEVE_DEFAULT_VENDOR_ID);
                     EXPECT_EQ(window.ControlText(ids::kPid), "");
                     for (int id : {ids::kWidth, ids::kHeight, ids::kAssist, ids::kSdk,
                                    ids::kCustom, ids::kReserve}) {
                       EXPECT_EQ(window.ControlText(id), "0") << id;
                     }
                     // The vendor id is already filled in, so typing can start at PID.
                     EXPECT_EQ(window.State().focusedControl, ids::kPid);
                     EXPECT_TRUE(window.State().wholeTextSelected);
                   },
                   user::PressEscape()});
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(EditorTest, EditModeFillsTheBoxesFromTheSelectedLine) {
  owner_.list.Append("zz99_0000_0001_0001_00_00_00_00");
  owner_.list.Append(kEditedLine);
  // Selects the second line, so an editor that took the first one would show zz99 and fail.
  owner_.selected = 1;
  CAddDlg editor;
  Prepare(editor, Mode::kEdit);
  const int result =
      Run(editor, {[](ScriptedDialogWindow& window) {
                     EXPECT_EQ(window.State().caption, ProgramText(u8"编辑设备"));
                     // Expected texts are the numbers without padding: 0640 in the line becomes
                     // 640 in the box, and 00 becomes 0.
                     const std::pair<int, const char*> kExpected[] = {
                         {ids::kVid, "ab12"},   {ids::kPid, "CD34"},  {ids::kWidth, "640"},
                         {ids::kHeight, "480"}, {ids::kAssist, "1"},  {ids::kSdk, "0"},
                         {ids::kCustom, "2"},   {ids::kReserve, "0"},
                     };
                     for (const auto& [id, text] : kExpected) {
                       EXPECT_EQ(window.ControlText(id), text) << id;
                     }
                   },
                   user::PressEscape()});
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(EditorTest, AddModeConfirmsNewFields) {
  CAddDlg editor;
  Prepare(editor, Mode::kAdd);
  EXPECT_EQ(Run(editor, {TypeAll({}), user::Click(ids::kConfirm)}), IDOK);
  // The boxes hold text but the fields hold numbers, so this also covers the conversion of the six
  // numeric boxes.
  EXPECT_EQ(editor.Fields(), (DeviceFields{"ef56", "7890", 800, 600, 3, 4, 5, 6}));
  EXPECT_TRUE(Boxes().empty());
}

// The first confirmation meets a duplicate and is refused; PID is then changed and the second one
// passes. If Enter triggered the confirmation twice, the refusal would show two boxes instead of
// one.
TEST_F(EditorTest, EnterInAnEditBoxConfirmsAsTheButtonDoes) {
  owner_.list.Append(kEditedLine);
  const struct {
    const char* name;
    ScriptStep confirm;
  } kCases[] = {
      {"button", user::Click(ids::kConfirm)},
      {"Enter", user::PressEnter()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::size_t boxesBefore = Boxes().size();
    CAddDlg editor;
    Prepare(editor, Mode::kAdd);
    EditorTexts duplicate;
    duplicate.vid = "ab12";
    // Matches CD34 in the listed line, because the duplicate check ignores case.
    duplicate.pid = "cd34";
    // Enter after the last typing, with the focus in an edit box.
    const int result =
        Run(editor, {TypeAll(duplicate), c.confirm, user::Type(ids::kPid, "cd35"), c.confirm});
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(Boxes().size(), boxesBefore + 1) << "the duplicate check ran once";
    EXPECT_EQ(Boxes().back().text, ProgramText(u8"该VID和PID已经存在"));
    EXPECT_EQ(editor.pid, "cd35");
  }
}

// The icon tells apart the two stages of a confirmation. A number rejected while the boxes are
// read gives an exclamation icon, whereas a wrong id length is reported without an icon.
struct FailureCase {
  std::string name;
  int box;
  std::string text;
  std::string message;
  MessageIcon icon;
};

// Every way a confirmation fails in either mode, one box typed over good texts.
std::vector<FailureCase> FailuresOfBothModes() {
  const struct {
    const char* name;
    int id;
    std::int32_t max;
  } kNumberBoxes[] = {
      {"width", ids::kWidth, 9999}, {"height", ids::kHeight, 9999}, {"assist", ids::kAssist, 99},
      {"sdk", ids::kSdk, 99},       {"custom", ids::kCustom, 99},   {"reserve", ids::kReserve, 99},
  };
  std::vector<FailureCase> cases;
  // Adds three cases for each numeric box, 18 in all, which together with the four id cases makes
  // 22 runs per mode.
  for (const auto& box : kNumberBoxes) {
    const std::string name = box.name;
    cases.push_back(
        {name + " not a number", box.id, "x", IntegerPromptText(), MessageIcon::kExclamation});
    // Uses the first value outside the inclusive range: 10000 for width and height, 100 for the
    // two-digit boxes. The case below, -1, does the same at the lower end.
    cases.push_back({name + " above its range", box.id, std::to_string(box.max + 1),
                     RangePromptText(0, box.max), MessageIcon::kExclamation});
    cases.push_back({name + " below its range", box.id, "-1", RangePromptText(0, box.max),
                     MessageIcon::kExclamation});
  }
  const std::string lengthMessage = ProgramText(u8"VID和PID长度必须为4");
  cases.push_back({"short vid", ids::kVid, "ab1", lengthMessage, MessageIcon::kNone});
  cases.push_back({"long vid", ids::kVid, "ab123", lengthMessage, MessageIcon::kNone});
  cases.push_back({"empty pid", ids::kPid, "", lengthMessage, MessageIcon::kNone});
  // Four characters after a leading blank make five bytes. The case would pass if the blank were
  // trimmed before the length is measured.
  cases.push_back({"pid with a blank", ids::kPid, " cd34", lengthMessage, MessageIcon::kNone});
  return cases;
}

TEST_F(EditorTest, EveryFailureIsReportedAndEscapeThenCancels) {
  owner_.list.Append(kEditedLine);
  // Add mode ignores the selection, but edit mode needs a valid one for PrepareEdit.
  owner_.selected = 0;
  for (Mode mode : {Mode::kAdd, Mode::kEdit}) {
    for (const FailureCase& c : FailuresOfBothModes()) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ": " + c.name);
      const std::size_t boxesBefore = Boxes().size();
      CAddDlg editor;
      Prepare(editor, mode);
      // Good texts go in first and the bad one replaces a single box. Escape at the end must still
      // cancel, so a failed confirmation may not leave the dialog stuck or already closed.
      const int result =
          Run(editor, {TypeAll({}), user::Type(c.box, c.text), user::Click(ids::kConfirm),
                       [&c](ScriptedDialogWindow& window) {
                         EXPECT_FALSE(window.Ended());
                         // Focus and selection are checked only for rejected numbers, where the
                         // editor must return the user to the offending box with its text ready to
                         // be typed over.
                         if (c.icon != MessageIcon::kExclamation)
                           return;
                         EXPECT_EQ(window.State().focusedControl, c.box);
                         EXPECT_TRUE(window.State().wholeTextSelected);
                       },
                       user::PressEscape()});
      EXPECT_EQ(result, IDCANCEL);
      ASSERT_EQ(Boxes().size(), boxesBefore + 1);
      const MessageBoxRecord& box = Boxes().back();
      EXPECT_EQ(box.text, c.message);
      EXPECT_EQ(box.caption, "deviceSieve");
      EXPECT_EQ(box.icon, c.icon);
      EXPECT_EQ(box.ownerDialogId, kEditorDialogId);
    }
  }
}

TEST_F(EditorTest, AddModeRefusesAnExistingVidAndPidWhateverTheCase) {
  owner_.list.Append("zz99_0000_0001_0001_00_00_00_00");
  // Placed second, so the check has to look beyond the first line to find it.
  owner_.list.Append("AB12_cd34_0001_0002_03_04_05_06");
  // A pair counts as existing only if both ids match: ab12 with cd35 and ab13 with cd34 each share
  // one id with the list and must be accepted.
  const struct {
    std::string vid;
    std::string pid;
    bool exists;
  } kCases[] = {
      {"ab12", "CD34", true},  {"aB12", "cD34", true},  {"AB12", "cd34", true},
      {"ab12", "cd35", false}, {"ab13", "cd34", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.vid + "_" + c.pid);
    const std::size_t boxesBefore = Boxes().size();
    CAddDlg editor;
    Prepare(editor, Mode::kAdd);
    EditorTexts texts;
    texts.vid = c.vid;
    texts.pid = c.pid;
    Script script = {TypeAll(texts), user::Click(ids::kConfirm)};
    // A refused entry leaves the dialog open, so these cases need Escape to end the run.
    if (c.exists)
      script.push_back(user::PressEscape());
    EXPECT_EQ(Run(editor, std::move(script)), c.exists ? IDCANCEL : IDOK);
    ASSERT_EQ(Boxes().size(), boxesBefore + (c.exists ? 1 : 0));
    if (!c.exists)
      continue;
    EXPECT_EQ(Boxes().back().text, ProgramText(u8"该VID和PID已经存在"));
    EXPECT_EQ(Boxes().back().icon, MessageIcon::kNone);
  }

  // Repeats a pair that was refused above; with the list cleared it must pass.
  owner_.list.Clear();
  CAddDlg editor;
  Prepare(editor, Mode::kAdd);
  EditorTexts texts;
  texts.vid = "AB12";
  texts.pid = "cd34";
  EXPECT_EQ(Run(editor, {TypeAll(texts), user::Click(ids::kConfirm)}), IDOK) << "empty list";
}

TEST_F(EditorTest, IdLengthCountsCodePage936Bytes) {
  // A Chinese character takes two bytes in code page 936, so two of them make a valid id of four
  // bytes. One plus a letter makes three, and two plus a letter five, which both fail. Counted in
  // UTF-8, the two characters would be six bytes.
  const struct {
    std::u8string vid;
    std::u8string pid;
    bool passes;
  } kCases[] = {
      {u8"设备", u8"cd34", true}, {u8"ab12", u8"设备", true},   {u8"ab12", u8"设a", false},
      {u8"设a", u8"cd34", false}, {u8"ab12", u8"设备a", false},
  };
  for (const auto& c : kCases) {
    // The trace uses the UTF-8 bytes of the literals, while the editor is given the converted
    // texts.
    SCOPED_TRACE(std::string(c.vid.begin(), c.vid.end()) + "_" +
                 std::string(c.pid.begin(), c.pid.end()));
    const std::size_t boxesBefore = Boxes().size();
    CAddDlg editor;
    Prepare(editor, Mode::kAdd);
    EditorTexts texts;
    texts.vid = ProgramText(c.vid);
    texts.pid = ProgramText(c.pid);
    Script script = {TypeAll(texts), user::Click(ids::kConfirm)};
    if (!c.passes)
      script.push_back(user::PressEscape());
    EXPECT_EQ(Run(editor, std::move(script)), c.passes ? IDOK : IDCANCEL);
    if (c.passes) {
      // The ids must come back byte for byte, without any change to the two-byte characters.
      EXPECT_EQ(editor.Fields().vid, texts.vid);
      EXPECT_EQ(editor.Fields().pid, texts.pid);
      EXPECT_EQ(Boxes().size(), boxesBefore);
      continue;
    }
    ASSERT_EQ(Boxes().size(), boxesBefore + 1);
    EXPECT_EQ(Boxes().back().text, ProgramText(u8"VID和PID长度必须为4"));
  }
}

TEST_F(EditorTest, FailedExchangeKeepsEarlierRowsAndLeavesLaterOnesUnread) {
  // A number is stored before its range is tested, so 10000 and -7 remain in height although they
  // are rejected. A text that is not a number stores nothing, and height keeps its earlier 14.
  const struct {
    const char* height;
    std::int32_t heldHeight;
  } kCases[] = {
      {"10000", 10000},
      {"-7", -7},
      {"x", 14},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.height);
    CAddDlg editor;
    Prepare(editor, Mode::kAdd);
    // Each number starts with a value that the script does not type, so the checks below can tell
    // a field that was read from one that was left alone.
    editor.width = 13;
    editor.height = 14;
    editor.assist = 15;
    editor.sdk = 16;
    editor.custom = 17;
    editor.reserve = 18;
    const EditorTexts texts{"wxyz", "9876", "1234", c.height, "7", "8", "9", "10"};
    EXPECT_EQ(Run(editor, {TypeAll(texts), user::Click(ids::kConfirm), user::PressEscape()}),
              IDCANCEL);
    // The exchange reads WIDTH before HEIGHT, whatever their ids.
    EXPECT_EQ(editor.vid, "wxyz");
    EXPECT_EQ(editor.pid, "9876");
    // Width comes before the failing box and has taken the typed 1234; assist and the fields after
    // it still hold their starting values, although their boxes were typed into.
    EXPECT_EQ(editor.width, 1234);
    EXPECT_EQ(editor.height, c.heldHeight);
    EXPECT_EQ(editor.assist, 15);
    EXPECT_EQ(editor.sdk, 16);
    EXPECT_EQ(editor.custom, 17);
    EXPECT_EQ(editor.reserve, 18);
  }
}

TEST_F(EditorTest, EditModeAcceptsTheIdsOfAnotherLine) {
  owner_.list.Append(kEditedLine);
  owner_.list.Append("ef56_7890_0001_0001_00_00_00_00");
  owner_.selected = 0;
  CAddDlg editor;
  Prepare(editor, Mode::kEdit);
  // Only the ids are typed. They match the second line apart from case, which add mode would
  // refuse, and the other six values must come from the selected line.
  EXPECT_EQ(Run(editor,
                {user::Type(ids::kVid, "EF56"), user::Type(ids::kPid, "7890"), user::PressEnter()}),
            IDOK);
  EXPECT_EQ(editor.Fields(), (DeviceFields{"EF56", "7890", 640, 480, 1, 0, 2, 0}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(owner_.list.Lines(),
            (std::vector<std::string>{kEditedLine, "ef56_7890_0001_0001_00_00_00_00"}))
      << "the editor only reads the list";
}

// Edit mode's own range messages ("分辨率格式错误！" and the four others) cannot be
// reached through the dialog: the exchange tests the same inclusive ranges first
// and keeps the dialog open on any value outside them, with its own message (see
// EveryFailureIsReportedAndEscapeThenCancels). What can be shown is that the
// extremes that add mode accepts pass edit mode unchanged.
TEST_F(EditorTest, EditModeConfirmsALineAddedWithExtremeValuesUnchanged) {
  const struct {
    const char* name;
    EditorTexts texts;
  } kCases[] = {
      {"largest", {"ab12", "cd34", "9999", "9999", "99", "99", "99", "99"}},
      {"smallest", {"ab12", "cd34", "0", "0", "0", "0", "0", "0"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same ids, so without clearing the list add mode would refuse the second
    // as a duplicate. It also makes index 0 the line appended below.
    owner_.list.Clear();
    CAddDlg adder;
    Prepare(adder, Mode::kAdd);
    ASSERT_EQ(Run(adder, {TypeAll(c.texts), user::Click(ids::kConfirm)}), IDOK);

    // The fields pass through the text form of a record and are read back by PrepareEdit, so the
    // final comparison covers formatting and parsing as well as the dialog.
    owner_.list.Append(FormatDeviceRecord(adder.Fields()));
    owner_.selected = 0;
    CAddDlg editor;
    Prepare(editor, Mode::kEdit);
    EXPECT_EQ(Run(editor, {user::Click(ids::kConfirm)}), IDOK);
    EXPECT_EQ(editor.Fields(), adder.Fields());
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EditorTest, PrepareEditWithoutASelectedLineThrows) {
  owner_.list.Append(kEditedLine);
  owner_.list.Append("ef56_7890_0001_0001_00_00_00_00");
  // With two lines the valid indexes are 0 and 1, so these are the nearest invalid values on
  // either side.
  for (int selected : {-1, 2}) {
    owner_.selected = selected;
    CAddDlg editor;
    // Set by hand because Prepare in edit mode would call PrepareEdit itself, outside the
    // expectation.
    editor.m_pMainDlg = &owner_;
    EXPECT_THROW(editor.PrepareEdit(), InvalidArgumentError) << selected;
    // Callers may catch the standard type instead, so InvalidArgumentError has to remain derived
    // from std::invalid_argument.
    EXPECT_THROW(editor.PrepareEdit(), std::invalid_argument) << selected;
  }
  EXPECT_EQ(owner_.list.Lines(),
            (std::vector<std::string>{kEditedLine, "ef56_7890_0001_0001_00_00_00_00"}));
}

// Gives the test an Application whose m_pMainWnd can be pointed at a dialog.
class MainWindowStandIn : public Application {
 public:
  bool InitInstance() override { return true; }
};

TEST_F(EditorTest, OpenedFromTheMainWindowItsBoxesBelongToTheEditor) {
  MainWindowStandIn application;
  Dialog mainWindow(MainWindowTemplate());
  application.m_pMainWnd = &mainWindow;
  CAddDlg editor;
  Prepare(editor, Mode::kAdd);
  int editorResult = 0;
  // The main dialog's first step opens the editor, so the editor's whole run is nested in that
  // step and Escape then closes the main dialog. Capturing by reference works because the locals
  // outlive both runs.
  System().QueueScript(
      kMainDialogId,
      {[&](ScriptedDialogWindow&) { editorResult = editor.DoModal(); }, user::PressEscape()});
  // The three-byte PID brings up the length message. It is still wrong at the second confirmation,
  // but the bad width stops the reading of the boxes first, so only the number message appears and
  // the total is two boxes.
  System().QueueScript(kEditorDialogId,
                       {user::Type(ids::kPid, "abc"), user::Click(ids::kConfirm),
                        user::Type(ids::kWidth, "x"), user::PressEnter(), user::PressEscape()});
  EXPECT_EQ(mainWindow.DoModal(), IDCANCEL);
  EXPECT_EQ(editorResult, IDCANCEL);
  ASSERT_EQ(System().Runs().size(), 2u);
  // Entry 0 is expected to be the nested editor run, owned by the main window, although the main
  // dialog was opened first.
  EXPECT_EQ(System().Runs()[0].ownerDialogId, kMainDialogId);
  ASSERT_EQ(Boxes().size(), 2u);
  for (const MessageBoxRecord& box : Boxes()) {
    // The boxes must belong to the editor and not to the application's main window, even though
    // that window is open at the same time.
    EXPECT_EQ(box.ownerDialogId, kEditorDialogId);
    EXPECT_EQ(box.caption, "deviceSieve");
  }
  EXPECT_EQ(Boxes()[0].icon, MessageIcon::kNone);
  EXPECT_EQ(Boxes()[1].icon, MessageIcon::kExclamation);
}

}  // namespace
}  // namespace devicesieve
