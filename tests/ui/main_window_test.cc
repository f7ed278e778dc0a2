/*
 * Drives the main window by scripts instead of a user. A test queues steps for a dialog id,
 * DoModal plays them in order, and the scripted window system records the message boxes, file
 * dialogs and dialog runs that the test reads afterwards. A script for a nested dialog has to be
 * queued before the step that opens it, and a file dialog's answer before the click that asks for
 * it. Checks of the list run as steps inside the script, since they need the live window. A second
 * fixture runs the whole application object together with its instance lock.
 */
#include "ui/device_sieve_dlg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "core/device_record.h"
#include "core/line_search.h"
#include "file/device_list_file.h"
#include "file/file_key.h"
#include "file/raw_image.h"
#include "names/usb_ids.h"
#include "tests/temporary_directory.h"
#include "tests/ui/scoped_environment.h"
#include "tests/ui/scripted_window_system.h"
#include "text/program_text.h"
#include "ui/device_sieve_app.h"
#include "ui/dialog_templates.h"
#include "ui/framework/application.h"
#include "ui/framework/instance_lock.h"
#include "ui/line_query.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;
namespace ids = main_window_ids;

// Sorting would move all three lines, and the vendor and product letters differ in case, so a load
// that reordered or changed case would show.
const std::vector<std::string> kFileLines = {
    "zz99_0001_0000_0000_00_00_00_00",
    "ab12_CD34_0640_0480_01_00_02_00",
    "mm55_7777_1920_1080_00_01_00_00",
};

FileKey DefaultKey() {
  // Dereferenced unchecked: the build's default has to be a well-formed key.
  return *ParseFileKey(DEVICESIEVE_DEFAULT_FILE_KEY);
}

// A key that differs from the default in every byte.
FileKey OtherKey() {
  FileKey::Bytes bytes = DefaultKey().KeyBytes();
  for (std::uint8_t& byte : bytes)
    byte = static_cast<std::uint8_t>(~byte);
  return FileKey(bytes);
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file when the function returns.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& path) {
  // Binary mode and the buffer iterators pass white space and line ends through unchanged. A file
  // that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines a file holds, read under the build's default key.
std::vector<std::string> LoadLines(const fs::path& path) {
  LoadResult result = LoadDeviceListFile(path, DefaultKey());
  // A function that returns a value cannot use ASSERT, so a failed load is recorded and whatever
  // records came back are returned.
  EXPECT_EQ(result.outcome, LoadOutcome::Loaded) << path;
  return {result.records.begin(), result.records.end()};
}

std::vector<std::string> Concat(std::vector<std::string> lines,
                                const std::vector<std::string>& more) {
  // The first list arrives as a copy, so callers can pass kFileLines without changing it.
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Checks the main window's list and selection while it runs; a failure names the
// line of the test that asked.
ScriptStep ExpectList(std::vector<std::string> lines, int selection,
                      std::source_location where = std::source_location::current()) {
  // The step runs later, inside DoModal, so it owns copies of its arguments. The default argument
  // for the location is evaluated where ExpectList is called, which makes the trace point at the
  // test's script and not at this helper.
  return [lines = std::move(lines), selection, where](ScriptedDialogWindow& window) {
    const testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                     "list as expected here");
    // A cast to a reference throws when the step runs in a dialog other than the main window, for
    // example when it was queued for the editor by mistake.
    const auto& main = dynamic_cast<const CdeviceSieveDlg&>(window.Handler());
    EXPECT_EQ(main.Devices().Lines(), lines);
    EXPECT_EQ(main.SelectedIndex(), selection);
    const ScriptedListBox* list = window.List(ids::kDeviceList);
    ASSERT_NE(list, nullptr);
    // The device list and the list box are separate, so a change that updates one and forgets to
    // refresh the other fails here.
    EXPECT_EQ(list->ShownCount(), static_cast<int>(lines.size()));
  };
}

ScriptStep SelectLine(int index) {
  return user::SelectLine(ids::kDeviceList, index);
}

// The editor's script: every field typed over, then the confirm button.
Script EditorConfirms(const DeviceFields& fields) {
  return {[fields](ScriptedDialogWindow& window) {
            window.Type(editor_ids::kVid, fields.vid);
            window.Type(editor_ids::kPid, fields.pid);
            // Numbers are typed without leading zeros, so the padding seen in the resulting lines
            // is the program's work and not the script's.
            window.Type(editor_ids::kWidth, std::to_string(fields.width));
            window.Type(editor_ids::kHeight, std::to_string(fields.height));
            window.Type(editor_ids::kAssist, std::to_string(fields.assist));
            window.Type(editor_ids::kSdk, std::to_string(fields.sdk));
            window.Type(editor_ids::kCustom, std::to_string(fields.custom));
            window.Type(editor_ids::kReserve, std::to_string(fields.reserve));
          },
          user::Click(editor_ids::kConfirm)};
}

const DeviceFields kNewDevice{"ef56", "7890", 800, 600, 3, 4, 5, 6};
// The line expected from kNewDevice: width and height are padded to four digits and the last four
// numbers to two, so 800 gives 0800 and 3 gives 03.
constexpr char kNewDeviceLine[] = "ef56_7890_0800_0600_03_04_05_06";

void ExpectDeviceListRequest(const FileDialogRecord& record, FileDialogMode mode,
                             const fs::path& initialPath) {
  EXPECT_EQ(record.ownerDialogId, kMainDialogId);
  EXPECT_EQ(record.request.mode, mode);
  // Only a save asks for the extension to be added; an open request leaves it empty.
  EXPECT_EQ(record.request.defaultExtension, mode == FileDialogMode::kSave ? "dsv" : "");
  EXPECT_EQ(record.request.initialPath, initialPath);
  EXPECT_EQ(record.request.filter, "DSV Files (*.dsv)|*.dsv||");
  EXPECT_EQ(record.request.options, 6u);
}

void ExpectReport(const MessageBoxRecord& box, const std::string& text,
                  MessageIcon icon = MessageIcon::kNone) {
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.caption, "deviceSieve");
  EXPECT_EQ(box.icon, icon);
  EXPECT_EQ(box.ownerDialogId, kMainDialogId);
}

// The main window run as the program runs it: the application object current,
// the window its main window, the build's default file key, and a temporary
// directory for the files.
class MainWindowTest : public testing::Test {
 protected:
  // Makes window_ the application's main window before a script runs. A test that builds a window
  // of its own has to set this pointer again.
  MainWindowTest() { app_.m_pMainWnd = &window_; }

  int Run(Script script) { return Run(window_, std::move(script)); }

  int Run(CdeviceSieveDlg& window, Script script) {
    // The script must end with a step that closes the window. The value returned is the dialog's
    // result, IDCANCEL after Escape and IDOK after Enter on the list.
    System().QueueScript(kMainDialogId, std::move(script));
    return window.DoModal();
  }

  // The user picks the file in the open dialog.
  ScriptStep Open(fs::path path) {
    // The answer is given when the step runs, not when the script is built, so each click in a
    // script such as Open(first), Open(second) meets its own path.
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

  ScriptStep CancelFileDialogOf(int buttonId) {
    // Serves both buttons, since the one answer cancels whichever file dialog the click opens.
    return [this, buttonId](ScriptedDialogWindow& window) {
      System().CancelFileDialog();
      window.Click(buttonId);
    };
  }

  fs::path WriteList(std::string_view name, const std::vector<std::string>& lines,
                     const FileKey& key = DefaultKey()) {
    const fs::path path = Dir() / name;
    // Expected and not asserted, because the path has to be returned in any case.
    EXPECT_EQ(SaveDeviceListFile(path, lines, key), SaveOutcome::Saved) << path;
    return path;
  }

  const fs::path& Dir() const { return dir_.Path(); }
  ScriptedWindowSystem& System() { return ui_.System(); }
  const std::vector<MessageBoxRecord>& Boxes() { return ui_.System().MessageBoxes(); }

  std::vector<DialogRun> RunsOf(int dialogId) {
    // Collects copies, so a result kept by the caller does not change when later dialogs run.
    std::vector<DialogRun> runs;
    std::copy_if(System().Runs().begin(), System().Runs().end(), std::back_inserter(runs),
                 [dialogId](const DialogRun& run) { return run.dialogId == dialogId; });
    return runs;
  }

  // Declared before app_ and window_, so the variable is already unset when they are constructed
  // and stays so until they are destroyed. A test that needs another key sets the variable and
  // then builds a new window.
  ScopedEnvironmentVariable fileKey_{kFileKeyVariable, std::nullopt};
  ScriptedUiScope ui_;
  // Has to come before the two variables below, whose values are made from its path.
  TemporaryDirectory dir_;
  // A list left unsaved is kept here, not among the user's own.
  ScopedEnvironmentVariable stateHome_{"XDG_STATE_HOME", (dir_.Path() / "state").string()};
  // The same directory under the variable that Windows uses, so the redirection holds on both
  // platforms.
  ScopedEnvironmentVariable localData_{"LOCALAPPDATA", (dir_.Path() / "state").string()};
  CdeviceSieveApp app_;
  CdeviceSieveDlg window_;
};

// The dot is not looked at: "listdsv" and even "dsv" match, while "list.dsv " ends in "sv " and
// does not. The two bytes of "ds" are too few to compare. The last row has double-byte characters
// in front, which do not disturb the comparison of the end.
TEST(HasDeviceListSuffix, ComparesTheLastThreeBytesExactly) {
  const struct {
    const char* path;
    bool matches;
  } kCases[] = {
      {"list.dsv", true},      {"/a/b/list.dsv", true},
      {"listdsv", true},       {"dsv", true},
      {"list.DSV", false},     {"list.dsV", false},
      {"ds", false},           {"", false},
      {"list.dsv.bak", false}, {"list.dsv ", false},
      {"list.dsv/", false},    {"\xC9\xE8\xB1\xB8.dsv", true},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(HasDeviceListSuffix(c.path), c.matches) << '"' << c.path << '"';
}

// A selection of -1 means that no line is selected, here and in the tests below.
TEST_F(MainWindowTest, OpensWithTheFocusOnOpenAnEmptyListTheAboutItemAndTheIcon) {
  // The numbers are those of the native resources: 打开 is 1001, the About item
  // command 16 and the program icon 128.
  const int result =
      Run({[](ScriptedDialogWindow& window) {
             EXPECT_EQ(window.State().caption, "deviceSieve");
             EXPECT_EQ(window.State().focusedControl, 1001);
             ASSERT_FALSE(window.State().systemMenu.empty());
             EXPECT_EQ(window.State().systemMenu.front(),
                       (SystemMenuItem{16, ProgramText(u8"关于 deviceSieve(&A)...")}));
             EXPECT_EQ(window.State().iconId, 128);
           },
           ExpectList({}, -1), user::PressEscape()});
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(System().FileDialogs().empty());
  EXPECT_EQ(window_.RememberedPath(), fs::path());
}

// The remembered path is where the next file dialog starts. The first dialog is cancelled, so the
// second still starts at an empty path; the second opens the file, so the third starts there.
TEST_F(MainWindowTest, OpenFillsTheListInFileOrderAndCancelChangesNothing) {
  const fs::path path = WriteList("list.dsv", kFileLines);
  Run({CancelFileDialogOf(ids::kOpen), ExpectList({}, -1), Open(path), ExpectList(kFileLines, -1),
       SelectLine(1), CancelFileDialogOf(ids::kOpen), ExpectList(kFileLines, 1),
       user::PressEscape()});
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(window_.RememberedPath(), path);
  const std::vector<FileDialogRecord>& dialogs = System().FileDialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  {
    SCOPED_TRACE("first open, cancelled");
    ExpectDeviceListRequest(dialogs[0], FileDialogMode::kOpen, fs::path());
  }
  {
    SCOPED_TRACE("second open");
    ExpectDeviceListRequest(dialogs[1], FileDialogMode::kOpen, fs::path());
  }
  {
    SCOPED_TRACE("open after a file was opened");
    ExpectDeviceListRequest(dialogs[2], FileDialogMode::kOpen, path);
  }
}

TEST_F(MainWindowTest, OpeningAnotherFileReplacesTheListAndThePath) {
  const fs::path first = WriteList("first.dsv", kFileLines);
  const fs::path second = WriteList("second.dsv", {"ab12_cd34_0000_0000_00_00_00_00"});
  const fs::path empty = WriteList("empty.dsv", {});
  Run({Open(first), SelectLine(2), Open(second),
       ExpectList({"ab12_cd34_0000_0000_00_00_00_00"}, -1), Open(empty), ExpectList({}, -1),
       user::PressEscape()});
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(window_.RememberedPath(), empty);
  ASSERT_EQ(System().FileDialogs().size(), 3u);
  EXPECT_EQ(System().FileDialogs()[1].request.initialPath, first);
  EXPECT_EQ(System().FileDialogs()[2].request.initialPath, second);
}

TEST_F(MainWindowTest, EveryLoadFailureIsReportedWithTheListEmptyAndThePathRemembered) {
  const fs::path good = WriteList("good.dsv", kFileLines);
  fs::create_directory(Dir() / "folder.dsv");
  // Too short to pass the length rule, as is the empty file below, so both fail before their
  // content is examined.
  WriteBytes(Dir() / "short.dsv", std::string(21, 'x'));
  WriteBytes(Dir() / "empty.dsv", "");
  WriteList("other-key.dsv", kFileLines, OtherKey());
  // Enciphered under the right key and of an acceptable length, but without a signature. It gives
  // the same BadFormat as a file under another key, since a wrong key is noticed only by the
  // content that comes out.
  ASSERT_EQ(SaveEncipheredImage(Dir() / "unsigned.dsv",
                                std::vector<unsigned char>(51, static_cast<unsigned char>('x')),
                                DefaultKey()),
            SaveOutcome::Saved);
  const struct {
    const char* name;
    LoadOutcome outcome;
  } kCases[] = {
      {"missing.dsv", LoadOutcome::OpenFailed},  {"folder.dsv", LoadOutcome::OpenFailed},
      {"short.dsv", LoadOutcome::BadLength},     {"empty.dsv", LoadOutcome::BadLength},
      {"other-key.dsv", LoadOutcome::BadFormat}, {"unsigned.dsv", LoadOutcome::BadFormat},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path bad = Dir() / c.name;
    // The rows share one window system, whose records pile up, so each row counts from where the
    // last one stopped.
    const std::size_t boxesBefore = Boxes().size();
    // The good file goes first so that the empty list afterwards is the work of the failed load
    // and not the state the window started in.
    Run({Open(good), ExpectList(kFileLines, -1), Open(bad), ExpectList({}, -1),
         user::PressEscape()});
    EXPECT_EQ(window_.RememberedPath(), bad);
    ASSERT_EQ(Boxes().size(), boxesBefore + 1);
    ExpectReport(Boxes().back(), MessageOf(c.outcome));
  }
  EXPECT_EQ(MessageOf(LoadOutcome::OpenFailed), ProgramText(u8"打开文件失败"));
}

// A file whose stated length is more than it holds, as attribute files of the
// kernel are, passes the length rule and then comes up short.
TEST_F(MainWindowTest, AFileShorterThanItsStatedLengthIsReportedAsUnreadable) {
  const fs::path attribute = "/sys/devices/system/cpu/online";
  std::error_code error;
  const std::uintmax_t stated = fs::file_size(attribute, error);
  // The test means something only where the file exists, its stated length passes the rule and its
  // content is shorter. Sysfs commonly states a whole page, such as 4096 bytes, for an attribute
  // of a few bytes. The error is tested first because the stated length is not valid after a
  // failure.
  if (error || !fs::is_regular_file(attribute) || !PassesLengthRule(stated) ||
      ReadBytes(attribute).size() >= stated) {
    GTEST_SKIP() << attribute << " is not a file shorter than its stated length here";
  }
  Run({Open(attribute), ExpectList({}, -1), user::PressEscape()});
  ASSERT_EQ(Boxes().size(), 1u);
  ExpectReport(Boxes().back(), ProgramText(u8"获取文件数据失败"));
  EXPECT_EQ(window_.RememberedPath(), attribute);
}

TEST_F(MainWindowTest, ALegacyFileIsConvertedAndSavedInTheCurrentLayout) {
  // An old slot is 16 bytes: four that are dropped, the vid, four more that are dropped, and the
  // pid. So "....ab12####cd34" becomes ab12_cd34 followed by zeros for the fields that the old
  // layout lacks. The letters of EF56 keep their case.
  const std::string image = std::string(kLegacySignature) + "....ab12####cd34" + "....EF56####0001";
  const fs::path legacy = Dir() / "legacy.dsv";
  ASSERT_EQ(SaveEncipheredImage(legacy, std::vector<unsigned char>(image.begin(), image.end()),
                                DefaultKey()),
            SaveOutcome::Saved);
  const std::vector<std::string> converted = {"ab12_cd34_0000_0000_00_00_00_00",
                                              "EF56_0001_0000_0000_00_00_00_00"};
  const fs::path saved = Dir() / "saved.dsv";
  Run({Open(legacy), ExpectList(converted, -1), Save(saved), user::PressEscape()});
  EXPECT_EQ(LoadLines(saved), converted);
  const ImageResult stored = ReadDecipheredImage(saved, DefaultKey());
  ASSERT_EQ(stored.outcome, LoadOutcome::Loaded);
  // Two current slots after the signature, so the save wrote the new layout and did not copy the
  // old image.
  EXPECT_EQ(stored.image.size(), kCurrentSignature.size() + 2 * kCurrentSlotSize);
  EXPECT_TRUE(std::equal(kCurrentSignature.begin(), kCurrentSignature.end(), stored.image.begin()));
}

TEST_F(MainWindowTest, ADroppedFileOpensWhenTheFirstPathEndsInDsv) {
  const fs::path base = WriteList("base.dsv", kFileLines);
  const std::vector<std::string> dropped = {"ab12_cd34_0000_0000_00_00_00_00"};
  const fs::path lower = WriteList("list.dsv", dropped);
  const fs::path upper = WriteList("list.DSV", dropped);
  const fs::path noDot = WriteList("listdsv", dropped);
  const fs::path other = WriteList("other.dsv", {"ffff_ffff_0000_0000_00_00_00_00"});
  const fs::path text = WriteList("notes.txt", dropped);
  const struct {
    const char* name;
    std::vector<fs::path> paths;
    // The file that opens; nothing when the drop is ignored.
    std::optional<fs::path> opened;
  } kCases[] = {
      {"list.dsv", {lower}, lower},
      {"list.DSV", {upper}, std::nullopt},
      {"listdsv", {noDot}, noDot},
      {"ds", {"ds"}, std::nullopt},
      {"three files", {lower, other, text}, lower},
      {"the second ends in dsv", {text, other}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::size_t boxesBefore = Boxes().size();
    Run({Open(base), SelectLine(0), user::DropFiles(c.paths),
         c.opened ? ExpectList(dropped, -1) : ExpectList(kFileLines, 0), user::PressEscape()});
    EXPECT_EQ(window_.RememberedPath(), c.opened.value_or(base));
    EXPECT_EQ(Boxes().size(), boxesBefore);
  }
}

TEST_F(MainWindowTest, SaveWritesTheWindowsLinesInOrderAndKeepsTheRememberedPath) {
  const fs::path opened = WriteList("list.dsv", kFileLines);
  const fs::path copy = Dir() / "copy.dsv";
  System().QueueScript(kEditorDialogId, EditorConfirms(kNewDevice));
  Run({Open(opened), user::Click(ids::kAdd), SelectLine(0), user::Click(ids::kDelete), Save(copy),
       Save(copy), user::PressEscape()});
  const std::vector<std::string> expected = {kFileLines[1], kFileLines[2], kNewDeviceLine};
  EXPECT_EQ(LoadLines(copy), expected);
  EXPECT_EQ(LoadLines(opened), kFileLines) << "the opened file is not touched";
  EXPECT_EQ(window_.RememberedPath(), opened);

  const std::vector<FileDialogRecord>& dialogs = System().FileDialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  // Dialog 0 is the open. Both saves start at the opened file, the second one too, so saving a
  // copy does not make the copy the remembered path.
  for (std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    ExpectDeviceListRequest(dialogs[i], FileDialogMode::kSave, opened);
  }
  ASSERT_EQ(Boxes().size(), 2u);
  for (const MessageBoxRecord& box : Boxes())
    ExpectReport(box, ProgramText(u8"保存成功"));
  EXPECT_EQ(MessageOf(SaveOutcome::Saved), ProgramText(u8"保存成功"));
}

TEST_F(MainWindowTest, SaveWithNothingOpenedStartsAtAnEmptyPath) {
  const fs::path path = Dir() / "new.dsv";
  System().QueueScript(kEditorDialogId, EditorConfirms(kNewDevice));
  Run({user::Click(ids::kAdd), Save(path), user::PressEscape()});
  EXPECT_EQ(LoadLines(path), (std::vector<std::string>{kNewDeviceLine}));
  ASSERT_EQ(System().FileDialogs().size(), 1u);
  ExpectDeviceListRequest(System().FileDialogs()[0], FileDialogMode::kSave, fs::path());
  // Even with no path remembered, a successful save does not set one; only opening does.
  EXPECT_EQ(window_.RememberedPath(), fs::path());
}

TEST_F(MainWindowTest, AnEmptyListSavesAFileOfNoLines) {
  const fs::path path = WriteList("list.dsv", kFileLines);
  Run({Open(path), user::Click(ids::kClear), Save(path), user::PressEscape()});
  EXPECT_TRUE(LoadLines(path).empty());
  // A list without lines is stored as the bare signature, which loads again as a valid file with
  // no records.
  EXPECT_EQ(fs::file_size(path), kCurrentSignature.size());
  ASSERT_EQ(Boxes().size(), 1u);
  ExpectReport(Boxes().back(), MessageOf(SaveOutcome::Saved));
}

// A failed save must cost nothing: the list and the remembered path stay as they were, and so does
// the file that could not be replaced.
TEST_F(MainWindowTest, SaveFailuresAreReportedAndLeaveTheTargetAlone) {
  const fs::path opened = WriteList("list.dsv", kFileLines);
  const std::vector<std::string> kept = {"ab12_cd34_0000_0000_00_00_00_00"};
  const fs::path readOnly = WriteList("read-only.dsv", kept);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path inMissingDirectory = Dir() / "missing" / "list.dsv";
  const struct {
    const char* name;
    fs::path target;
  } kCases[] = {
      {"a directory that does not exist", inMissingDirectory},
      {"a read-only file", readOnly},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::size_t boxesBefore = Boxes().size();
    Run({Open(opened), Save(c.target), ExpectList(kFileLines, -1), user::PressEscape()});
    ASSERT_EQ(Boxes().size(), boxesBefore + 1);
    ExpectReport(Boxes().back(), ProgramText(u8"创建文件失败"));
    EXPECT_EQ(window_.RememberedPath(), opened);
  }
  // Saving does not create missing parent directories.
  EXPECT_FALSE(fs::exists(inMissingDirectory.parent_path()));
  EXPECT_EQ(LoadLines(readOnly), kept);
}

TEST_F(MainWindowTest, CancelledSaveWritesNothing) {
  const fs::path path = WriteList("list.dsv", kFileLines);
  const std::string before = ReadBytes(path);
  Run({Open(path), CancelFileDialogOf(ids::kSave), ExpectList(kFileLines, -1),
       user::PressEscape()});
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadBytes(path), before);
  // The list itself is the only entry allowed. The state directory would lie in the same place, so
  // this also shows that nothing was written there.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir()), fs::directory_iterator()), 1);
  ASSERT_EQ(System().FileDialogs().size(), 2u);
  ExpectDeviceListRequest(System().FileDialogs()[1], FileDialogMode::kSave, path);
}

TEST_F(MainWindowTest, AddAppendsTheEditorsDeviceAsTheLastLineAndKeepsTheSelection) {
  // Values at the ends of the padding: 1 becomes 0001, 22 becomes 0022, and 99 fills its two
  // digits.
  const DeviceFields second{"0a0b", "0c0d", 1, 22, 0, 99, 7, 0};
  // The two scripts are used in the order they are queued, one for each press of the add button.
  System().QueueScript(kEditorDialogId, EditorConfirms(kNewDevice));
  System().QueueScript(kEditorDialogId, EditorConfirms(second));
  Run({Open(WriteList("list.dsv", kFileLines)), SelectLine(1), user::Click(ids::kAdd),
       ExpectList(Concat(kFileLines, {kNewDeviceLine}), 1), user::Click(ids::kAdd),
       ExpectList(Concat(kFileLines, {kNewDeviceLine, "0a0b_0c0d_0001_0022_00_99_07_00"}), 1),
       user::PressEscape()});
  const std::vector<DialogRun> editorRuns = RunsOf(kEditorDialogId);
  ASSERT_EQ(editorRuns.size(), 2u);
  for (const DialogRun& run : editorRuns) {
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.ownerDialogId, kMainDialogId);
    EXPECT_EQ(run.finalState.caption, ProgramText(u8"添加设备"));
  }
  EXPECT_TRUE(Boxes().empty());
}

ScriptStep ExpectScrolledTo(int index) {
  return [index](ScriptedDialogWindow& window) {
    ASSERT_NE(window.List(ids::kDeviceList), nullptr);
    // Scrolling is recorded apart from the selection, and the value is -1 until something scrolls
    // the list.
    EXPECT_EQ(window.List(ids::kDeviceList)->ScrolledTo(), index);
  };
}

TEST_F(MainWindowTest, AddScrollsTheNewLastLineIntoView) {
  System().QueueScript(kEditorDialogId, EditorConfirms(kNewDevice));
  System().QueueScript(kEditorDialogId, {user::PressEscape()});
  Run({Open(WriteList("list.dsv", kFileLines)), SelectLine(0), ExpectScrolledTo(-1),
       user::Click(ids::kAdd), ExpectScrolledTo(3),
       ExpectList(Concat(kFileLines, {kNewDeviceLine}), 0), SelectLine(1), user::Click(ids::kAdd),
       ExpectScrolledTo(3), user::PressEscape()});
}

TEST_F(MainWindowTest, LinesThatAreNotNormalRecordsAreMarked) {
  // The file's slots hold 31 bytes: a shorter line comes back short.
  const std::vector<std::string> lines = {
      "zz99_0001_0000_0000_00_00_00_00",
      "ab12_CD34_0640_0480_01_00_02",
      "ab12-CD34_0640_0480_01_00_02_00",
      "mm55_7777_19x0_1080_00_01_00_00",
  };
  Run({Open(WriteList("list.dsv", lines)),
       [](ScriptedDialogWindow& window) {
         const ScriptedListBox* list = window.List(ids::kDeviceList);
         ASSERT_NE(list, nullptr);
         // The first line is unmarked although zz99 is not hexadecimal: the form counts, not
         // whether the id is a number in base 16. The others lack the last field, have a hyphen
         // for an underscore, and have a letter in the width.
         const bool kMarked[] = {false, true, true, true};
         for (int i = 0; i < 4; ++i)
           EXPECT_EQ(list->Marked(i), kMarked[i]) << i;
         EXPECT_FALSE(list->Marked(4)) << "outside the lines";
       },
       user::PressEscape()});
}

TEST_F(MainWindowTest, AddToAnEmptyListAndCancelledAdd) {
  System().QueueScript(kEditorDialogId, EditorConfirms(kNewDevice));
  // The typed pid must not reach the list, because Escape discards the editor's fields.
  System().QueueScript(kEditorDialogId,
                       {user::Type(editor_ids::kPid, "1111"), user::PressEscape()});
  Run({user::Click(ids::kAdd), ExpectList({kNewDeviceLine}, -1), SelectLine(0),
       user::Click(ids::kAdd), ExpectList({kNewDeviceLine}, 0), user::PressEscape()});
  const std::vector<DialogRun> editorRuns = RunsOf(kEditorDialogId);
  ASSERT_EQ(editorRuns.size(), 2u);
  EXPECT_EQ(editorRuns[1].result, IDCANCEL);
}

TEST_F(MainWindowTest, EditReplacesTheSelectedLineAndAnEditWithoutSelectionIsRefused) {
  // Only one editor script is queued, since the second press of the edit button must be refused
  // before an editor opens.
  System().QueueScript(kEditorDialogId,
                       {[](ScriptedDialogWindow& editor) {
                          EXPECT_EQ(editor.State().caption, ProgramText(u8"编辑设备"));
                          EXPECT_EQ(editor.ControlText(editor_ids::kVid), "ab12");
                          EXPECT_EQ(editor.ControlText(editor_ids::kPid), "CD34");
                        },
                        user::Type(editor_ids::kPid, "9999"),
                        user::Type(editor_ids::kWidth, "1280"), user::Click(editor_ids::kConfirm)});
  // The fields that were not typed over keep their values: 0480 and the last four numbers come
  // through the editor unchanged.
  const std::vector<std::string> edited = {kFileLines[0], "ab12_9999_1280_0480_01_00_02_00",
                                           kFileLines[2]};
  // A confirmed edit drops the selection, unlike an add, and this is what leaves the second press
  // without a line to edit.
  Run({Open(WriteList("list.dsv", kFileLines)), SelectLine(1), user::Click(ids::kEdit),
       ExpectList(edited, -1), user::Click(ids::kEdit), ExpectList(edited, -1),
       user::PressEscape()});
  EXPECT_EQ(RunsOf(kEditorDialogId).size(), 1u) << "the second press opens no editor";
  ASSERT_EQ(Boxes().size(), 1u);
  ExpectReport(Boxes().back(), ProgramText(u8"参数错误。"), MessageIcon::kStop);
}

TEST_F(MainWindowTest, CancelledEditKeepsTheLineAndTheSelection) {
  System().QueueScript(kEditorDialogId,
                       {user::Type(editor_ids::kPid, "9999"), user::PressEscape()});
  // The selection is dropped only when the edit is confirmed, so after Escape the same line can be
  // edited again at once.
  Run({Open(WriteList("list.dsv", kFileLines)), SelectLine(2), user::Click(ids::kEdit),
       ExpectList(kFileLines, 2), user::PressEscape()});
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowTest, DeleteRemovesTheSelectedLineOnly) {
  // Each delete clears the selection, so a second press removes nothing instead of taking the line
  // that moved up. The first removal takes index 1 of three lines; the old third line is then
  // index 1 and goes next, and index 0 goes last. A press without a selection does nothing and,
  // unlike edit, shows no box.
  Run({Open(WriteList("list.dsv", kFileLines)), user::Click(ids::kDelete),
       ExpectList(kFileLines, -1), SelectLine(1), user::Click(ids::kDelete),
       ExpectList({kFileLines[0], kFileLines[2]}, -1), user::Click(ids::kDelete),
       ExpectList({kFileLines[0], kFileLines[2]}, -1), SelectLine(1), user::Click(ids::kDelete),
       SelectLine(0), user::Click(ids::kDelete), ExpectList({}, -1), user::Click(ids::kDelete),
       ExpectList({}, -1), user::PressEscape()});
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowTest, ClearEmptiesTheListAndKeepsThePath) {
  const fs::path path = WriteList("list.dsv", kFileLines);
  System().QueueScript(kEditorDialogId, EditorConfirms(kNewDevice));
  // Clearing twice shows that an empty list is accepted, and the add afterwards that the list is
  // still usable.
  Run({Open(path), SelectLine(1), user::Click(ids::kClear), ExpectList({}, -1),
       user::Click(ids::kClear), ExpectList({}, -1), user::Click(ids::kAdd),
       ExpectList({kNewDeviceLine}, -1), user::PressEscape()});
  EXPECT_EQ(window_.RememberedPath(), path);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowTest, SortPutsTheLinesInTheProgramsOrder) {
  // A double-byte character sorts after every single byte, "\xFF" included,
  // though its lead byte is the smaller; a shorter line sorts before its
  // continuations.
  const std::vector<std::string> unsorted = {"b", "\xFF", "\x81\x40", "A", kFileLines[1], "a"};
  // Upper case comes before lower case by byte value, 0x41 before 0x61, and "a" comes before the
  // line that begins with it.
  const std::vector<std::string> sorted = {"A", "a", kFileLines[1], "b", "\xFF", "\x81\x40"};
  Run({Open(WriteList("list.dsv", unsorted)), ExpectList(unsorted, -1), SelectLine(3),
       user::Click(ids::kSort), ExpectList(sorted, -1), user::Click(ids::kSort),
       ExpectList(sorted, -1), user::PressEscape()});
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowTest, SortOfOneLineDropsTheSelectionAndOfNoLinesDoesNothing) {
  // A single line cannot move, yet its selection is dropped like that of a longer list, so the
  // outcome does not depend on whether the order changed.
  Run({user::Click(ids::kSort), ExpectList({}, -1), Open(WriteList("one.dsv", {kFileLines[0]})),
       SelectLine(0), user::Click(ids::kSort), ExpectList({kFileLines[0]}, -1),
       user::PressEscape()});
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowTest, HelpButtonAndF1EverywhereShowTheSameOwnerlessBox) {
  System().QueueScript(kEditorDialogId, {user::PressF1(), user::PressEscape()});
  // Four boxes result: two from the button, one from F1 in the main window and one from F1 in the
  // editor that the add button opens. The script goes on after each, because a box without an
  // owner does not block the window.
  const int result = Run({user::Click(ids::kHelp), user::Click(ids::kHelp), user::PressF1(),
                          user::Click(ids::kAdd),
                          [](ScriptedDialogWindow& window) {
                            EXPECT_FALSE(window.Ended()) << "the help boxes block nothing";
                          },
                          user::PressEscape()});
  EXPECT_EQ(result, IDCANCEL);
  ASSERT_EQ(Boxes().size(), 4u);
  for (const MessageBoxRecord& box : Boxes()) {
    EXPECT_EQ(box.ownerDialogId, std::nullopt);
    EXPECT_EQ(box.caption, ProgramText(u8"帮助"));
    EXPECT_EQ(box.icon, MessageIcon::kNone);
    EXPECT_EQ(box.text, Boxes().front().text);
  }
  EXPECT_EQ(Boxes()[3].focusedControl, editor_ids::kPid) << "F1 was pressed in the editor";

  const std::string& text = Boxes().front().text;
  EXPECT_EQ(text.substr(0, text.find('\n')),
            ProgramText(u8"注意： 本程序可打开老版本的sieve文件自动转换为新版本格式，"));
  // Taking the text after the last line break also shows that no break follows the final line.
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), ProgramText(u8"reserve: 保留，默认为0"));
  // '\n' is never the second byte of a double-byte character, so counting bytes
  // counts line breaks.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find(ProgramText(u8"数据格式： vid_pid_width_height_assist_sdk_custom_reserve")),
            std::string::npos);
}

TEST_F(MainWindowTest, ShowHelpBoxOutsideAnyWindowShowsTheBoxAllTheSame) {
  // No dialog is running here, so the box cannot depend on a current window to be shown.
  ShowHelpBox();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].ownerDialogId, std::nullopt);
  EXPECT_EQ(Boxes()[0].caption, ProgramText(u8"帮助"));
  EXPECT_EQ(std::count(Boxes()[0].text.begin(), Boxes()[0].text.end(), '\n'), 9);
}

TEST_F(MainWindowTest, TheAboutCommandOpensTheAboutBoxAndOtherCommandsNothing) {
  const struct {
    const char* name;
    int command;
    // The About box's own script, nothing when it must not open.
    std::optional<Script> about;
    // Read only in the rows where the About box opens; the others hold 0 as a filler.
    int aboutResult;
  } kCases[] = {
      {"the About item, closed with Enter", 16, Script{user::PressEnter()}, IDOK},
      {"16 | 3, closed with Escape", 16 | 0x3, Script{user::PressEscape()}, IDCANCEL},
      {"16 | 15", 0x1F, Script{user::Click(IDOK)}, IDOK},
      {"32", 0x20, std::nullopt, 0},
      {"0", 0, std::nullopt, 0},
      {"a close command", 0xF060, std::nullopt, 0},
      {"0x110", 0x110, std::nullopt, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::size_t aboutRunsBefore = RunsOf(kAboutDialogId).size();
    if (c.about) {
      Script about = {[](ScriptedDialogWindow& window) {
        EXPECT_EQ(window.State().caption, ProgramText(u8"关于 deviceSieve"));
        EXPECT_EQ(window.State().focusedControl, IDOK);
      }};
      // The checks go in front of the row's own steps, since those steps close the box.
      about.insert(about.end(), c.about->begin(), c.about->end());
      System().QueueScript(kAboutDialogId, std::move(about));
    }
    const int command = c.command;
    Run({[command](ScriptedDialogWindow& window) {
           // Only the exact number exists as a menu item to choose. The variants with low bits set
           // go straight to the handler, as the system could deliver them.
           if (command == kAboutCommand) {
             window.ChooseSystemMenuItem(command);
             return;
           }
           window.Handler().HandleSystemCommand(command);
         },
         user::PressEscape()});
    const std::vector<DialogRun> aboutRuns = RunsOf(kAboutDialogId);
    ASSERT_EQ(aboutRuns.size(), aboutRunsBefore + (c.about ? 1 : 0));
    if (!c.about)
      continue;
    EXPECT_EQ(aboutRuns.back().result, c.aboutResult);
    EXPECT_EQ(aboutRuns.back().ownerDialogId, kMainDialogId);
  }
  EXPECT_TRUE(Boxes().empty());
}

// Selecting a line, or -1 for none, moves the focus from the open button to the list. Without that
// step Enter would press the button instead of ending the window.
TEST_F(MainWindowTest, EnterOnTheListAndEscapeEndTheWindow) {
  const struct {
    const char* name;
    Script script;
    int result;
  } kCases[] = {
      {"Escape", {user::PressEscape()}, IDCANCEL},
      {"Enter on the empty list", {SelectLine(-1), user::PressEnter()}, IDOK},
      {"Enter on a selected line",
       {Open(WriteList("list.dsv", kFileLines)), SelectLine(1), user::PressEnter()},
       IDOK},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.script), c.result);
    EXPECT_EQ(System().Runs().back().dialogId, kMainDialogId);
    EXPECT_EQ(System().Runs().back().ownerDialogId, std::nullopt);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowTest, EnterOnTheFocusedOpenButtonOpens) {
  // The window opens with the focus on 打开, so a first Enter is that button.
  System().CancelFileDialog();
  EXPECT_EQ(
      Run({user::PressEnter(), [](ScriptedDialogWindow& window) { EXPECT_FALSE(window.Ended()); },
           user::PressEscape()}),
      IDCANCEL);
  EXPECT_EQ(System().FileDialogs().size(), 1u);
}

TEST_F(MainWindowTest, AMalformedFileKeyStopsOpenAndSaveWithTheSettingsError) {
  const fs::path path = WriteList("list.dsv", kFileLines);
  const fs::path target = Dir() / "out.dsv";
  // Set before the window below is built. The fixture's window_ was constructed while the variable
  // was unset, so it cannot show what a malformed value does.
  const ScopedEnvironmentVariable malformed(kFileKeyVariable, "not-a-file-key");
  // The windows say it in Chinese, whatever the terminal text says.
  const std::string error = MessageOf(FileKeyProblem::kMalformedVariable);
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // message begins with the variable's name.
  ASSERT_EQ(error.rfind(kFileKeyVariable, 0), 0u);
  ASSERT_NE(error, ReadFileKeySetting().error);
  CdeviceSieveDlg window;
  app_.m_pMainWnd = &window;
  System().QueueScript(kEditorDialogId, EditorConfirms(kNewDevice));
  // The refused save keeps the list, while the refused open empties it and still remembers its
  // path, just as other failed loads do.
  Run(window, {user::Click(ids::kAdd), Save(target), ExpectList({kNewDeviceLine}, -1), Open(path),
               ExpectList({}, -1), user::PressEscape()});
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(window.RememberedPath(), path);
  ASSERT_EQ(Boxes().size(), 2u);
  for (const MessageBoxRecord& box : Boxes()) {
    ExpectReport(box, error, MessageIcon::kStop);
    // The message names the variable but must not repeat its value, which could be a mistyped key.
    EXPECT_EQ(box.text.find("not-a-file-key"), std::string::npos);
  }
}

TEST_F(MainWindowTest, AKeyFromTheEnvironmentIsTheOneUsed) {
  const fs::path underDefault = WriteList("default.dsv", kFileLines);
  const fs::path underOther = WriteList("other.dsv", {kFileLines[1]}, OtherKey());
  FileKey::Bytes otherBytes = OtherKey().KeyBytes();
  std::string hex;
  for (std::uint8_t byte : otherBytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The high half comes first, so 0xA5 is written as "a5".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  const ScopedEnvironmentVariable other(kFileKeyVariable, hex);
  CdeviceSieveDlg window;
  app_.m_pMainWnd = &window;
  // The file under the default key now fails, so the key from the environment replaces the default
  // and is not merely tried in addition to it.
  Run(window, {Open(underOther), ExpectList({kFileLines[1]}, -1), Open(underDefault),
               ExpectList({}, -1), user::PressEscape()});
  ASSERT_EQ(Boxes().size(), 1u);
  ExpectReport(Boxes().back(), MessageOf(LoadOutcome::BadFormat));
}

// The application object with the instance lock in a private runtime directory
// of the test's own, so that no other program or test shares it.
class ApplicationTest : public testing::Test {
 protected:
  // runtime_ takes its value from dir_, which works because dir_ is declared, and so constructed,
  // before it.
  ApplicationTest() : runtime_(kRuntimeVariable, dir_.Path().string()) {}

  static constexpr const char* kRuntimeVariable = "XDG_RUNTIME_DIR";

  TemporaryDirectory dir_;
  ScopedEnvironmentVariable runtime_;
  ScopedEnvironmentVariable fileKey_{kFileKeyVariable, std::nullopt};
  ScriptedUiScope ui_;
};

TEST_F(ApplicationTest, InitInstanceRunsTheMainWindowOnceAndReturnsFalse) {
  CdeviceSieveApp app;
  // The checks run as a step because the main window, the pointer to it and the lock last only as
  // long as InitInstance does.
  ui_.System().QueueScript(
      kMainDialogId,
      {[&app](ScriptedDialogWindow& window) {
         EXPECT_EQ(CurrentApplication(), &app);
         EXPECT_EQ(app.m_pMainWnd, &window.Handler());
         EXPECT_NE(dynamic_cast<CdeviceSieveDlg*>(&window.Handler()), nullptr);
         EXPECT_EQ(InstanceLock(kSingleInstanceName).state(), InstanceLock::State::kHeldElsewhere)
             << "the running instance holds the lock";
       },
       user::PressF1(), user::PressEscape()});
  // The result is false after a normal run as well as when another instance is running, so the
  // caller cannot tell the two apart by it.
  EXPECT_FALSE(app.InitInstance());
  ASSERT_EQ(ui_.System().Runs().size(), 1u);
  EXPECT_EQ(ui_.System().Runs()[0].dialogId, kMainDialogId);
  EXPECT_EQ(ui_.System().Runs()[0].ownerDialogId, std::nullopt);
  EXPECT_EQ(ui_.System().Runs()[0].result, IDCANCEL);
  // The window is gone once InitInstance returns, so the pointer must not be left aimed at it.
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  ASSERT_EQ(ui_.System().MessageBoxes().size(), 1u);
  EXPECT_EQ(ui_.System().MessageBoxes()[0].caption, ProgramText(u8"帮助"));
  EXPECT_EQ(InstanceLock(kSingleInstanceName).state(), InstanceLock::State::kHeld)
      << "the lock ends with the run";
}

TEST_F(ApplicationTest, InitInstanceOpensNoWindowWhileAnotherInstanceRuns) {
  // flock locks belong to an open file description, so this lock, taken on an
  // open of its own, conflicts with the application's as another process's would.
  const InstanceLock running(kSingleInstanceName);
  ASSERT_EQ(running.state(), InstanceLock::State::kHeld);
  CdeviceSieveApp app;
  EXPECT_FALSE(app.InitInstance());
  // The refusal is silent: neither a window nor a message box appears. No script is queued, as no
  // dialog is expected.
  EXPECT_TRUE(ui_.System().Runs().empty());
  EXPECT_TRUE(ui_.System().MessageBoxes().empty());
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

}  // namespace
}  // namespace devicesieve

namespace devicesieve {
namespace {

const std::vector<std::string> kFindLines = {
    "1111_0001_0000_0000_00_00_00_00",
    "046d_0825_1280_0720_01_00_00_00",
    "2222_0002_0000_0000_00_00_00_00",
    "046D_0826_0000_0000_00_00_00_00",
};

// The line is selected and was the last one scrolled into view.
ScriptStep ExpectSelectedAndShown(int index) {
  return [index](ScriptedDialogWindow& window) {
    const ScriptedListBox* list = window.List(ids::kDeviceList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->CurrentSelection(), index);
    // Selecting a line does not scroll to it, so a match outside the visible part would be
    // selected unseen if this failed.
    EXPECT_EQ(list->ScrolledTo(), index);
  };
}

// The flag tells whether the window handled the key. A key that a window leaves alone must come
// back false.
ScriptStep PressKeyExpecting(KeyChord chord, bool taken) {
  return [chord, taken](ScriptedDialogWindow& window) { EXPECT_EQ(window.PressKey(chord), taken); };
}

TEST_F(MainWindowTest, KeysDoWhatTheirButtonsDo) {
  const struct {
    const char* name;
    KeyChord chord;
    int selected;
    // The dialog the key opens, escaped at once; 0 for none.
    int opens;
    std::vector<std::string> after;
    std::size_t fileDialogs;
    std::size_t boxes;
    int selectedAfter = -1;
  } kCases[] = {
      {"Ctrl+O, cancelled", Ctrl(LetterKey('O')), -1, 0, kFindLines, 1, 0},
      {"Ctrl+S, cancelled", Ctrl(LetterKey('S')), -1, 0, kFindLines, 1, 0},
      {"Insert", Plain(Key::kInsert), -1, kEditorDialogId, kFindLines, 0, 0},
      {"Delete", Plain(Key::kDelete), 1, 0, {kFindLines[0], kFindLines[2], kFindLines[3]}, 0, 0},
      {"Delete without a selection", Plain(Key::kDelete), -1, 0, kFindLines, 0, 0},
      {"F2, cancelled", Plain(Key::kF2), 2, kEditorDialogId, kFindLines, 0, 0, 2},
      // As the button: the guard reports the missing selection.
      {"F2 without a selection", Plain(Key::kF2), -1, 0, kFindLines, 0, 1},
      {"Ctrl+F", Ctrl(LetterKey('F')), -1, kFindDialogId, kFindLines, 0, 0},
      {"F3 before any search", Plain(Key::kF3), -1, kFindDialogId, kFindLines, 0, 0},
      {"Shift+F3 before any search", Shift(Key::kF3), -1, kFindDialogId, kFindLines, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row has a window system of its own, so the counts below start at zero and no answer
    // left by one row can reach the next.
    ScriptedUiScope ui;
    CdeviceSieveDlg window;
    app_.m_pMainWnd = &window;
    if (c.opens != 0)
      ui.System().QueueScript(c.opens, {user::PressEscape()});
    // Answers are used in the order given: the first belongs to the open button that fills the
    // list, and the cancel after it to the dialog that the key opens.
    ui.System().AnswerFileDialog(WriteList("list.dsv", kFindLines));
    if (c.fileDialogs != 0)
      ui.System().CancelFileDialog();
    ui.System().QueueScript(
        kMainDialogId,
        {user::Click(ids::kOpen), SelectLine(c.selected), PressKeyExpecting(c.chord, true),
         ExpectList(c.after, c.selectedAfter), user::PressEscape()});
    window.DoModal();
    // The 1 is the open that fills the list at the start of each row.
    EXPECT_EQ(ui.System().FileDialogs().size(), 1 + c.fileDialogs);
    EXPECT_EQ(ui.System().MessageBoxes().size(), c.boxes);
    // For a row that opens nothing the id is 0, which no dialog that ran has, so the search finds
    // none. A key that opens a different dialog than its row names fails here too.
    const bool opened = std::ranges::any_of(
        ui.System().Runs(), [&c](const DialogRun& run) { return run.dialogId == c.opens; });
    EXPECT_EQ(opened, c.opens != 0);
  }
}

// While a box of the main window is open, its keys reach that box only; the box
// takes none of them and the list stays as it was.
TEST_F(MainWindowTest, KeysDoNothingWhileABoxOfTheWindowIsOpen) {
  const KeyChord kChords[] = {Ctrl(LetterKey('O')), Ctrl(LetterKey('S')), Plain(Key::kInsert),
                              Plain(Key::kDelete),  Plain(Key::kF2),      Ctrl(LetterKey('F')),
                              Plain(Key::kF3),      Shift(Key::kF3)};
  for (const int box : {kEditorDialogId, kFindDialogId}) {
    SCOPED_TRACE(box);
    // Built afresh for each box, since the script is moved into the queue.
    Script inBox;
    for (const KeyChord chord : kChords)
      inBox.push_back(PressKeyExpecting(chord, false));
    inBox.push_back(user::PressEscape());
    System().QueueScript(box, std::move(inBox));
    // Each box is opened by its own key, which the main window does take; the same key pressed
    // inside the box is refused.
    const KeyChord opening = box == kEditorDialogId ? Plain(Key::kInsert) : Ctrl(LetterKey('F'));
    Run({Open(WriteList("list.dsv", kFindLines)), SelectLine(1), PressKeyExpecting(opening, true),
         ExpectList(kFindLines, 1), user::PressEscape()});
  }
  // One open for each of the two rounds. Any more would mean that Ctrl+O or Ctrl+S got through to
  // the main window.
  EXPECT_EQ(System().FileDialogs().size(), 2u);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowTest, TheButtonsTooltipsNameTheirKeys) {
  Run({[](ScriptedDialogWindow& window) {
         const std::map<int, std::string> expected = {
             {ids::kOpen, "打开 (Ctrl+O)"}, {ids::kSave, "保存 (Ctrl+S)"},
             {ids::kAdd, "添加 (Insert)"},  {ids::kDelete, "删除 (Delete)"},
             {ids::kEdit, "编辑 (F2)"},     {ids::kHelp, "帮助 (F1)"},
         };
         // Compared as a whole map, so the clear and sort buttons, which have no key, must have no
         // tooltip either.
         EXPECT_EQ(window.State().toolTips, expected);
       },
       user::PressEscape()});
}

TEST_F(MainWindowTest, TheFindBoxSelectsTheNextMatchAndCloses) {
  System().QueueScript(kFindDialogId,
                       {[](ScriptedDialogWindow& window) {
                          EXPECT_EQ(window.State().caption, ProgramText(u8"查找"));
                          EXPECT_EQ(window.State().focusedControl, find_ids::kText);
                          EXPECT_EQ(window.Owner()->DialogId(), kMainDialogId);
                        },
                        user::Type(find_ids::kText, "046D 0826"), user::PressEnter()});
  // The field holds the last search, selected.
  System().QueueScript(kFindDialogId,
                       {[](ScriptedDialogWindow& window) {
                          EXPECT_EQ(window.ControlUnicodeText(find_ids::kText), "046D 0826");
                          EXPECT_TRUE(window.State().wholeTextSelected);
                        },
                        user::Type(find_ids::kText, "  046d  "), user::Click(find_ids::kPrevious)});
  Run({Open(WriteList("list.dsv", kFindLines)), PressKeyExpecting(Ctrl(LetterKey('F')), true),
       ExpectSelectedAndShown(3), PressKeyExpecting(Ctrl(LetterKey('F')), true),
       ExpectSelectedAndShown(1),
       // Again without the box: on past the end, and back round the start.
       PressKeyExpecting(Plain(Key::kF3), true), ExpectSelectedAndShown(3),
       PressKeyExpecting(Plain(Key::kF3), true), ExpectSelectedAndShown(1),
       PressKeyExpecting(Shift(Key::kF3), true), ExpectSelectedAndShown(3), user::PressEscape()});
  const std::vector<DialogRun> finds = RunsOf(kFindDialogId);
  ASSERT_EQ(finds.size(), 2u);
  EXPECT_EQ(finds[0].result, IDOK);
  EXPECT_EQ(finds[1].result, IDOK);
  // Kept as typed, with its blanks, although the search itself ignores them.
  EXPECT_EQ(window_.LastSearch(), "  046d  ");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowTest, NothingFoundIsToldByTheBoxThatSearched) {
  // Enter and the previous button each search once inside the box, which stays open after a
  // failure. F3 in the main window then repeats the same text, so a search is remembered even when
  // its box ends with a cancel.
  System().QueueScript(kFindDialogId,
                       {user::TypeUnicode(find_ids::kText, " x\xE0\xB8\x81y "), user::PressEnter(),
                        [](ScriptedDialogWindow& window) { EXPECT_FALSE(window.Ended()); },
                        user::Click(find_ids::kPrevious), user::Click(IDCANCEL)});
  Run({Open(WriteList("list.dsv", kFindLines)), SelectLine(2),
       PressKeyExpecting(Ctrl(LetterKey('F')), true), ExpectList(kFindLines, 2),
       PressKeyExpecting(Plain(Key::kF3), true), user::PressEscape()});
  ASSERT_EQ(Boxes().size(), 3u);
  // The blanks around the text are trimmed. The Thai character between x and y has no place in
  // code page 936 and is shown as a question mark.
  const std::string notFound = ProgramText(u8"找不到“x") + "?" + ProgramText(u8"y”");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Boxes()[i].text, notFound);
    EXPECT_EQ(Boxes()[i].caption, "deviceSieve");
    EXPECT_EQ(Boxes()[i].icon, MessageIcon::kExclamation);
    // The first two boxes belong to the find box and the third to the main window, so each lies
    // over the window that was searched from.
    EXPECT_EQ(Boxes()[i].ownerDialogId, i < 2 ? kFindDialogId : kMainDialogId);
  }
  EXPECT_EQ(RunsOf(kFindDialogId).at(0).result, IDCANCEL);
}

// The rules of a typed search, with names from a small database: letters in any
// case, code page 936 characters whole, names that code page 936 cannot write.
TEST(MakeLineQuery, MatchesTheLinesTheRulesName) {
  // A line starting with a tab is a product of the vendor above it. The vendor name ends in
  // U+0151, which code page 936 lacks, so a match on it shows that names are not converted to that
  // code page first.
  const UsbIdDatabase names = UsbIdDatabase::Parse(
      "046d  Logitech \xC5\x91\n"
      "\t0825  Webcam C270\n"
      "1111  Acme\n");
  // Four hexadecimal digits are taken as an id, so "c270" misses Webcam C270 although "webcam
  // c270" finds it. A character that code page 936 lacks must not turn into a question mark and
  // match the one in the line. Blank text matches nothing, not each line.
  const struct {
    const char* name;
    std::string typed;
    std::string line;
    bool matches;
  } kCases[] = {
      {"key as lsusb writes it", "046d:0825", "046D_0825_0000_0000_00_00_00_00", true},
      {"key joined, other pid", "046d0826", "046d_0825_0000_0000_00_00_00_00", false},
      {"pid", "0825", "aaaa_0825_0000_0000_00_00_00_00", true},
      {"four digits are never a name", "c270", "046d_0825_0000_0000_00_00_00_00", false},
      {"vendor name", "LOGITECH", "046d_0001_0000_0000_00_00_00_00", true},
      {"vendor name outside code page 936", "\xC5\x91", "046d_0001_0000_0000_00_00_00_00", true},
      {"product name", "webcam c270", "046d_0825_0000_0000_00_00_00_00", true},
      {"product name, other product", "webcam c270", "046d_0826_0000_0000_00_00_00_00", false},
      {"text", "_1280_", "9999_0001_1280_0720_00_00_00_00", true},
      {"chinese text", "测试", "\xB2\xE2\xCA\xD4_0001", true},
      {"text outside code page 936 is in no line", "\xE0\xB8\x81", "9999_?_0000", false},
      {"blank", "   ", "046d_0825_0000_0000_00_00_00_00", false},
  };
  for (const auto& c : kCases) {
    // The typed text is UTF-8 and the line is in code page 936, so the same two Chinese characters
    // are different bytes on the two sides.
    EXPECT_EQ(LineMatches(MakeLineQuery(c.typed, names), c.line), c.matches) << c.name;
  }
}

}  // namespace
}  // namespace devicesieve
