// The camera picker as the user meets it: the real editor and picker in real Qt
// widgets, listing the cameras that libudev finds. The program runs itself again
// under umockdev-run with two made-up cameras and a storage device, so libudev
// reads a /sys that holds those alone and never the machine's devices.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "tests/devices/usb_description.h"
#include "tests/ui_qt/qt_test_support.h"
#include "ui/add_dlg.h"
#include "ui/device_list_owner.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace editor = editor_ids;
namespace picker = camera_picker_ids;

const std::vector<MadeUpUsbDevice> kDevices = {
    {"1-1", "1d6c", "0a01", "Acme Optics", "Desk Cam", {"0e", "0e"}},
    {"1-3", "2c2c", "1000", "Stick Co", "Memory Stick", {"08"}},
    {"3-1", "3c3c", "00FF", "\xE5\xB7\xA5\xE5\x8E\x82 & \xC3\xA9", "Cam <1>", {"01", "0e"}},
};

class FakeOwner final : public DeviceListOwner {
 public:
  const DeviceList& Devices() const override { return devices; }
  int SelectedIndex() const override { return -1; }

  DeviceList devices;
};

class CameraPickerWindowTest : public QtWindowTest {
 protected:
  CameraPickerWindowTest() { editor_.m_pMainDlg = &owner_; }

  FakeOwner owner_;
  // Its camera source is the program's own: the cameras libudev finds.
  CAddDlg editor_;
};

QStringList Lines(const QListView& list) {
  QStringList lines;
  for (int row = 0; row < list.model()->rowCount(); ++row)
    lines << list.model()->index(row, 0).data().toString();
  return lines;
}

UiScript::Action ClickPickButton() {
  return [](QWidget& window) { ControlOf<QPushButton>(window, editor::kPickCamera).click(); };
}

TEST_F(CameraPickerWindowTest, ShowsTheConnectedCamerasAndADoubleClickTakesOne) {
  owner_.devices.Append("3C3C_00ff_0000_0000_00_00_00_00");
  UiScript script;
  script.Then("the editor", ActiveDialog(kEditorDialogId), ClickPickButton());
  script.Then("the picker", ActiveDialog(kCameraPickerDialogId), [](QWidget& window) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("选择已连接设备"));
    auto& list = ControlOf<QListView>(window, picker::kCameraList);
    EXPECT_EQ(Lines(list),
              (QStringList{QStringLiteral("1d6c:0a01  Acme Optics  Desk Cam  [1-1]"),
                           QStringLiteral("3c3c:00ff  工厂 & é  Cam <1>  [3-1]（已在列表中）")}));
    EXPECT_EQ(list.selectionModel()->selectedRows().value(0).row(), 0);
    const QRect second = list.visualRect(list.model()->index(1, 0));
    // A double click is a press and release, then a second press that comes as
    // the double-click event, then its release.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, second.center());
  });
  script.Then("the editor again", ActiveDialog(kEditorDialogId), [](QWidget& window) {
    EXPECT_EQ(EditOf(window, editor::kVid).text(), QStringLiteral("3c3c"));
    EXPECT_EQ(EditOf(window, editor::kPid).text(), QStringLiteral("00ff"));
    EXPECT_EQ(QApplication::focusWidget(), &EditOf(window, editor::kWidth));
    QTest::keyClick(&EditOf(window, editor::kWidth), Qt::Key_Escape);
  });
  EXPECT_EQ(editor_.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done());
}

TEST_F(CameraPickerWindowTest, EnterTakesTheSelectedCameraAndEscapeNone) {
  UiScript script;
  script.Then("the editor", ActiveDialog(kEditorDialogId), ClickPickButton());
  script.Then("the picker", ActiveDialog(kCameraPickerDialogId), [](QWidget& window) {
    QTest::keyClick(&ControlOf<QListView>(window, picker::kCameraList), Qt::Key_Escape);
  });
  script.Then("the editor, unchanged", ActiveDialog(kEditorDialogId), [](QWidget& window) {
    EXPECT_EQ(EditOf(window, editor::kPid).text(), QString());
    ControlOf<QPushButton>(window, editor::kPickCamera).click();
  });
  script.Then("the picker again", ActiveDialog(kCameraPickerDialogId), [](QWidget& window) {
    auto& list = ControlOf<QListView>(window, picker::kCameraList);
    EXPECT_EQ(QApplication::focusWidget(), &list);
    QTest::keyClick(&list, Qt::Key_Return);
  });
  script.Then("the editor with the first camera", ActiveDialog(kEditorDialogId),
              [](QWidget& window) {
                EXPECT_EQ(EditOf(window, editor::kVid).text(), QStringLiteral("1d6c"));
                EXPECT_EQ(EditOf(window, editor::kPid).text(), QStringLiteral("0a01"));
                QTest::keyClick(&EditOf(window, editor::kWidth), Qt::Key_Return);
              });
  EXPECT_EQ(editor_.DoModal(), IDOK);
  EXPECT_EQ(editor_.Fields(), (DeviceFields{"1d6c", "0a01", 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(script.Done());
}

// Runs the test program again under umockdev-run with kDevices, unless it runs
// there already; gives the run's exit status.
int RunUnderUmockdev(int argc, char** argv) {
  const std::filesystem::path description =
      std::filesystem::temp_directory_path() /
      ("devicesieve-cameras-" + std::to_string(::getpid()) + ".umockdev");
  std::ofstream(description) << UmockdevDescription(kDevices);
  std::vector<std::string> args = {UMOCKDEV_RUN, "--device", description.string(), "--",
                                   std::filesystem::read_symlink("/proc/self/exe").string()};
  args.insert(args.end(), argv + 1, argv + argc);
  std::vector<char*> pointers;
  for (std::string& arg : args)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // The umockdev library is preloaded ahead of the sanitizer runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions =
      std::string(asan == nullptr ? "" : asan) + ":verify_asan_link_order=0";
  ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(UMOCKDEV_RUN, pointers.data());
    ::_exit(127);
  }
  int status = 0;
  const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
  std::filesystem::remove(description);
  return waited && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace
}  // namespace devicesieve

int main(int argc, char** argv) {
  if (std::getenv("UMOCKDEV_DIR") == nullptr)
    return devicesieve::RunUnderUmockdev(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
