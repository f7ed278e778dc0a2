// The device editor as the user meets it: the real CAddDlg in real Qt widgets,
// driven by keys and clicks while its modal run blocks.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "core/device_list.h"
#include "tests/names/test_usb_ids.h"
#include "tests/ui_qt/qt_test_support.h"
#include "ui/add_dlg.h"
#include "ui/device_list_owner.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace ids = editor_ids;

// Gives the editor what it asks of its owner: a list, empty unless a test fills it, and -1 for no
// selected line.
class FakeOwner final : public DeviceListOwner {
 public:
  const DeviceList& Devices() const override { return devices; }
  int SelectedIndex() const override { return -1; }

  DeviceList devices;
};

class EditorWindowTest : public QtWindowTest {
 protected:
  EditorWindowTest() { editor_.m_pMainDlg = &owner_; }

  // Declared before the editor, which keeps a pointer to it, so that it is built first and
  // destroyed last.
  FakeOwner owner_;
  CAddDlg editor_;
};

// Checks the box that is up, modal to the editor, and closes it with OK.
UiScript::Action ExpectBox(QString text, QMessageBox::Icon icon) {
  // Text and icon are captured by value, because the action runs later, when this function has
  // returned.
  return [text, icon](QWidget& widget) {
    auto* box = qobject_cast<QMessageBox*>(&widget);
    // A failed ASSERT returns from the lambda before the click and leaves the box open; a failed
    // EXPECT still lets the box be closed.
    ASSERT_NE(box, nullptr) << "the modal widget is no message box";
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(box->icon(), icon);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("deviceSieve"));
    ASSERT_NE(box->parentWidget(), nullptr);
    // A dialog's widget is named "dialog-" and its resource id, which is how the box's parent is
    // recognised.
    EXPECT_EQ(box->parentWidget()->objectName(), QStringLiteral("dialog-%1").arg(kEditorDialogId));
    box->button(QMessageBox::Ok)->click();
  };
}

UiScript::Action PressEscape() {
  return [](QWidget& editor) { QTest::keyClick(editor.focusWidget(), Qt::Key_Escape); };
}

TEST_F(EditorWindowTest, OpensInAddModeWithTheFocusOnPid) {
  // DoModal blocks until something closes the dialog, so the steps are queued before the call and
  // the last one has to end the dialog.
  UiScript script;
  script.Then("the editor", ActiveDialog(kEditorDialogId), [](QWidget& editor) {
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("添加设备"));
    EXPECT_EQ(EditOf(editor, ids::kVid).text(), QStringLiteral(DEVICESIEVE_DEFAULT_VENDOR_ID));
    EXPECT_EQ(EditOf(editor, ids::kPid).text(), QString());
    for (const int id :
         {ids::kWidth, ids::kHeight, ids::kAssist, ids::kSdk, ids::kCustom, ids::kReserve}) {
      EXPECT_EQ(EditOf(editor, id).text(), QStringLiteral("0")) << "control " << id;
    }
    EXPECT_EQ(QApplication::focusWidget(), &EditOf(editor, ids::kPid));
    QTest::keyClick(&EditOf(editor, ids::kPid), Qt::Key_Escape);
  });
  EXPECT_EQ(editor_.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done());
}

// Every way of confirming runs the same procedure: a 3-byte pid is refused with
// the length message, the editor stays open, and Esc then ends it.
TEST_F(EditorWindowTest, EveryWayOfConfirmingChecksTheLengths) {
  enum class Input { kKey, kClick };
  const struct {
    const char* name;
    int controlId;
    Input input;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } kWays[] = {
      {"Enter in PID", ids::kPid, Input::kKey, Qt::Key_Return, Qt::NoModifier},
      {"Enter on the keypad in RESERVE", ids::kReserve, Input::kKey, Qt::Key_Enter,
       Qt::KeypadModifier},
      {"Enter on the focused button", ids::kConfirm, Input::kKey, Qt::Key_Return, Qt::NoModifier},
      {"Space on the focused button", ids::kConfirm, Input::kKey, Qt::Key_Space, Qt::NoModifier},
      {"click on the button", ids::kConfirm, Input::kClick, Qt::Key_unknown, Qt::NoModifier},
  };
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.name);
    // A new editor for each way, so that the pid typed in one pass can't carry over into the next.
    CAddDlg editor;
    editor.m_pMainDlg = &owner_;
    UiScript script;
    script
        .Then("the editor", ActiveDialog(kEditorDialogId),
              [&way](QWidget& window) {
                TypeOver(EditOf(window, ids::kPid), QStringLiteral("123"));
                QWidget& target = ControlOf<QWidget>(window, way.controlId);
                // The key is sent straight to the target widget, so the focus is set by hand to
                // match what a user would have before pressing it.
                target.setFocus(Qt::OtherFocusReason);
                if (way.input == Input::kClick) {
                  QTest::mouseClick(&target, Qt::LeftButton);
                  return;
                }
                QTest::keyClick(&target, way.key, way.modifiers);
              })
        .Then("the length message", ActiveModal(),
              ExpectBox(QStringLiteral("VID和PID长度必须为4"), QMessageBox::NoIcon))
        .Then("the editor, still open", ActiveDialog(kEditorDialogId), PressEscape());
    EXPECT_EQ(editor.DoModal(), IDCANCEL);
    EXPECT_TRUE(script.Done());
    // The refused text is in the member even though the editor was cancelled: confirming copies
    // the boxes first and checks the lengths afterwards, and Esc doesn't bring the old value back.
    EXPECT_EQ(editor.pid, "123");
  }
}

TEST_F(EditorWindowTest, FailedExchangeSelectsTheFailingBox) {
  UiScript script;
  script
      .Then("the editor", ActiveDialog(kEditorDialogId),
            [](QWidget& editor) {
              TypeOver(EditOf(editor, ids::kPid), QStringLiteral("5678"));
              // One more than the largest width allowed, 9999. The PID gets a valid length, so
              // that the range is the only thing to refuse.
              TypeOver(EditOf(editor, ids::kWidth), QStringLiteral("10000"));
              // The focus goes back to PID before Enter, so that finding it in the width box later
              // proves that the editor moved it there.
              EditOf(editor, ids::kPid).setFocus(Qt::OtherFocusReason);
              QTest::keyClick(&EditOf(editor, ids::kPid), Qt::Key_Return);
            })
      .Then("the range message", ActiveModal(),
            ExpectBox(QStringLiteral("请输入一个 0 至 9999 之间的整数。"), QMessageBox::Warning))
      .Then("the editor, still open", ActiveDialog(kEditorDialogId), [](QWidget& editor) {
        QLineEdit& width = EditOf(editor, ids::kWidth);
        EXPECT_EQ(QApplication::focusWidget(), &width);
        EXPECT_EQ(width.selectedText(), QStringLiteral("10000"));
        QTest::keyClick(&width, Qt::Key_Escape);
      });
  EXPECT_EQ(editor_.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done());
}

// Lengths count code page 936 bytes: a Chinese character counts twice, and a
// character that code page 936 lacks is read as one '?'.
TEST_F(EditorWindowTest, ReadsTypedTextAsCodePage936Bytes) {
  // Each case comes to exactly 4 bytes, so the editor accepts it: two Chinese characters are 2 +
  // 2, "中ßx" is 2 + 1 + 1, and a euro sign is the single byte 0x80. The euro literal is split
  // because a and b are hex digits and would otherwise be read as part of the escape before them.
  const struct {
    const char* name;
    QString typed;
    std::string vid;
  } kCases[] = {
      {"two Chinese characters", QStringLiteral("中文"), "\xD6\xD0\xCE\xC4"},
      {"a letter outside code page 936", QStringLiteral("中ßx"), "\xD6\xD0?x"},
      {"euro signs, which code page 936 holds", QStringLiteral("€a€b"),
       "\x80"
       "a\x80"
       "b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CAddDlg editor;
    editor.m_pMainDlg = &owner_;
    UiScript script;
    script.Then("the editor", ActiveDialog(kEditorDialogId), [&c](QWidget& window) {
      TypeOver(EditOf(window, ids::kVid), c.typed);
      TypeOver(EditOf(window, ids::kPid), QStringLiteral("5678"));
      QTest::keyClick(&EditOf(window, ids::kPid), Qt::Key_Return);
    });
    EXPECT_EQ(editor.DoModal(), IDOK);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(editor.vid, c.vid);
    EXPECT_EQ(editor.pid, "5678");
  }
}

// The two name lines follow the VID and PID boxes as they are typed, with every
// character as it stands, and Enter in PID still confirms.
TEST_F(EditorWindowTest, NameLinesFollowTheTypedIds) {
  // The steps build on each other: each types into one box and leaves the other as it was. "046"
  // is too short to name a vendor and empties both lines, so 0825 typed next shows nothing;
  // completing the vid to 046d then brings up both names at once.
  const struct {
    const char* name;
    int box;
    QString typed;
    QString vendor;
    QString product;
  } kSteps[] = {
      {"known vendor", ids::kVid, QStringLiteral("0403"), QStringLiteral("AT&T"), QString()},
      {"known product", ids::kPid, QStringLiteral("6001"), QStringLiteral("AT&T"),
       QStringLiteral("USB->COM <bridge>")},
      {"upper case, letters outside code page 936", ids::kVid, QStringLiteral("046D"),
       QStringLiteral("Logitech ő ก"), QString()},
      {"short vid", ids::kVid, QStringLiteral("046"), QString(), QString()},
      {"product of the vendor", ids::kPid, QStringLiteral("0825"), QString(), QString()},
      {"vid completed", ids::kVid, QStringLiteral("046d"), QStringLiteral("Logitech ő ก"),
       QStringLiteral("Webcam C270")},
  };
  UiScript script;
  script.Then("the editor", ActiveDialog(kEditorDialogId), [&kSteps](QWidget& editor) {
    auto& vendor = ControlOf<QLabel>(editor, ids::kVendorName);
    auto& product = ControlOf<QLabel>(editor, ids::kProductName);
    // Names such as "USB->COM <bridge>" must be shown as they stand. Qt's default text format may
    // take a text with tags for markup.
    EXPECT_EQ(vendor.textFormat(), Qt::PlainText);
    EXPECT_EQ(vendor.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(vendor.wordWrap());
    for (const auto& step : kSteps) {
      TypeOver(EditOf(editor, step.box), step.typed);
      EXPECT_EQ(vendor.text(), step.vendor) << step.name;
      EXPECT_EQ(product.text(), step.product) << step.name;
    }
    QTest::keyClick(&EditOf(editor, ids::kPid), Qt::Key_Return);
  });
  EXPECT_EQ(editor_.DoModal(), IDOK);
  EXPECT_TRUE(script.Done());
  // The vid comes from the last step and the pid from the one before it.
  EXPECT_EQ(editor_.vid, "046d");
  EXPECT_EQ(editor_.pid, "0825");
}

// A pasted U+0000 ends the text as in a native box: "ab\0c" is refused as a
// PID of 2 bytes.
TEST_F(EditorWindowTest, PastedZeroCharacterEndsTheText) {
  // A QString holds U+0000 like any other character, so the text handed to PasteOver is 4
  // characters long and the cut happens after that.
  const QString pasted = QStringLiteral("ab") + QChar(u'\0') + u'c';
  UiScript script;
  script
      .Then("the editor", ActiveDialog(kEditorDialogId),
            [&pasted](QWidget& window) {
              QLineEdit& pid = EditOf(window, ids::kPid);
              PasteOver(pid, pasted);
              QTest::keyClick(&pid, Qt::Key_Return);
            })
      .Then("the length message", ActiveModal(),
            ExpectBox(QStringLiteral("VID和PID长度必须为4"), QMessageBox::NoIcon))
      .Then("the editor, still open", ActiveDialog(kEditorDialogId), PressEscape());
  EXPECT_EQ(editor_.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(editor_.pid, "ab");
}

}  // namespace
}  // namespace devicesieve
