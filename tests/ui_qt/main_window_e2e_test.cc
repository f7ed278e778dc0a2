// The main window end to end on the Qt back end: the real CdeviceSieveDlg and its
// editor, boxes, file dialogs and About box in real widgets, driven by clicks,
// keys and drops while the modal run blocks. The headless tests go through each
// command in depth; these show that every path is wired to real widgets.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "file/device_list_file.h"
#include "file/file_key.h"
#include "file/recovery_file.h"
#include "tests/names/test_usb_ids.h"
#include "tests/ui/scoped_environment.h"
#include "tests/ui_qt/qt_test_support.h"
#include "ui/device_sieve_app.h"
#include "ui/device_sieve_dlg.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/session_end.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;
namespace ids = main_window_ids;

// The lines must not be in sorted order, which the sort test asserts before it starts. Two tests
// wait for a count of 3 after dropping a file with these lines, so a change in their number has to
// be made there as well.
const std::vector<std::string> kFileLines = {
    "zz99_0001_0000_0000_00_00_00_00",
    "ab12_cd34_0640_0480_01_00_02_00",
    "mm55_7777_1920_1080_00_01_00_00",
};

// Leaves the file key variable unset while the test runs, so that the window and
// the test's fixture files both use the build's key.
class ScopedFileKeyUnset {
 public:
  ScopedFileKeyUnset() {
    // The value is copied into a string before the variable is unset, as the pointer from getenv
    // may not stay valid after that.
    if (const char* found = std::getenv(kFileKeyVariable))
      saved_ = found;
    ::unsetenv(kFileKeyVariable);
  }
  ~ScopedFileKeyUnset() {
    if (saved_)
      ::setenv(kFileKeyVariable, saved_->c_str(), 1);
  }
  // A copy would restore the variable a second time, perhaps while another test relies on it being
  // unset.
  ScopedFileKeyUnset(const ScopedFileKeyUnset&) = delete;
  ScopedFileKeyUnset& operator=(const ScopedFileKeyUnset&) = delete;

 private:
  // Empty when the variable was not set at all, which the destructor must tell from a variable set
  // to an empty value: the first stays unset, the second is put back.
  std::optional<std::string> saved_;
};

// Lets every file of the process grow to a few bytes only while it lives, as a
// full disk would, with SIGXFSZ ignored so that a write past the limit fails
// with EFBIG instead of ending the test.
class ScopedFileSizeLimit {
 public:
  // The limit in force is read first, because the lowered one is built from it and the destructor
  // puts it back.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignored before the limit is lowered, so that no write can meet the limit while the signal's
    // default action, ending the process, still applies. The destructor goes the other way round:
    // it lifts the limit first and only then gives the signal its old handler.
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    // Only the soft limit is lowered. A process without privileges can't raise its hard limit
    // again, so lowering that one would make the restore in the destructor fail.
    limited.rlim_cur = bytes;
    applied_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  // To be checked by the test that sets the limit: if setrlimit refused, writes go through as
  // usual and the failure under test never happens.
  bool Applied() const { return applied_; }

 private:
  rlimit saved_{};
  sighandler_t previousHandler_ = SIG_DFL;
  bool applied_ = false;
};

// Takes the key without checking that the setting holds one. Call it while a ScopedFileKeyUnset is
// alive; with the variable set, the key could be another than the build's.
FileKey BuildKey() {
  return *ReadFileKeySetting().key;
}

// A key that differs from the build's in every byte.
FileKey OtherKey() {
  FileKey::Bytes bytes = BuildKey().KeyBytes();
  // A byte never equals its complement, so this works for every build key. The operator yields an
  // int, and the cast keeps its low byte: 0x0F becomes 0xF0.
  for (std::uint8_t& byte : bytes)
    byte = static_cast<std::uint8_t>(~byte);
  return FileKey(bytes);
}

std::vector<std::string> LoadLines(const fs::path& path) {
  // A failed load is recorded as a test failure but doesn't stop the caller, which then compares
  // whatever records came back.
  LoadResult result = LoadDeviceListFile(path, BuildKey());
  EXPECT_EQ(result.outcome, LoadOutcome::Loaded) << path;
  return {result.records.begin(), result.records.end()};
}

// Lines are strings or the list's own lines.
template <typename Lines>
QStringList Shown(const Lines& lines) {
  QStringList shown;
  // Both std::string and the list's own line type convert to string_view, which lets one template
  // serve the fixtures and a DeviceList.
  for (const std::string_view line : lines)
    shown.push_back(ShownText(line));
  return shown;
}

QListView& ListOf(QWidget& mainWindow) {
  return ControlOf<QListView>(mainWindow, ids::kDeviceList);
}

// Every line as the list view shows it.
QStringList ShownLines(QWidget& mainWindow) {
  // Read from the model and not from what is painted, so rows scrolled out of sight count as well.
  const QAbstractItemModel& model = *ListOf(mainWindow).model();
  QStringList shown;
  for (int row = 0; row < model.rowCount(); ++row)
    shown.push_back(model.index(row, 0).data().toString());
  return shown;
}

int SelectedRows(QWidget& mainWindow) {
  return static_cast<int>(ListOf(mainWindow).selectionModel()->selectedRows().size());
}

// A click as the window system delivers it, so that a window blocked by a modal
// one would not get it.
void ClickAt(QWidget& widget, QPoint local, Qt::MouseButton button = Qt::LeftButton) {
  // The event goes to the top-level window and Qt finds the child under the point, so the position
  // has to be mapped from the child to the window. The QWidget overload of mouseClick would hand
  // the event straight to the widget, past any modal block.
  QWidget& window = *widget.window();
  QTest::mouseClick(window.windowHandle(), button, Qt::NoModifier, widget.mapTo(&window, local));
}

void Click(QWidget& window, int controlId) {
  QPushButton& button = ControlOf<QPushButton>(window, controlId);
  ClickAt(button, button.rect().center());
}

void ClickRow(QWidget& mainWindow, int row) {
  QListView& view = ListOf(mainWindow);
  // Scrolled first and measured afterwards: the rectangle of a row out of sight lies outside the
  // viewport, and a click at its centre would miss the list.
  view.scrollTo(view.model()->index(row, 0));
  ClickAt(*view.viewport(), view.visualRect(view.model()->index(row, 0)).center());
}

// Through the window system, so that a window blocked by a modal one would not
// get it.
void PressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(window.windowHandle(), key, modifiers);
}

// The files as a file manager drags them: entered, then dropped on the window.
void DropFiles(QWidget& mainWindow, const std::vector<fs::path>& paths) {
  QList<QUrl> urls;
  for (const fs::path& path : paths)
    urls.push_back(QUrl::fromLocalFile(ShownPath(path)));
  // Both events keep only a pointer to this object. It can live on the stack because sendEvent
  // delivers them before it returns.
  QMimeData mimeData;
  mimeData.setUrls(urls);
  const QPoint at(2, 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&mainWindow, &enter);
  // A window that refuses the drag would get no drop from the window system either, so the drop is
  // not sent then. The ASSERT leaves only this function; the calling step goes on.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
  // The list is not loaded yet when this returns. A caller checks the result in a later step,
  // found with MainWindowOnce.
  QApplication::sendEvent(&mainWindow, &drop);
}

// The main window once it is active and the condition holds, as after a drop,
// which the window acts on only once the drop has completed.
UiScript::Finder MainWindowOnce(std::function<bool()> condition) {
  // Gives null until the window is active and the condition holds, so the step isn't run too
  // early. The condition may be called many times and should change nothing, and whatever it
  // captures by reference has to outlive the script.
  return [condition = std::move(condition)]() -> QWidget* {
    QWidget* window = ActiveDialog(kMainDialogId)();
    return window != nullptr && condition() ? window : nullptr;
  };
}

// Checks the box that is up, modal to the main window, and closes it with OK.
UiScript::Action ExpectBox(QString text, QMessageBox::Icon icon) {
  // Captured by value, since the returned action runs long after the arguments are gone.
  return [text, icon](QWidget& widget) {
    auto* box = qobject_cast<QMessageBox*>(&widget);
    ASSERT_NE(box, nullptr) << "the modal widget is no message box";
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(box->icon(), icon);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("deviceSieve"));
    ASSERT_NE(box->parentWidget(), nullptr);
    EXPECT_EQ(box->parentWidget()->objectName(), QStringLiteral("dialog-%1").arg(kMainDialogId));
    QAbstractButton& ok = *box->button(QMessageBox::Ok);
    // Clicked through the window system, so a box that another modal window blocks would stay open
    // and be noticed, which a direct call to click() would hide.
    ClickAt(ok, ok.rect().center());
  };
}

// The user types the path into the file name box of the file dialog that is up
// and accepts it with Enter; before is run just before Enter.
UiScript& ChooseInFileDialog(
    UiScript& script, QString typed, std::function<void()> before = [] {}) {
  // Gives the script back, so that a caller can chain the steps that follow the dialog. The typed
  // text and the function are moved into the step, which owns them until it runs.
  return script.Then("the file dialog", ActiveModal(),
                     [typed = std::move(typed), before = std::move(before)](QWidget& widget) {
                       auto* dialog = qobject_cast<QFileDialog*>(&widget);
                       ASSERT_NE(dialog, nullptr) << "the modal widget is no file dialog";
                       // The name that Qt's own file dialog gives its name box. A native dialog of
                       // the platform has no such child, so the test relies on Qt's dialog being
                       // used.
                       auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                       ASSERT_NE(name, nullptr);
                       TypeOver(*name, typed);
                       // Runs with the path already typed, so that a condition it sets up, such as
                       // the file size limit, touches the save itself and as little as possible
                       // before it.
                       before();
                       QTest::keyClick(name, Qt::Key_Return);
                     });
}

// The main window run as the program runs it, with the application object
// current and the window its main window, and a directory for the files.
class MainWindowE2eTest : public QtWindowTest {
 protected:
  MainWindowE2eTest() { app_.m_pMainWnd = &window_; }
  // The pointer is cleared here, before the members are destroyed, so that the application object
  // never points to a window that is gone.
  ~MainWindowE2eTest() override { app_.m_pMainWnd = nullptr; }

  // Checked here and not in the constructor, because gtest's fatal assertions can't be used there;
  // a fatal failure in SetUp also keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  fs::path Dir() const { return NativePath(dir_.path()); }

  // The default key is worked out anew at each call, so it is read after fileKey_ has unset the
  // variable. A failed save is recorded, and the path is returned all the same.
  fs::path WriteList(const fs::path& name, const std::vector<std::string>& lines,
                     const FileKey& key = BuildKey()) {
    const fs::path path = Dir() / name;
    EXPECT_EQ(SaveDeviceListFile(path, lines, key), SaveOutcome::Saved) << path;
    return path;
  }

  // Runs the window until the script presses Esc in it.
  void Run(UiScript& script) {
    // The closing step is queued here, behind the caller's own steps, so a test calls Run last and
    // leaves the main window active at the end of its script. A test that ends the window in
    // another way calls DoModal itself.
    script.Then("the main window, to close it", ActiveDialog(kMainDialogId),
                [](QWidget& window) { PressKey(window, Qt::Key_Escape); });
    EXPECT_EQ(window_.DoModal(), IDCANCEL);
    EXPECT_TRUE(script.Done());
  }

  // The order of the members matters. The key variable is unset before anything reads the key,
  // dir_ exists before stateHome_ takes its path from it, and both variables are set up before the
  // application and the window are built. Destruction runs backwards, so the window goes while its
  // environment still stands.
  ScopedFileKeyUnset fileKey_;
  QTemporaryDir dir_;
  // A list left unsaved is kept here, not among the user's own.
  ScopedEnvironmentVariable stateHome_{"XDG_STATE_HOME", (Dir() / "state").string()};
  CdeviceSieveApp app_;
  CdeviceSieveDlg window_;
};

TEST_F(MainWindowE2eTest, OpenedThroughTheFileDialogSavedAndReopenedWithTheSameLines) {
  const fs::path list = WriteList("list.dsv", kFileLines);
  // A click that opens a dialog comes last in its step, and the dialog is then the window that the
  // next step looks for.
  UiScript script;
  script.Then("the main window", ActiveDialog(kMainDialogId),
              [](QWidget& window) { Click(window, ids::kOpen); });
  ChooseInFileDialog(script, ShownPath(list));
  script.Then("the main window with the list", ActiveDialog(kMainDialogId), [](QWidget& window) {
    EXPECT_EQ(ShownLines(window), Shown(kFileLines));
    Click(window, ids::kSave);
  });
  // The save dialog starts at the list's path; a name typed without extension
  // gets the list's.
  ChooseInFileDialog(script, QStringLiteral("copy"));
  script
      .Then("the save report", ActiveModal(),
            ExpectBox(ShownText(MessageOf(SaveOutcome::Saved)), QMessageBox::NoIcon))
      .Then("the main window after saving", ActiveDialog(kMainDialogId), [](QWidget& window) {
        // Emptied before the copy is opened: the copy has the same lines, so without this the
        // later check would pass even if opening did nothing.
        Click(window, ids::kClear);
        EXPECT_EQ(ShownLines(window), QStringList());
        Click(window, ids::kOpen);
      });
  ChooseInFileDialog(script, ShownPath(Dir() / "copy.dsv"));
  script.Then("the main window with the copy", ActiveDialog(kMainDialogId),
              [](QWidget& window) { EXPECT_EQ(ShownLines(window), Shown(kFileLines)); });
  Run(script);
  EXPECT_EQ(window_.RememberedPath(), Dir() / "copy.dsv");
  // The file is also read back by the loader itself, so the result doesn't rest on the window
  // alone.
  EXPECT_EQ(LoadLines(Dir() / "copy.dsv"), kFileLines);
}

// A failed save leaves no file behind, and the list and its path as they were.
TEST_F(MainWindowE2eTest, SaveFailuresAreReportedAndLeaveNoFile) {
  const fs::path list = WriteList("list.dsv", kFileLines);
  enum class Disk { kRoomy, kFull };
  const struct {
    const char* name;
    fs::path target;
    Disk disk;
    SaveOutcome outcome;
  } kCases[] = {
      {"a directory that does not exist", Dir() / "missing" / "list.dsv", Disk::kRoomy,
       SaveOutcome::CreateFailed},
      {"a disk that takes no more", Dir() / "full.dsv", Disk::kFull, SaveOutcome::WriteFailed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every pass starts from the same list and path, whatever the pass before it left in the
    // shared window.
    window_.OpenFromPath(list);
    // Outlives the steps, because one step sets the limit and a later one lifts it. If that later
    // step is never reached, leaving the loop body lifts it all the same.
    std::optional<ScopedFileSizeLimit> limit;
    UiScript script;
    script.Then("the main window", ActiveDialog(kMainDialogId),
                [](QWidget& window) { Click(window, ids::kSave); });
    ChooseInFileDialog(script, ShownPath(c.target), [&] {
      if (c.disk == Disk::kRoomy)
        return;
      // Less than the signature, so that the very first write comes up short.
      limit.emplace(8);
      // Without the limit the save would succeed, and the report checked in the next step would be
      // the wrong one for a reason that is hard to see.
      EXPECT_TRUE(limit->Applied());
    });
    script
        .Then("the save report", ActiveModal(),
              [&](QWidget& box) {
                // Lifted before anything else, so that other files the process writes, such as its
                // output when sent to a file, don't run into the limit.
                limit.reset();
                ExpectBox(ShownText(MessageOf(c.outcome)), QMessageBox::NoIcon)(box);
              })
        .Then("the main window after the report", ActiveDialog(kMainDialogId),
              [](QWidget& window) { EXPECT_EQ(ShownLines(window), Shown(kFileLines)); });
    Run(script);
    EXPECT_EQ(window_.RememberedPath(), list);
    // The directory must hold the original list and nothing else. That rules out a partly written
    // target and a leftover temporary file, and also the state directory: a list that was not
    // changed leaves nothing to recover.
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(Dir()))
      files.push_back(entry.path());
    EXPECT_EQ(files, std::vector<fs::path>{list});
  }
}

TEST_F(MainWindowE2eTest, EveryLoadFailureIsReportedWithTheListEmptyAndThePathRemembered) {
  const fs::path good = WriteList("good.dsv", kFileLines);
  std::ofstream(Dir() / "short.dsv", std::ios::binary) << std::string(21, 'x');
  // Written with one key and read by the window with another. The file's length is right, so it
  // gets past the length check and is refused for its content: BadFormat and not BadLength.
  WriteList("other-key.dsv", kFileLines, OtherKey());
  const struct {
    const char* name;
    LoadOutcome outcome;
  } kCases[] = {
      {"missing.dsv", LoadOutcome::OpenFailed},
      {"short.dsv", LoadOutcome::BadLength},
      {"other-key.dsv", LoadOutcome::BadFormat},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path bad = Dir() / c.name;
    // A good list is loaded first, so that the empty view at the end shows that the failed load
    // dropped the old lines, and not that there were none.
    window_.OpenFromPath(good);
    UiScript script;
    script.Then("the main window", ActiveDialog(kMainDialogId), [](QWidget& window) {
      EXPECT_EQ(ShownLines(window), Shown(kFileLines));
      Click(window, ids::kOpen);
    });
    ChooseInFileDialog(script, ShownPath(bad))
        .Then("the load report", ActiveModal(),
              ExpectBox(ShownText(MessageOf(c.outcome)), QMessageBox::NoIcon))
        .Then("the main window after the report", ActiveDialog(kMainDialogId),
              [](QWidget& window) { EXPECT_EQ(ListOf(window).model()->rowCount(), 0); });
    Run(script);
    EXPECT_EQ(window_.RememberedPath(), bad);
    EXPECT_TRUE(window_.Devices().Lines().empty());
  }
}

// The window acts on a drop only when the first path ends in exactly "dsv".
TEST_F(MainWindowE2eTest, DropOpensTheFirstFileOnlyWhenItsNameEndsInDsv) {
  const std::vector<std::string> upperLines = {"aa11_0001_0000_0000_00_00_00_00"};
  const std::vector<std::string> bareLines = {"bb22_0002_0000_0000_00_00_00_00"};
  const std::vector<std::string> firstLines = {"cc33_0003_0000_0000_00_00_00_00"};
  // Only the last three characters count, and their case does: "list.DSV" is refused, while
  // "listdsv" is opened although it has no dot.
  const fs::path upper = WriteList("list.DSV", upperLines);
  const fs::path bare = WriteList("listdsv", bareLines);
  const fs::path first = WriteList("first.dsv", firstLines);
  const fs::path second = WriteList("second.dsv", kFileLines);

  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [&](QWidget& window) { DropFiles(window, {upper}); })
      .Then("the main window after dropping list.DSV", ActiveDialog(kMainDialogId),
            [&](QWidget& window) {
              // A refused drop changes nothing, so there is no condition to wait for and this step
              // looks for the active window alone.
              EXPECT_EQ(ListOf(window).model()->rowCount(), 0);
              EXPECT_EQ(window_.RememberedPath(), fs::path());
              DropFiles(window, {bare});
            })
      .Then("the main window with listdsv opened",
            MainWindowOnce([&] { return window_.RememberedPath() == bare; }),
            [&](QWidget& window) {
              EXPECT_EQ(ShownLines(window), Shown(bareLines));
              // The second file is a good list too, so the check that follows shows that the
              // position decides and not which files could be opened.
              DropFiles(window, {first, second, upper});
            })
      .Then("the main window with the first of three opened",
            MainWindowOnce([&] { return window_.RememberedPath() == first; }),
            [&](QWidget& window) { EXPECT_EQ(ShownLines(window), Shown(firstLines)); });
  Run(script);
  EXPECT_EQ(window_.RememberedPath(), first);
}

// Resting the pointer on a line shows its names from the program's database
// (the vendor, then the product; the vendor alone; none for an unknown vendor)
// and last what the line means, or what keeps it from being a normal record.
TEST_F(MainWindowE2eTest, TooltipOfALineShowsItsNames) {
  // Row i of this table is line i of the file, so the order counts. The upper-case 046D still
  // finds its vendor, while its product ffff is unknown. The last line lacks one two-digit field,
  // 28 characters where 31 are normal, and has a letter in its height; its names are shown all the
  // same, as vid and pid can still be read.
  const struct {
    const char* line;
    QString tip;
  } kRows[] = {
      {"0403_6001_0000_0000_00_00_00_00",
       QStringLiteral("AT&T\nUSB->COM <bridge>\n主摄像头 · 不插值 · DirectShow")},
      {"046D_ffff_0000_0000_00_00_00_00",
       QStringLiteral("Logitech ő ก\n主摄像头 · 不插值 · DirectShow")},
      {"abcd_6001_1280_0720_01_00_02_00",
       QStringLiteral("辅摄像头 · 插值 1280×720 · DirectShow · 定制 2")},
      {"\xB4\xF2\xBF\xAA_0825_0000_0000_00_00_00_00",
       QStringLiteral("主摄像头 · 不插值 · DirectShow")},
      {"046d_0825_0000_0000_00_00_00_00",
       QStringLiteral("Logitech ő ก\nWebcam C270\n主摄像头 · 不插值 · DirectShow")},
      {"046d_0825_0000_00x0_00_00_00",
       QStringLiteral("Logitech ő ก\nWebcam C270\n长度 28，应为 31；HEIGHT 不是数字")},
  };
  std::vector<std::string> lines;
  for (const auto& row : kRows)
    lines.push_back(row.line);
  const fs::path file = WriteList("names.dsv", lines);

  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [&](QWidget& window) { DropFiles(window, {file}); })
      .Then("the main window with the file",
            MainWindowOnce([&] { return window_.RememberedPath() == file; }), [&](QWidget& window) {
              QListView& view = ListOf(window);
              for (int row = 0; row < static_cast<int>(std::size(kRows)); ++row) {
                SCOPED_TRACE(kRows[row].line);
                const QPoint at = view.visualRect(view.model()->index(row, 0)).center();
                // Sent by hand, so that the test needn't rest the pointer and wait out the tooltip
                // delay. The first position, in the viewport's coordinates, tells which line is
                // meant; the global one is the same point on the screen.
                QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
                QApplication::sendEvent(view.viewport(), &help);
                EXPECT_EQ(help.isAccepted(), !kRows[row].tip.isEmpty());
                if (!kRows[row].tip.isEmpty()) {
                  EXPECT_EQ(QToolTip::text(), kRows[row].tip);
                }
              }
            });
  Run(script);
}

TEST_F(MainWindowE2eTest, SortAddEditDeleteAndClearChangeTheShownList) {
  window_.OpenFromPath(WriteList("list.dsv", kFileLines));
  // The test's own copy of the list. Each command given to the window is also applied here and the
  // two are compared, which shows that the window runs the right command and leaves the sorting
  // rules themselves to DeviceList.
  DeviceList expected;
  for (const std::string& line : kFileLines)
    expected.Append(line);
  expected.Sort();
  const std::vector<std::string> sorted(expected.Lines().begin(), expected.Lines().end());
  ASSERT_NE(sorted, kFileLines) << "the fixture is already in order";

  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [&](QWidget& window) {
              Click(window, ids::kSort);
              EXPECT_EQ(ShownLines(window), Shown(sorted));
              Click(window, ids::kAdd);
            })
      .Then("the editor in add mode", ActiveDialog(kEditorDialogId),
            [](QWidget& editor) {
              EXPECT_EQ(editor.windowTitle(), QStringLiteral("添加设备"));
              TypeOver(EditOf(editor, editor_ids::kVid), QStringLiteral("ef56"));
              TypeOver(EditOf(editor, editor_ids::kPid), QStringLiteral("7890"));
              TypeOver(EditOf(editor, editor_ids::kWidth), QStringLiteral("800"));
              Click(editor, editor_ids::kConfirm);
            })
      .Then("the main window after adding", ActiveDialog(kMainDialogId),
            [&](QWidget& window) {
              // The boxes left alone give zeros, and the width 800 is padded to 0800. The new line
              // goes to the end, although the list was sorted before.
              expected.Append("ef56_7890_0800_0000_00_00_00_00");
              EXPECT_EQ(ShownLines(window), Shown(expected.Lines()));
              ClickRow(window, 1);
              EXPECT_EQ(window_.SelectedIndex(), 1);
              Click(window, ids::kEdit);
            })
      .Then("the editor in edit mode", ActiveDialog(kEditorDialogId),
            [&](QWidget& editor) {
              EXPECT_EQ(editor.windowTitle(), QStringLiteral("编辑设备"));
              EXPECT_EQ(EditOf(editor, editor_ids::kVid).text(),
                        ShownText(expected.TextAt(1).substr(0, 4)));
              TypeOver(EditOf(editor, editor_ids::kHeight), QStringLiteral("576"));
              Click(editor, editor_ids::kConfirm);
            })
      .Then("the main window after editing", ActiveDialog(kMainDialogId), [&](QWidget& window) {
        std::string edited(expected.TextAt(1));
        // The fields before the height take 15 characters: vid at 0, pid at 5 and width at 10,
        // each of four characters and an underscore. The typed 576 is stored as 0576.
        edited.replace(15, 4, "0576");
        expected.ReplaceAt(1, edited);
        EXPECT_EQ(ShownLines(window), Shown(expected.Lines()));
        EXPECT_EQ(SelectedRows(window), 0) << "the replaced line stays selected";

        ClickRow(window, 0);
        Click(window, ids::kDelete);
        // The first delete leaves no line selected, so the second must remove nothing: the
        // expected list loses one line, not two.
        Click(window, ids::kDelete);
        expected.RemoveAt(0);
        EXPECT_EQ(ShownLines(window), Shown(expected.Lines()));
        EXPECT_EQ(SelectedRows(window), 0);

        Click(window, ids::kClear);
        EXPECT_EQ(ListOf(window).model()->rowCount(), 0);
      });
  Run(script);
  EXPECT_TRUE(window_.Devices().Lines().empty());
  // Clearing empties the list but doesn't forget its file.
  EXPECT_EQ(window_.RememberedPath(), Dir() / "list.dsv");
}

// Opening a list selects no line, so the edit button has nothing to work on. The next window has
// to be the refusal and not the editor.
TEST_F(MainWindowE2eTest, EditWithoutSelectionIsRefusedWithAStopBox) {
  window_.OpenFromPath(WriteList("list.dsv", kFileLines));
  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [](QWidget& window) { Click(window, ids::kEdit); })
      .Then("the refusal", ActiveModal(),
            ExpectBox(QStringLiteral("参数错误。"), QMessageBox::Critical))
      .Then("the main window after the refusal", ActiveDialog(kMainDialogId),
            [](QWidget& window) { EXPECT_EQ(ShownLines(window), Shown(kFileLines)); });
  Run(script);
  EXPECT_EQ(window_.Devices().Lines(), kFileLines);
}

// The help box blocks nothing: F1 and the help button each open one more, and
// the main window goes on taking clicks while they are open.
TEST_F(MainWindowE2eTest, HelpBoxesOpenSideBySideWhileTheMainWindowGoesOn) {
  window_.OpenFromPath(WriteList("list.dsv", kFileLines));
  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [](QWidget& window) {
              PressKey(window, Qt::Key_F1);
              // This click reaches the button only if the help box opened by F1 doesn't block the
              // main window.
              Click(window, ids::kHelp);
              // The boxes are not modal, so ActiveModal would not find them and the test looks
              // them up itself.
              const std::vector<QMessageBox*> boxes = VisibleHelpBoxes();
              ASSERT_EQ(boxes.size(), 2u);
              for (QMessageBox* box : boxes) {
                EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
                EXPECT_EQ(box->parentWidget(), nullptr);
                EXPECT_TRUE(box->text().startsWith(QStringLiteral("注意： 本程序")));
                EXPECT_TRUE(box->text().endsWith(QStringLiteral("reserve: 保留，默认为0")));
              }
              // With no modal widget up, the clicks that follow must be able to reach the main
              // window.
              EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

              Click(window, ids::kClear);
              EXPECT_EQ(ListOf(window).model()->rowCount(), 0);
              Click(window, ids::kAdd);
            })
      .Then("the editor, opened while the help is up", ActiveDialog(kEditorDialogId),
            [](QWidget& editor) { PressKey(editor, Qt::Key_Escape); })
      .Then("the main window, help still up", ActiveDialog(kMainDialogId),
            [](QWidget&) { EXPECT_EQ(VisibleHelpBoxes().size(), 2u); });
  Run(script);
}

TEST_F(MainWindowE2eTest, AboutBoxFromTheContextMenuOfTheWindowBackground) {
  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [](QWidget& window) {
              // Right of the list and above the first button lies bare background.
              const QWidget& open = ControlOf<QPushButton>(window, ids::kOpen);
              ClickAt(window, QPoint(open.geometry().center().x(), open.geometry().top() / 2),
                      Qt::RightButton);
              // The menu is up as soon as the click returns, so it is handled in the same step. It
              // is a popup and no dialog, which is why it is not looked for with a finder.
              auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
              ASSERT_NE(menu, nullptr) << "no context menu";
              // About first; undo, redo and restore after a separator.
              ASSERT_EQ(menu->actions().size(), 5);
              EXPECT_TRUE(menu->actions()[1]->isSeparator());
              const QString text = menu->actions().front()->text();
              EXPECT_EQ(text, QStringLiteral("关于 deviceSieve(&A)..."));
              EXPECT_EQ(QKeySequence::mnemonic(text), QKeySequence(Qt::ALT | Qt::Key_A));
              QTest::keyClick(menu, Qt::Key_A);
            })
      .Then("the About box", ActiveDialog(kAboutDialogId), [](QWidget& about) {
        EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 deviceSieve"));
        ASSERT_NE(about.parentWidget(), nullptr);
        EXPECT_EQ(about.parentWidget()->objectName(),
                  QStringLiteral("dialog-%1").arg(kMainDialogId));
        QStringList texts;
        for (const QLabel* label : about.findChildren<QLabel*>())
          texts.push_back(label->text());
        EXPECT_TRUE(texts.contains(QStringLiteral("deviceSieve，1.0 版")))
            << texts.join('|').toStdString();
        Click(about, IDOK);
      });
  Run(script);
}

TEST_F(MainWindowE2eTest, EscAndEnterOnTheListEndTheWindow) {
  const struct {
    Qt::Key key;
    int result;
  } kCases[] = {{Qt::Key_Escape, IDCANCEL}, {Qt::Key_Return, IDOK}};
  // The same window object is run twice, so it has to allow a new DoModal after the last one
  // ended. Run isn't used, as it adds an Esc of its own and expects IDCANCEL.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.result);
    UiScript script;
    script.Then("the main window", ActiveDialog(kMainDialogId), [&c](QWidget& window) {
      ListOf(window).setFocus(Qt::OtherFocusReason);
      PressKey(window, c.key);
    });
    EXPECT_EQ(window_.DoModal(), c.result);
    EXPECT_TRUE(script.Done());
  }
}

QString StatusOf(QWidget& mainWindow) {
  return ControlOf<QLabel>(mainWindow, ids::kStatus).text();
}

// The window's menu, opened with a right click on the window's background.
QMenu& OpenMenu(QWidget& mainWindow) {
  // A point close to the corner, taken to be bare background; a control placed there would get the
  // click instead of the window.
  ClickAt(mainWindow, QPoint(2, 2), Qt::RightButton);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (menu == nullptr)
    FailMissingWidget(QStringLiteral("the window's menu"));
  return *menu;
}

QAction& MenuItem(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    // The whole text has to match, including the & of the mnemonic and the tab with the shortcut,
    // as in "撤销(&U)\tCtrl+Z".
    if (action->text() == text)
      return *action;
  }
  // This must not return, as there is no item to give back; OpenMenu relies on the same when it
  // finds no menu.
  FailMissingWidget(text);
}

void PressChord(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window.windowHandle(), key, modifiers);
}

// Undo and redo by the keys and by the menu, keys that do nothing while the
// editor is open, then the window ended with the list changed, by Esc or by
// Enter on the list, and the list restored in a new window from the menu.
TEST_F(MainWindowE2eTest, UndoRedoByKeysAndMenuThenTheUnsavedListRestoredInANewWindow) {
  const fs::path file = WriteList("devices.dsv", kFileLines);
  const QStringList kAll = Shown(kFileLines);
  const QStringList kDeleted = Shown(std::vector<std::string>{kFileLines[1], kFileLines[2]});
  const QString kUndoText = QStringLiteral("撤销(&U)\tCtrl+Z");
  const QString kRedoText = QStringLiteral("重做(&R)\tCtrl+Y");
  const QString kRestoreText = QStringLiteral("恢复未保存的列表");
  const struct {
    const char* name;
    Qt::Key key;
    int result;
  } kEnds[] = {{"Esc", Qt::Key_Escape, IDCANCEL}, {"Enter on the list", Qt::Key_Return, IDOK}};
  for (const auto& c : kEnds) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // A recovery file left by the pass before would make the check for a kept file pass although
    // no new one was written. With the error_code overload a failure doesn't throw.
    fs::remove_all(Dir() / "state", ignored);
    CdeviceSieveDlg window;
    // Each pass runs its own windows and not the fixture's, so the application's pointer has to
    // follow them. It goes back to window_ at the end of the pass, before these locals are
    // destroyed.
    app_.m_pMainWnd = &window;
    UiScript script;
    script.Then("the main window", ActiveDialog(kMainDialogId),
                [&](QWidget& main) { DropFiles(main, {file}); });
    script.Then("the opened list", MainWindowOnce([&] { return window.Devices().Count() == 3; }),
                [&](QWidget& main) {
                  EXPECT_EQ(StatusOf(main), QStringLiteral("devices.dsv · 3 行"));
                  ClickRow(main, 0);
                  Click(main, ids::kDelete);
                  EXPECT_EQ(ShownLines(main), kDeleted);
                  EXPECT_EQ(StatusOf(main), QStringLiteral("devices.dsv · 2 行 · 已修改"));
                  ListOf(main).setFocus(Qt::OtherFocusReason);
                  // Undo brings the deleted line back but not its selection. The status line also
                  // loses its mark for a changed list, since the lines are again those of the
                  // file.
                  PressChord(main, Qt::Key_Z, Qt::ControlModifier);
                  EXPECT_EQ(ShownLines(main), kAll);
                  EXPECT_EQ(SelectedRows(main), 0);
                  EXPECT_EQ(StatusOf(main), QStringLiteral("devices.dsv · 3 行"));
                  // The focus is moved to a button, to show that the keys work wherever it is and
                  // not just on the list.
                  ControlOf<QPushButton>(main, ids::kSave).setFocus(Qt::OtherFocusReason);
                  PressChord(main, Qt::Key_Y, Qt::ControlModifier);
                  EXPECT_EQ(ShownLines(main), kDeleted);
                  QMenu& menu = OpenMenu(main);
                  // The redo just made leaves the deletion to undo and nothing to redo. Restoring
                  // is off as well; the state directory was emptied at the start of the pass.
                  EXPECT_TRUE(MenuItem(menu, kUndoText).isEnabled());
                  EXPECT_FALSE(MenuItem(menu, kRedoText).isEnabled());
                  EXPECT_FALSE(MenuItem(menu, kRestoreText).isEnabled());
                  QTest::keyClick(&menu, Qt::Key_U);
                  EXPECT_EQ(ShownLines(main), kAll);
                  // Ctrl+Shift+Z is a second key for redo, so it takes back the undo made from the
                  // menu and the list is short of its first line again.
                  PressChord(main, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                  EXPECT_EQ(ShownLines(main), kDeleted);
                  Click(main, ids::kAdd);
                });
    script.Then("the editor", ActiveModal(), [&](QWidget& editor) {
      QWidget* main = editor.parentWidget();
      ASSERT_NE(main, nullptr);
      PressChord(editor, Qt::Key_Z, Qt::ControlModifier);
      // Sent to the blocked main window as well as to the editor. The deletion could still be
      // undone at this point, so a key that got through would bring the first line back and show.
      PressChord(*main, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_EQ(ShownLines(*main), kDeleted) << "the keys act only in the main window";
      PressKey(editor, Qt::Key_Escape);
    });
    script.Then("the main window again", ActiveDialog(kMainDialogId), [&](QWidget& main) {
      ListOf(main).setFocus(Qt::OtherFocusReason);
      PressKey(main, c.key);
    });
    EXPECT_EQ(window.DoModal(), c.result);
    EXPECT_TRUE(script.Done());
    const std::optional<fs::path> kept = RecoveryFilePath();
    // Fatal, because the next line dereferences the path.
    ASSERT_TRUE(kept && fs::exists(*kept));
    EXPECT_EQ(LoadLines(*kept), (std::vector<std::string>{kFileLines[1], kFileLines[2]}));

    // A second window object, which shares nothing with the first but the application object and
    // the recovery file. What it restores can only come from that file.
    CdeviceSieveDlg restoring;
    app_.m_pMainWnd = &restoring;
    UiScript restore;
    restore.Then("a new main window", ActiveDialog(kMainDialogId), [&](QWidget& main) {
      EXPECT_TRUE(ShownLines(main).isEmpty());
      EXPECT_EQ(StatusOf(main), QStringLiteral("未命名 · 0 行"));
      QMenu& menu = OpenMenu(main);
      QAction& item = MenuItem(menu, kRestoreText);
      ASSERT_TRUE(item.isEnabled());
      // This item has no mnemonic, unlike undo, so it is clicked at its place in the menu.
      QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(&item).center());
      EXPECT_EQ(ShownLines(main), kDeleted);
      // The lines come back without their file: the list is untitled and counts as changed.
      EXPECT_EQ(StatusOf(main), QStringLiteral("未命名 · 2 行 · 已修改"));
      PressKey(main, Qt::Key_Escape);
    });
    EXPECT_EQ(restoring.DoModal(), IDCANCEL);
    EXPECT_TRUE(restore.Done());
    app_.m_pMainWnd = &window_;
  }
}

// SIGTERM and SIGHUP, with the editor open, keep the changed list and end every
// modal run, so the program ends as if its window had been closed.
TEST_F(MainWindowE2eTest, SigtermAndSighupKeepTheUnsavedListAndEndTheWindow) {
  const fs::path file = WriteList("devices.dsv", kFileLines);
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    std::error_code ignored;
    fs::remove_all(Dir() / "state", ignored);
    // Has to exist before the signal is raised. Without it the default action of SIGTERM and
    // SIGHUP would end the whole test program.
    const SessionEndWatcher watcher;
    CdeviceSieveDlg window;
    app_.m_pMainWnd = &window;
    UiScript script;
    script.Then("the main window", ActiveDialog(kMainDialogId),
                [&](QWidget& main) { DropFiles(main, {file}); });
    script.Then("the opened list", MainWindowOnce([&] { return window.Devices().Count() == 3; }),
                [&](QWidget& main) {
                  ClickRow(main, 0);
                  Click(main, ids::kDelete);
                  Click(main, ids::kAdd);
                });
    script.Then("the editor", ActiveModal(), [signal](QWidget&) { ::raise(signal); });
    // Called directly and without a closing step, because the signal alone has to end both the
    // editor and the main window. No Esc is pressed in either.
    window.DoModal();
    EXPECT_TRUE(script.Done());
    const std::optional<fs::path> kept = RecoveryFilePath();
    ASSERT_TRUE(kept && fs::exists(*kept));
    EXPECT_EQ(LoadLines(*kept), (std::vector<std::string>{kFileLines[1], kFileLines[2]}));
    // The signal ended every event loop; the application's own run starts them
    // again, as the next test's process would.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    // Returns at once, as the timer set above asks the loop to exit as soon as it runs.
    QCoreApplication::exec();
    app_.m_pMainWnd = &window_;
  }
}

std::vector<std::string> ManyLines(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  char line[40];
  for (int i = 0; i < count; ++i) {
    // The index is split into two hex halves, so every line is different: 70000 is 1 * 65536 +
    // 4464 and gives 0001_1170. A line takes 31 characters and its end mark, which fits the
    // buffer.
    std::snprintf(line, sizeof line, "%04x_%04x_0640_0480_00_00_00_00", i / 0x10000, i % 0x10000);
    lines.emplace_back(line);
  }
  return lines;
}

// The view reads the lines where the window holds them: a million lines make no
// widget each.
TEST_F(MainWindowE2eTest, AMillionLinesAreShownRightAfterOpening) {
  constexpr int kCount = 1000000;
  const std::vector<std::string> lines = ManyLines(kCount);
  const fs::path big = WriteList("big.dsv", lines);
  UiScript script;
  script.Then("the main window", ActiveDialog(kMainDialogId),
              [](QWidget& window) { Click(window, ids::kOpen); });
  ChooseInFileDialog(script, ShownPath(big));
  script.Then("the main window with the list", ActiveDialog(kMainDialogId), [&](QWidget& window) {
    QListView& view = ListOf(window);
    const QAbstractItemModel& model = *view.model();
    // Fatal, because the rows read below exist only if the count is right.
    ASSERT_EQ(model.rowCount(), kCount);
    EXPECT_EQ(model.index(0, 0).data().toString(), ShownText(lines.front()));
    EXPECT_EQ(model.index(kCount - 1, 0).data().toString(), ShownText(lines.back()));
    // The view has a few widgets of its own, such as the viewport and the scroll bars. The bound
    // leaves room for those and is still far below one widget for each line.
    EXPECT_LT(view.findChildren<QWidget*>().size(), 50);
    view.scrollToBottom();
    EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(model.index(kCount - 1, 0))));
  });
  Run(script);
  EXPECT_EQ(window_.Devices().Count(), kCount);
}

}  // namespace
}  // namespace devicesieve

namespace devicesieve {
namespace {

// The rows are used by number in the tests below. Rows 1 and 3 share a vendor id spelt in
// different case, and row 2 is the one line that is not a normal record, for the x in its height.
const std::vector<std::string> kFindLines = {
    "1111_0001_0000_0000_00_00_00_00",
    "046d_0825_1280_0720_01_00_00_00",
    "2222_0002_0000_00x0_00_00_00_00",
    "046D_0826_0000_0000_00_00_00_00",
};

int SelectedRow(QWidget& mainWindow) {
  // No selection gives -1, which can't be mistaken for row 0.
  const QModelIndexList rows = ListOf(mainWindow).selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// The find box as the user sees it: the field focused and its whole text selected.
UiScript::Action SearchFor(QString typed, Qt::Key button = Qt::Key_Return) {
  return [typed, button](QWidget& box) {
    EXPECT_EQ(box.windowTitle(), QStringLiteral("查找"));
    QLineEdit& field = EditOf(box, find_ids::kText);
    EXPECT_EQ(box.focusWidget(), &field);
    EXPECT_EQ(field.selectedText(), field.text());
    TypeOver(field, typed);
    // Return searches forward. Any other key value stands for a click on the button for the
    // previous match, and callers pass Key_unknown for it; that value is never sent as a key.
    if (button == Qt::Key_Return) {
      PressKey(box, Qt::Key_Return);
      return;
    }
    Click(box, find_ids::kPrevious);
  };
}

// The keys press through the window system, the finds select and show the line,
// wrap at the ends, and a search that finds nothing is told by the box that
// searched, which stays open.
TEST_F(MainWindowE2eTest, FindBoxAndF3FindWrapAndTellWhenNothingMatches) {
  window_.OpenFromPath(WriteList("find.dsv", kFindLines));
  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [](QWidget& window) { PressKey(window, Qt::Key_F, Qt::ControlModifier); })
      .Then("the find box", ActiveDialog(kFindDialogId), SearchFor(QStringLiteral("046d:0826")))
      .Then("the main window after the find", ActiveDialog(kMainDialogId),
            [](QWidget& window) {
              // The search text has a colon and a small d, while row 3 reads 046D_0826: neither
              // the separator nor the case keeps it from matching.
              EXPECT_EQ(SelectedRow(window), 3);
              PressKey(window, Qt::Key_F3);
              EXPECT_EQ(SelectedRow(window), 3) << "the only match, found again";
              PressKey(window, Qt::Key_F, Qt::ControlModifier);
            })
      .Then("the find box again", ActiveDialog(kFindDialogId),
            SearchFor(QStringLiteral("046D"), Qt::Key_unknown))
      .Then("the main window after the previous", ActiveDialog(kMainDialogId),
            [](QWidget& window) {
              // The search goes back from row 3, the selected line, and the next match above it is
              // row 1.
              EXPECT_EQ(SelectedRow(window), 1);
              PressKey(window, Qt::Key_F3, Qt::ShiftModifier);
              EXPECT_EQ(SelectedRow(window), 3) << "wrapped past the start";
              PressKey(window, Qt::Key_F3);
              EXPECT_EQ(SelectedRow(window), 1) << "wrapped past the end";
              PressKey(window, Qt::Key_F, Qt::ControlModifier);
            })
      .Then("the find box a third time", ActiveDialog(kFindDialogId),
            SearchFor(QStringLiteral("ก1")))
      .Then("the find box's message", ActiveModal(),
            [](QWidget& widget) {
              auto* box = qobject_cast<QMessageBox*>(&widget);
              ASSERT_NE(box, nullptr);
              // The box shows the text in code page 936, which lacks ก, so a '?' stands in its
              // place. The text remembered at the end of the test still holds the character as
              // typed.
              EXPECT_EQ(box->text(), QStringLiteral("找不到“?1”"));
              EXPECT_EQ(box->icon(), QMessageBox::Warning);
              ASSERT_NE(box->parentWidget(), nullptr);
              EXPECT_EQ(box->parentWidget()->objectName(),
                        QStringLiteral("dialog-%1").arg(kFindDialogId));
              QAbstractButton& ok = *box->button(QMessageBox::Ok);
              ClickAt(ok, ok.rect().center());
            })
      .Then("the find box, still open", ActiveDialog(kFindDialogId),
            [](QWidget& box) { PressKey(box, Qt::Key_Escape); })
      .Then("the main window, the selection kept", ActiveDialog(kMainDialogId),
            [](QWidget& window) { EXPECT_EQ(SelectedRow(window), 1); });
  Run(script);
  // The typed character is kept as its three UTF-8 bytes and not as the '?' of the message. The
  // literal is split because the digit 1 would otherwise be read as part of the last escape.
  EXPECT_EQ(window_.LastSearch(),
            "\xE0\xB8\x81"
            "1");
}

// Delete and Insert act on the list through the window; while the editor they
// open is up, the same keys reach the editor and leave the list alone.
TEST_F(MainWindowE2eTest, KeysActLikeTheirButtonsButNotWhileABoxIsOpen) {
  window_.OpenFromPath(WriteList("keys.dsv", kFindLines));
  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [](QWidget& window) {
              ClickRow(window, 0);
              PressKey(window, Qt::Key_Delete);
              EXPECT_EQ(ListOf(window).model()->rowCount(), 3);
              PressKey(window, Qt::Key_Delete);
              EXPECT_EQ(ListOf(window).model()->rowCount(), 3) << "no line selected";
              PressKey(window, Qt::Key_Insert);
            })
      .Then("the editor", ActiveDialog(kEditorDialogId),
            [](QWidget& editor) {
              QWidget* main = editor.parentWidget();
              ASSERT_NE(main, nullptr);
              // The click comes first because Delete needs a selected line. If the blocked window
              // did take these events, row 0 would be selected and removed, and the count below
              // would show it.
              ClickRow(*main, 0);
              PressKey(*main, Qt::Key_Delete);
              PressKey(*main, Qt::Key_F, Qt::ControlModifier);
              EXPECT_EQ(ListOf(*main).model()->rowCount(), 3);
              // Ctrl+F must not have put the find box on top of the editor.
              EXPECT_EQ(QApplication::activeModalWidget(), editor.window());
              PressKey(editor, Qt::Key_Escape);
            })
      .Then("the main window again", ActiveDialog(kMainDialogId),
            [](QWidget& window) {
              ClickRow(window, 1);
              PressKey(window, Qt::Key_F2);
            })
      .Then("the editor in edit mode", ActiveDialog(kEditorDialogId), [](QWidget& editor) {
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("编辑设备"));
        PressKey(editor, Qt::Key_Escape);
      });
  Run(script);
  // Of all the keys pressed, only the first Delete may have changed the list: 4 lines less 1.
  EXPECT_EQ(window_.Devices().Count(), 3);
}

// A line that is not a normal record is drawn red, and the rest as usual; a
// double click on a line still does nothing and Enter still ends the window.
TEST_F(MainWindowE2eTest, ProblemLinesAreRedAndEnterAndDoubleClickKeepTheirRule) {
  window_.OpenFromPath(WriteList("red.dsv", kFindLines));
  UiScript script;
  script.Then("the main window", ActiveDialog(kMainDialogId), [](QWidget& window) {
    const QAbstractItemModel& model = *ListOf(window).model();
    for (int row = 0; row < model.rowCount(); ++row) {
      const QVariant color = model.index(row, 0).data(Qt::ForegroundRole);
      // The model gives a colour for row 2 alone, whose height is 00x0. For the others it gives no
      // value, which leaves the view to draw them in its usual colour.
      EXPECT_EQ(color.isValid(), row == 2) << row;
      if (row == 2) {
        EXPECT_EQ(color.value<QColor>(), QColor(0xC0, 0x00, 0x00));
      }
    }
    QListView& view = ListOf(window);
    const QPoint at = view.visualRect(view.model()->index(2, 0)).center();
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(ActiveDialog(kMainDialogId)(), &window) << "a double click opened something";
    EXPECT_EQ(ListOf(window).model()->rowCount(), 4);
    view.setFocus(Qt::OtherFocusReason);
    PressKey(window, Qt::Key_Return);
  });
  // Enter ends the window with IDOK, so Run, which presses Esc and expects IDCANCEL, doesn't fit
  // here.
  EXPECT_EQ(window_.DoModal(), IDOK);
  EXPECT_TRUE(script.Done());
}

// After 添加 the new last line is in sight, however long the list.
TEST_F(MainWindowE2eTest, AddScrollsTheNewLastLineIntoView) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "%04x_0001_0000_0000_00_00_00_00", i);
    lines.emplace_back(line);
  }
  window_.OpenFromPath(WriteList("long.dsv", lines));
  UiScript script;
  script
      .Then("the main window", ActiveDialog(kMainDialogId),
            [](QWidget& window) {
              // Selecting row 0 scrolls the view to the top, so the end of the list is far out of
              // sight before the line is added. It also gives the last check a selection that
              // could be lost.
              ClickRow(window, 0);
              PressKey(window, Qt::Key_Insert);
            })
      .Then("the editor", ActiveDialog(kEditorDialogId),
            [](QWidget& editor) {
              TypeOver(EditOf(editor, editor_ids::kVid), QStringLiteral("ef56"));
              TypeOver(EditOf(editor, editor_ids::kPid), QStringLiteral("7890"));
              Click(editor, editor_ids::kConfirm);
            })
      .Then("the main window after adding", ActiveDialog(kMainDialogId), [](QWidget& window) {
        QListView& view = ListOf(window);
        // The 200 old lines are rows 0 to 199, so the new one is row 200. Its whole rectangle has
        // to lie in the viewport; a line cut off at the edge would not pass.
        const QRect last = view.visualRect(view.model()->index(200, 0));
        EXPECT_TRUE(view.viewport()->rect().contains(last)) << "the new line is out of sight";
        EXPECT_EQ(SelectedRow(window), 0) << "添加 keeps the selection";
      });
  Run(script);
}

}  // namespace
}  // namespace devicesieve
