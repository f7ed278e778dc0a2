// Undo and redo in the main window, its status line, and the unsaved list kept
// in the recovery file, on the scripted back end: every kind of step undone and
// redone by key and by menu, the memory bound, and each way the window ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "core/device_record.h"
#include "file/device_list_file.h"
#include "file/file_key.h"
#include "file/recovery_file.h"
#include "tests/temporary_directory.h"
#include "tests/ui/scoped_environment.h"
#include "tests/ui/scripted_window_system.h"
#include "text/program_text.h"
#include "ui/device_sieve_app.h"
#include "ui/device_sieve_dlg.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;
namespace ids = main_window_ids;
using Lines = std::vector<std::string>;

// Deliberately out of order, so that sorting is a real change: sorted, the indexes run 1, 2, 0.
// The cases below refer to these lines by index.
const Lines kFileLines = {
    "zz99_0001_0000_0000_00_00_00_00",
    "ab12_CD34_0640_0480_01_00_02_00",
    "mm55_7777_1920_1080_00_01_00_00",
};
// One line against the three above, so the count in the status line tells the two files apart.
const Lines kOtherLines = {"cc33_0003_0000_0000_00_00_00_00"};
// Must stay in step with the line below: numbers are plain here and zero-padded in the list, so
// width 800 becomes 0800 and assist 3 becomes 03.
const DeviceFields kNewDevice{"ef56", "7890", 800, 600, 3, 4, 5, 6};
constexpr char kNewDeviceLine[] = "ef56_7890_0800_0600_03_04_05_06";
const DeviceFields kSecondDevice{"ef57", "7891", 0, 0, 0, 0, 0, 0};
constexpr char kSecondDeviceLine[] = "ef57_7891_0000_0000_00_00_00_00";

// The result is dereferenced unchecked, so the built-in key text has to parse. The tests write and
// read their files with this key, so the window under test has to use it too.
FileKey DefaultKey() {
  return *ParseFileKey(DEVICESIEVE_DEFAULT_FILE_KEY);
}

// A failed load is reported with EXPECT because ASSERT needs a function returning void; the caller
// still gets whatever records there are.
Lines LoadLines(const fs::path& path) {
  LoadResult result = LoadDeviceListFile(path, DefaultKey());
  EXPECT_EQ(result.outcome, LoadOutcome::Loaded) << path;
  return {result.records.begin(), result.records.end()};
}

// Builds the expected text apart from the program's StatusText, so the window is not checked
// against its own code. Status("devices.dsv", 4, true) gives "devices.dsv · 4 行 · 已修改".
std::string Status(std::string_view name, int lines, bool changed) {
  // In C++20 a u8 literal is made of char8_t, which std::string does not accept, hence the casts.
  // An empty name stands for a list without a file.
  std::string text(name.empty() ? reinterpret_cast<const char*>(u8"未命名") : name);
  text += reinterpret_cast<const char*>(u8" · ") + std::to_string(lines) +
          reinterpret_cast<const char*>(u8" 行");
  if (changed)
    text += reinterpret_cast<const char*>(u8" · 已修改");
  return text;
}

// A script of two steps for the editor: fill in the fields, then confirm. The fields are captured
// by value because the script runs after this function has returned.
Script EditorConfirms(const DeviceFields& fields) {
  return {[fields](ScriptedDialogWindow& window) {
            window.Type(editor_ids::kVid, fields.vid);
            window.Type(editor_ids::kPid, fields.pid);
            // Typed without padding, so the padded list line also shows that the program formats
            // the numbers.
            window.Type(editor_ids::kWidth, std::to_string(fields.width));
            window.Type(editor_ids::kHeight, std::to_string(fields.height));
            window.Type(editor_ids::kAssist, std::to_string(fields.assist));
            window.Type(editor_ids::kSdk, std::to_string(fields.sdk));
            window.Type(editor_ids::kCustom, std::to_string(fields.custom));
            window.Type(editor_ids::kReserve, std::to_string(fields.reserve));
            // Keys in the editor are the editor's: the main window's do nothing.
            EXPECT_FALSE(window.PressKey(Ctrl(LetterKey('Z'))));
          },
          user::Click(editor_ids::kConfirm)};
}

const KeyChord kUndo = Ctrl(LetterKey('Z'));
const KeyChord kRedo = Ctrl(LetterKey('Y'));
const KeyChord kRedoToo = CtrlShift(LetterKey('Z'));

// The main window as the program runs it, with its own state folder for the
// recovery file and a folder for the user's files.
class MainWindowUndoTest : public testing::Test {
 public:
  MainWindowUndoTest() { app_.m_pMainWnd = &window_; }

  int Run(Script script) { return Run(window_, std::move(script)); }
  // The script is queued first because DoModal returns only once the window has ended. The script
  // must therefore finish with a step that ends it, and the result tells how: IDCANCEL for Esc,
  // IDOK for Enter.
  int Run(CdeviceSieveDlg& window, Script script) {
    app_.m_pMainWnd = &window;
    System().QueueScript(kMainDialogId, std::move(script));
    return window.DoModal();
  }

  fs::path WriteList(std::string_view name, const Lines& lines) {
    const fs::path path = dir_.Path() / name;
    EXPECT_EQ(SaveDeviceListFile(path, lines, DefaultKey()), SaveOutcome::Saved) << path;
    return path;
  }
  // Worked out anew at each call from the environment the fixture sets. Static, so that steps
  // without a captured fixture can call it; an empty path means there is no place for the file.
  static fs::path RecoveryFile() { return RecoveryFilePath().value_or(fs::path()); }

  // The answer is given before the click, as the file dialog is asked for while the click is being
  // handled. The step captures the fixture and must not outlive it.
  ScriptStep Open(fs::path path) {
    return [this, path = std::move(path)](ScriptedDialogWindow& window) {
      System().AnswerFileDialog(path);
      window.Click(ids::kOpen);
    };
  }
  ScriptStep Save(fs::path path) {
    return [this, path = std::move(path)](ScriptedDialogWindow& window) {
      System().AnswerFileDialog(path);
      window.Click(ids::kSave);
    };
  }
  // The editor's script has to be waiting before the click that opens the editor.
  ScriptStep Add(DeviceFields fields) {
    return [this, fields](ScriptedDialogWindow& window) {
      System().QueueScript(kEditorDialogId, EditorConfirms(fields));
      window.Click(ids::kAdd);
    };
  }
  // The line is selected first because the edit command works on the selection.
  ScriptStep Edit(int line, DeviceFields fields) {
    return [this, line, fields](ScriptedDialogWindow& window) {
      window.SelectLine(ids::kDeviceList, line);
      System().QueueScript(kEditorDialogId, EditorConfirms(fields));
      window.Click(ids::kEdit);
    };
  }

  ScriptedWindowSystem& System() { return ui_.System(); }

  // Members are built from top to bottom and destroyed in reverse. The state folder must precede
  // the variables that name it, and the environment and the scripted system must precede the
  // application and window that use them.
  ScopedEnvironmentVariable fileKey_{kFileKeyVariable, std::nullopt};
  TemporaryDirectory state_;
  // The state folder on POSIX systems, the local application data on Windows.
  ScopedEnvironmentVariable stateHome_{"XDG_STATE_HOME", state_.Path().string()};
  ScopedEnvironmentVariable localData_{"LOCALAPPDATA", state_.Path().string()};
  ScriptedUiScope ui_;
  TemporaryDirectory dir_;
  CdeviceSieveApp app_;
  CdeviceSieveDlg window_;
};

// The list, the selection, the list box, the status line and the menu items.
ScriptStep Expect(Lines lines, std::string status, bool canUndo, bool canRedo,
                  std::source_location where = std::source_location::current()) {
  // Everything is copied into the step, since it runs long after the arguments are gone.
  return [=](ScriptedDialogWindow& window) {
    // The default argument is evaluated where Expect is called, so a failure names that row of the
    // script instead of this function.
    const testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "here");
    // A cast of a reference throws if the step runs in another dialog, such as the editor.
    const auto& main = dynamic_cast<const CdeviceSieveDlg&>(window.Handler());
    EXPECT_EQ(main.Devices().Lines(), lines);
    EXPECT_EQ(window.List(ids::kDeviceList)->ShownCount(), static_cast<int>(lines.size()));
    EXPECT_EQ(main.SelectedIndex(), -1) << "no command selects a line";
    EXPECT_EQ(window.State().texts.at(ids::kStatus), status);
    // The system menu records what is disabled, so a command is available when it is missing from
    // that set.
    EXPECT_EQ(!window.State().disabledMenuItems.contains(kUndoCommand), canUndo);
    EXPECT_EQ(!window.State().disabledMenuItems.contains(kRedoCommand), canRedo);
  };
}

// Takes the same -1 as the case table for an undo or redo that brings no line into view.
ScriptStep ExpectShownLine(int line) {
  return [line](ScriptedDialogWindow& window) {
    EXPECT_EQ(window.List(ids::kDeviceList)->ShownLine(), line);
  };
}

TEST_F(MainWindowUndoTest, EveryStepIsUndoneAndRedoneByKeyAndByMenu) {
  const fs::path file = WriteList("devices.dsv", kFileLines);
  const fs::path other = WriteList("other.dsv", kOtherLines);
  const fs::path broken = dir_.Path() / "broken.dsv";
  std::ofstream(broken) << "not a list";
  // The order ab12, mm55, zz99.
  const Lines kSorted = {kFileLines[1], kFileLines[2], kFileLines[0]};
  const std::string kSaved = Status("devices.dsv", 3, false);
  // The name returns with the list, but the other file was opened last, so the devices list now
  // counts as changed.
  const std::string kReopened = Status("devices.dsv", 3, true);
  const struct {
    const char* name;
    // Takes the fixture because Add, Edit and Open are its methods, and they need its scripted
    // system.
    std::function<ScriptStep(MainWindowUndoTest&)> step;
    Lines after;
    std::string statusAfter;
    // Undoing an open or a drop goes back to a list that is not the one opened last.
    std::string statusOnUndo;
    // The line brought into view by the undo and by the redo; -1 for none.
    int shownOnUndo;
    int shownOnRedo;
    // The file opened or dropped last, even if it could not be loaded, as in the last case.
    fs::path remembered;
  } kCases[] = {
      {"add", [](MainWindowUndoTest& t) { return t.Add(kNewDevice); },
       Lines{kFileLines[0], kFileLines[1], kFileLines[2], kNewDeviceLine},
       Status("devices.dsv", 4, true), kSaved, 2, 3, file},
      {"edit", [](MainWindowUndoTest& t) { return t.Edit(1, kNewDevice); },
       Lines{kFileLines[0], kNewDeviceLine, kFileLines[2]}, Status("devices.dsv", 3, true), kSaved,
       1, 1, file},
      {"delete",
       [](MainWindowUndoTest&) -> ScriptStep {
         return [](ScriptedDialogWindow& window) {
           window.SelectLine(ids::kDeviceList, 0);
           window.Click(ids::kDelete);
         };
       },
       Lines{kFileLines[1], kFileLines[2]}, Status("devices.dsv", 2, true), kSaved, 0, 0, file},
      {"clear", [](MainWindowUndoTest&) { return user::Click(ids::kClear); }, Lines{},
       Status("devices.dsv", 0, true), kSaved, -1, -1, file},
      {"sort", [](MainWindowUndoTest&) { return user::Click(ids::kSort); }, kSorted,
       Status("devices.dsv", 3, true), kSaved, -1, -1, file},
      {"open another file", [&](MainWindowUndoTest& t) { return t.Open(other); }, kOtherLines,
       Status("other.dsv", 1, false), kReopened, -1, -1, other},
      {"drop another file", [&](MainWindowUndoTest&) { return user::DropFiles({other}); },
       kOtherLines, Status("other.dsv", 1, false), kReopened, -1, -1, other},
      {"failed open empties the list",
       [&](MainWindowUndoTest& t) -> ScriptStep {
         return [&t, broken](ScriptedDialogWindow& window) {
           // Builds the open step and runs it at once, so that the message box can be checked in
           // the same step.
           t.Open(broken)(window);
           EXPECT_EQ(t.System().MessageBoxes().size(), 1u);
         };
       },
       Lines{}, Status("", 0, true), kSaved, -1, -1, broken},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so its history starts empty and the open is its first step.
    CdeviceSieveDlg window;
    // One step has been undone and the open lies beneath it, so both commands are available. The
    // lambda gives every use the same source line; the case name in the trace tells the cases
    // apart.
    const auto before = [&] { return Expect(kFileLines, c.statusOnUndo, true, true); };
    const auto after = [&] { return Expect(c.after, c.statusAfter, true, false); };
    // Two steps are recorded, the open and the case's own. The case's step goes back and forth by
    // Ctrl+Z and Ctrl+Y, by menu and Ctrl+Shift+Z, and by menu alone; then two undos reach the
    // start, where only redo is left.
    const int result =
        Run(window,
            {Open(file), Expect(kFileLines, kSaved, true, false), c.step(*this), after(),
             user::PressKey(kUndo), before(), ExpectShownLine(c.shownOnUndo), user::PressKey(kRedo),
             after(), ExpectShownLine(c.shownOnRedo), user::ChooseSystemMenuItem(kUndoCommand),
             before(), user::PressKey(kRedoToo), after(), user::ChooseSystemMenuItem(kUndoCommand),
             user::ChooseSystemMenuItem(kRedoCommand), after(),
             // Back past the open to the empty list of the start, which
             // differs from the list opened.
             user::PressKey(kUndo), user::PressKey(kUndo),
             Expect({}, Status("", 0, true), false, true), user::PressEscape()});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(window.RememberedPath(), c.remembered) << "undo never changes the remembered path";
  }
}

TEST_F(MainWindowUndoTest, ChangesOfNothingAreNoStepsAndANewChangeDropsTheRedoSteps) {
  // With a single line, sorting changes nothing even when the list is not empty.
  const fs::path file = WriteList("devices.dsv", {kFileLines[1]});
  // After the open and the sort, one undo already reaches the empty list, so the sort recorded no
  // step. Later the add is undone and the list cleared: the add can no longer be redone, and
  // Ctrl+Y leaves the list empty.
  const int result = Run(
      {user::Click(ids::kClear), user::Click(ids::kSort),
       Expect({}, Status("", 0, false), false, false), Open(file), user::Click(ids::kSort),
       user::PressKey(kUndo), Expect({}, Status("", 0, true), false, true), user::PressKey(kRedo),
       Expect({kFileLines[1]}, Status("devices.dsv", 1, false), true, false), Add(kNewDevice),
       user::PressKey(kUndo), Expect({kFileLines[1]}, Status("devices.dsv", 1, false), true, true),
       user::Click(ids::kClear), Expect({}, Status("devices.dsv", 0, true), true, false),
       user::PressKey(kRedo), Expect({}, Status("devices.dsv", 0, true), true, false),
       user::PressEscape()});
  EXPECT_EQ(result, IDCANCEL);
}

// With room for small steps only, a big one drops the older ones but is itself
// kept; a save makes the list unchanged, and undoing past it changes it again.
TEST_F(MainWindowUndoTest, StepsStayWithinTheMemoryLimitAndTheLatestIsKept) {
  Lines many;
  for (int i = 0; i < 200; ++i) {
    char line[40];
    // Gives ffff down to ff38, all different. Each line has 31 characters, so the buffer of 40 has
    // room for the terminator.
    std::snprintf(line, sizeof(line), "%04x_0001_0000_0000_00_00_00_00", 0xffff - i);
    many.emplace_back(line);
  }
  const fs::path file = WriteList("many.dsv", many);
  const fs::path saved = dir_.Path() / "saved.dsv";
  // The 200 lines come to 6200 characters, so one step holding them is already over this limit.
  CdeviceSieveDlg window(4096);
  // The open pushes out the add, and the clear pushes out the open. One undo brings the lines
  // back, and the second finds nothing to undo. Saving keeps the redo step.
  const int result = Run(
      window,
      {Add(kNewDevice), Open(file), user::Click(ids::kClear),
       Expect({}, Status("many.dsv", 0, true), true, false), user::PressKey(kUndo),
       Expect(many, Status("many.dsv", 200, false), false, true), user::PressKey(kUndo),
       Expect(many, Status("many.dsv", 200, false), false, true), Save(saved),
       Expect(many, Status("saved.dsv", 200, false), false, true),
       [&window](ScriptedDialogWindow&) { EXPECT_LE(window.History().MemoryBytes(), 200u * 40); },
       user::PressEscape()});
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(LoadLines(saved), many);
}

TEST_F(MainWindowUndoTest, AChangedListIsKeptHoweverTheWindowEndsAndRestoredLater) {
  const struct {
    const char* name;
    ScriptStep end;
    int result;
  } kEnds[] = {
      {"Esc, the close box or Close", user::PressEscape(), IDCANCEL},
      {"Enter on the list",
       [](ScriptedDialogWindow& window) {
         // No line is selected, and Enter then ends the window with IDOK.
         window.SelectLine(ids::kDeviceList, -1);
         window.PressEnter();
       },
       IDOK},
      {"the session ends",
       [](ScriptedDialogWindow& window) {
         // The session's end alone has to write the file, so it is checked before Esc, which is
         // needed only to let DoModal return.
         window.Handler().HandleEndSession();
         const auto& main = dynamic_cast<const CdeviceSieveDlg&>(window.Handler());
         // The step runs for both the unchanged and the changed window, so the expectation follows
         // the history.
         EXPECT_EQ(fs::exists(RecoveryFile()), main.History().Changed())
             << "kept before the window ends";
         window.PressEscape();
       },
       IDCANCEL},
  };
  for (const auto& c : kEnds) {
    SCOPED_TRACE(c.name);
    // The folder goes too, so each way of ending has to create it again with the right
    // permissions.
    fs::remove_all(RecoveryFile().parent_path());
    CdeviceSieveDlg unchanged;
    // The undo returns to the starting list, so it counts as unchanged although a redo step
    // remains.
    EXPECT_EQ(Run(unchanged, {Add(kNewDevice), user::PressKey(kUndo), c.end}), c.result);
    EXPECT_FALSE(fs::exists(RecoveryFile())) << "an unchanged list is not kept";

    CdeviceSieveDlg changed;
    EXPECT_EQ(Run(changed, {Add(kNewDevice), Add(kSecondDevice), c.end}), c.result);
    // Stops here on failure, as the checks below read the file.
    ASSERT_TRUE(fs::exists(RecoveryFile()));
    // The recovery file is an ordinary device list under the same key, in list order.
    EXPECT_EQ(LoadLines(RecoveryFile()), (Lines{kNewDeviceLine, kSecondDeviceLine}));
#ifndef _WIN32
    // Read and write for the owner alone, and below, full access to the folder for the owner
    // alone.
    EXPECT_EQ(fs::status(RecoveryFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(RecoveryFile().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
#endif
  }
  EXPECT_TRUE(System().MessageBoxes().empty());

  // A new window starts empty; the restore is a step that counts as changed and
  // leaves the remembered path alone; the file stays until a save.
  const fs::path file = WriteList("devices.dsv", kFileLines);
  const fs::path saved = dir_.Path() / "saved.dsv";
  // Uses the two-line recovery file left by the last pass of the loop above.
  CdeviceSieveDlg restoring;
  const int result =
      Run(restoring,
          {Expect({}, Status("", 0, false), false, false),
           [](ScriptedDialogWindow& window) {
             EXPECT_FALSE(window.State().disabledMenuItems.contains(kRestoreCommand));
           },
           Open(file), user::ChooseSystemMenuItem(kRestoreCommand),
           Expect({kNewDeviceLine, kSecondDeviceLine}, Status("", 2, true), true, false),
           user::PressKey(kUndo), Expect(kFileLines, Status("devices.dsv", 3, false), true, true),
           user::PressKey(kRedo), Save(saved),
           Expect({kNewDeviceLine, kSecondDeviceLine}, Status("saved.dsv", 2, false), true, false),
           [](ScriptedDialogWindow& window) {
             // The save removed the recovery file, so there is nothing left to restore.
             EXPECT_TRUE(window.State().disabledMenuItems.contains(kRestoreCommand));
           },
           user::PressEscape()});
  EXPECT_EQ(result, IDCANCEL);
  // Neither the restore nor the save to another path replaces the path that was opened.
  EXPECT_EQ(restoring.RememberedPath(), file);
  // Checked after the window has ended, so it also shows that closing an unchanged list does not
  // write the file again.
  EXPECT_FALSE(fs::exists(RecoveryFile())) << "removed by the save";
}

TEST_F(MainWindowUndoTest, ARecoveryFileThatCannotBeWrittenCostsNoMessage) {
  // The state folder is a file, so no folder can be made in it.
  fs::remove_all(state_.Path());
  // The temporary stream is closed at the end of this statement, so the file is in place before
  // the window runs.
  std::ofstream(state_.Path()) << "in the way";
  // The failed write does not keep the window from ending with its usual result.
  EXPECT_EQ(Run({Add(kNewDevice), user::PressEscape()}), IDCANCEL);
  EXPECT_TRUE(System().MessageBoxes().empty());
  // Makes the path a folder again before the fixture's temporary directory is destroyed.
  fs::remove(state_.Path());
  fs::create_directory(state_.Path());
}

// Calls the function directly, so it needs neither a window nor the fixture.
TEST(StatusText, NamesTheFileCountsTheLinesAndSaysWhetherTheListIsChanged) {
  const struct {
    // May be a full path; only its last part appears in the text, and an empty path gives the text
    // for an unnamed list.
    fs::path name;
    int lines;
    bool changed;
    std::u8string text;
  } kCases[] = {
      {"", 0, false, u8"未命名 · 0 行"},
      {"/home/u/devices.dsv", 200, true, u8"devices.dsv · 200 行 · 已修改"},
      {fs::path(u8"/tmp/设备 列表.dsv"), 1, false, u8"设备 列表.dsv · 1 行"},
  };
  for (const auto& c : kCases) {
    // Copies the UTF-8 bytes one by one into a std::string, the type StatusText is compared with.
    EXPECT_EQ(StatusText(c.name, c.lines, c.changed), std::string(c.text.begin(), c.text.end()));
  }
}

}  // namespace
}  // namespace devicesieve
