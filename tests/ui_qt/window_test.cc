// The Qt back end's windows built from templates: layout, controls, keys,
// modal runs, boxes, file dialogs, drops, the context menu and list boxes.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui_qt/qt_test_support.h"
#include "text/program_text.h"
#include "ui/dialog_templates.h"
#include "ui/framework/application.h"
#include "ui/framework/dialog.h"
#include "ui/qt/dialog_layout.h"
#include "ui/qt/qt_dialog_window.h"
#include "ui/qt/qt_text.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

using Paths = std::vector<std::filesystem::path>;

// The back end names its widgets after these numbers, so the tests find this dialog as
// "dialog-900" and its first edit box as "control-11".
constexpr int kTestDialogId = 900;
constexpr int kEditId = 11;
constexpr int kDefaultButtonId = 12;
constexpr int kPlainButtonId = 13;
constexpr int kClickOnlyEditId = 14;
constexpr int kListId = 15;
constexpr int kHiddenEditId = 16;

// Adds the child style that every control carries, so the table below lists only the styles that
// differ.
ControlTemplate Control(int id, ControlKind kind, std::string text, DialogRect rect,
                        std::uint32_t controlStyle) {
  return {id, kind, std::move(text), rect, style::kChild | controlStyle, 0, 0};
}

// One control of each kind and style the back end tells apart.
const DialogTemplate& TestTemplate() {
  // Built on first use and then shared by all tests, so the reference stays valid for as long as
  // any dialog needs it.
  static const DialogTemplate dialogTemplate = [] {
    using namespace style;
    using Kind = ControlKind;
    DialogTemplate t;
    t.id = kTestDialogId;
    t.caption = "test";
    t.rect = {0, 0, 160, 100};
    t.style = kPopup | kCaption | kSysMenu | kModalFrame | kShellFont;
    t.fontName = "MS Shell Dlg";
    t.fontPointSize = 8;
    // The order counts. A control without an id is named after its place, so "A&B" at place 1 is
    // "label-1" and "C&D" at place 4 is "label-4". The edit box is the first tab stop, and the
    // default button is the first one after "A&B".
    t.controls = {
        Control(kEditId, Kind::kEditBox, "x", {10, 10, 60, 14}, kVisible | kBorder | kTabStop),
        Control(kNoControlId, Kind::kStaticText, "A&B", {80, 10, 30, 8}, kVisible),
        Control(kDefaultButtonId, Kind::kDefaultPushButton, "OK", {10, 30, 50, 14},
                kVisible | kTabStop | kButtonDefault),
        Control(kPlainButtonId, Kind::kPushButton, "Other", {70, 30, 50, 14}, kVisible | kTabStop),
        Control(kNoControlId, Kind::kStaticText, "C&D", {80, 50, 30, 8},
                kVisible | kStaticNoPrefix),
        Control(kClickOnlyEditId, Kind::kEditBox, {}, {10, 50, 60, 14}, kVisible | kBorder),
        Control(kListId, Kind::kListBox, {}, {10, 70, 60, 24}, kVisible | kTabStop | kBorder),
        Control(kHiddenEditId, Kind::kEditBox, {}, {80, 70, 60, 14}, kTabStop),
    };
    return t;
  }();
  return dialogTemplate;
}

// Records what the window passes on; the standard commands keep their default
// handling, so IDOK and IDCANCEL end a modal run.
class RecordingDialog : public Dialog {
 public:
  explicit RecordingDialog(const DialogTemplate& dialogTemplate, Dialog* parent = nullptr)
      : Dialog(dialogTemplate, parent) {}

  std::vector<int> commands;
  std::vector<int> systemCommands;
  std::vector<Paths> drops;
  // Starts as true, the wrong answer, so a run that never called OnInitDialog fails the test
  // instead of passing by default.
  bool visibleAtInit = true;
  std::string editTextAtInit;

 protected:
  // Both values are read before the base class does its part, so they show the state in which the
  // window hands itself to the dialog: controls filled from the template, nothing on the screen
  // yet.
  bool OnInitDialog() override {
    visibleAtInit = static_cast<QtDialogWindow*>(Window())->Widget().isVisible();
    editTextAtInit = GetDlgItemText(kEditId);
    return Dialog::OnInitDialog();
  }
  bool RouteCommand(int id) override {
    commands.push_back(id);
    return false;
  }
  // Unlike the commands, these are only recorded: the base class is not called, so choosing a menu
  // item opens nothing.
  void OnSysCommand(int command) override { systemCommands.push_back(command); }
  void OnDropFiles(const Paths& paths) override { drops.push_back(paths); }
};

// Takes Ctrl+K and Ctrl+Shift+Z wherever the focus is, and F3 in the edit
// box, and records each chord it took with the control that had the focus.
class KeyDialog : public RecordingDialog {
 public:
  using RecordingDialog::RecordingDialog;

  // The defaulted comparison lets a test compare the whole list of chords, with order and focus,
  // in one expectation.
  struct Taken {
    KeyChord chord;
    int focus;
    friend bool operator==(const Taken&, const Taken&) = default;
  };
  std::vector<Taken> taken;

 protected:
  // Returning true keeps the key from the focused control; false lets it go on there. F3 depends
  // on the focus: it is taken in the edit box and passed on when the list has the focus.
  bool RouteKey(KeyChord chord, int focusedControl) override {
    const bool mine = chord == Ctrl(LetterKey('K')) || chord == CtrlShift(LetterKey('Z')) ||
                      (chord == Plain(Key::kF3) && focusedControl == kEditId);
    if (mine)
      taken.push_back({chord, focusedControl});
    return mine;
  }
};

// A key as the window system delivers it: to the focused control of the window,
// and not to a window that a modal one blocks.
void PressThroughWindowSystem(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  // The key enters at the QWindow and not at a widget, so Qt applies its modal blocking and picks
  // the focused control itself. A widget has no window handle until its native window is created,
  // so this is called only while the window is up.
  QTest::keyClick(window.windowHandle(), key, modifiers);
}

// The tests never hand this object to a dialog, so the count goes up only if F1 finds its way to
// the current application through the framework.
class HelpCountingApplication final : public Application {
 public:
  bool InitInstance() override { return true; }
  void OnHelp() override { ++helpCount; }

  int helpCount = 0;
};

class WindowTest : public QtWindowTest {
 protected:
  // Builds the window without an owner and without a modal run, for tests that drive it directly.
  // The callers declare the dialog before the window, so the window is destroyed first and never
  // outlives the dialog it reports to.
  std::unique_ptr<DialogWindow> Create(Dialog& dialog) {
    return windowSystem_.CreateDialogWindow(dialog, dialog.Template(), nullptr);
  }
  // The cast holds because the fixture's window system is the Qt one, whose windows are
  // QtDialogWindow objects.
  static QDialog& WidgetOf(DialogWindow& window) {
    return static_cast<QtDialogWindow&>(window).Widget();
  }
};

// QRect::center() works from the last pixel inside the rectangle: for x = 0 and width 100 it gives
// 49, where this gives 50. Using one formula for both rectangles keeps that difference out of the
// comparison.
QPoint CentreOf(const QRect& rect) {
  return rect.topLeft() + QPoint(rect.width() / 2, rect.height() / 2);
}

void ExpectNear(const QPoint& actual, const QPoint& expected) {
  // Leaves room for halves rounded differently in the two sizes: (101, 99) against (100, 100) is a
  // distance of 2 and passes, (102, 99) is 3 and fails.
  EXPECT_LE((actual - expected).manhattanLength(), 2)
      << "(" << actual.x() << ", " << actual.y() << ") against (" << expected.x() << ", "
      << expected.y() << ")";
}

// A click as the window system delivers it, so that a window blocked by a modal
// one does not get it.
void ClickThroughWindowSystem(QWidget& control) {
  QWidget& window = *control.window();
  // The window handle takes positions relative to the window, so the control's centre is converted
  // first. Which widget gets the click is then up to Qt.
  const QPoint at = control.mapTo(&window, control.rect().center());
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(WindowTest, PlacesEveryControlInDialogUnitsOfTheDialogFont) {
  for (const DialogTemplate* dialogTemplate :
       {&MainWindowTemplate(), &AboutTemplate(), &EditorTemplate()}) {
    SCOPED_TRACE(dialogTemplate->id);
    RecordingDialog dialog(*dialogTemplate);
    std::unique_ptr<DialogWindow> window = Create(dialog);
    QDialog& widget = WidgetOf(*window);
    EXPECT_EQ(widget.objectName(), QStringLiteral("dialog-%1").arg(dialogTemplate->id));
    EXPECT_EQ(QFontInfo(widget.font()).family(), QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(widget.font().pointSize(), dialogTemplate->fontPointSize);
    // The units are compared with those computed from the widget's own font, so layout and font
    // cannot drift apart if one of them changes.
    const DialogBaseUnits units = static_cast<QtDialogWindow&>(*window).BaseUnits();
    EXPECT_EQ(units.x, BaseUnitsOf(widget.font()).x);
    EXPECT_EQ(units.y, BaseUnitsOf(widget.font()).y);

    // Only the template's width and height count here. They give the client area, so the origin is
    // set to zero before the conversion.
    const PixelRect client =
        DialogUnitsToPixels({0, 0, dialogTemplate->rect.width, dialogTemplate->rect.height}, units);
    EXPECT_EQ(widget.size(), QSize(client.width, client.height));
    const bool resizable = dialogTemplate->Has(style::kThickFrame);
    // A window that cannot be resized has its minimum size equal to its maximum. Only a template
    // with the thick frame style may have them differ.
    EXPECT_EQ(widget.minimumSize() != widget.maximumSize(), resizable);

    for (std::size_t place = 0; place < dialogTemplate->controls.size(); ++place) {
      const ControlTemplate& control = dialogTemplate->controls[place];
      // Several labels can share kNoControlId, so those are found by their place in the template
      // and all other controls by their id.
      const QString name = control.id == kNoControlId
                               ? QStringLiteral("label-%1").arg(place)
                               : QStringLiteral("control-%1").arg(control.id);
      auto* child = widget.findChild<QWidget*>(name);
      ASSERT_NE(child, nullptr) << name.toStdString();
      const PixelRect pixels = DialogUnitsToPixels(control.rect, units);
      EXPECT_EQ(child->pos(), QPoint(pixels.x, pixels.y)) << name.toStdString();
      if (control.kind == ControlKind::kIcon) {
        // An icon keeps the style's large icon size whatever its template rectangle says, so only
        // its position is compared with the template and the size check further down is skipped.
        const int iconSize = widget.style()->pixelMetric(QStyle::PM_LargeIconSize);
        EXPECT_EQ(child->size(), QSize(iconSize, iconSize));
        EXPECT_FALSE(static_cast<QLabel*>(child)->pixmap().isNull());
        continue;
      }
      EXPECT_EQ(child->size(), QSize(pixels.width, pixels.height)) << name.toStdString();
    }
  }
}

TEST_F(WindowTest, BuildsEachKindOfControl) {
  RecordingDialog dialog(TestTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  QDialog& widget = WidgetOf(*window);

  QLineEdit& edit = EditOf(widget, kEditId);
  EXPECT_EQ(edit.text(), QStringLiteral("x"));
  // No validator means the box itself refuses no character; whatever is typed reaches the dialog.
  EXPECT_EQ(edit.validator(), nullptr);
  // This box has no tab stop style, so Tab passes it by, but a click still puts the cursor in it.
  EXPECT_EQ(EditOf(widget, kClickOnlyEditId).focusPolicy(), Qt::ClickFocus);
  // The dialog has not been shown, so isVisible() would be false for every control. isHidden()
  // tells the one that was hidden on purpose from those merely waiting for their window.
  EXPECT_TRUE(EditOf(widget, kHiddenEditId).isHidden());

  auto& defaultButton = ControlOf<QPushButton>(widget, kDefaultButtonId);
  auto& plainButton = ControlOf<QPushButton>(widget, kPlainButtonId);
  EXPECT_TRUE(defaultButton.isDefault());
  EXPECT_FALSE(plainButton.isDefault());
  // Qt switches autoDefault on for push buttons in a dialog, which lets a focused button become
  // the default one. It has to be off for the template alone to decide.
  EXPECT_FALSE(plainButton.autoDefault());

  auto& list = ControlOf<QListView>(widget, kListId);
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(list.uniformItemSizes());

  // '&' marks a mnemonic that leads to the next tab stop, unless the label
  // takes its text as it stands.
  auto* mnemonicLabel = widget.findChild<QLabel*>(QStringLiteral("label-1"));
  auto* plainLabel = widget.findChild<QLabel*>(QStringLiteral("label-4"));
  ASSERT_NE(mnemonicLabel, nullptr);
  ASSERT_NE(plainLabel, nullptr);
  // The next control in the template after "A&B" is the default button, which is also a tab stop,
  // so the mnemonic leads there.
  EXPECT_EQ(mnemonicLabel->buddy(), &defaultButton);
  // A tab stop, the list, does follow "C&D" in the template, so it is the no-prefix style alone
  // that keeps this label from getting a buddy.
  EXPECT_EQ(plainLabel->buddy(), nullptr);
  EXPECT_EQ(plainLabel->textFormat(), Qt::PlainText);
  EXPECT_EQ(mnemonicLabel->focusPolicy(), Qt::NoFocus);
}

TEST_F(WindowTest, TabVisitsTheTabStopsInTemplateOrder) {
  namespace ids = editor_ids;
  RecordingDialog dialog(EditorTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  QDialog& widget = WidgetOf(*window);
  widget.show();
  // Starts in the middle of the order, so the ten Tab presses also cover the wrap from the last
  // control to the first and end where they began.
  window->FocusControl(ids::kPid);
  // The camera button comes last in the template, so after VID.
  const int kOrder[] = {ids::kWidth,   ids::kHeight,  ids::kAssist, ids::kSdk,        ids::kCustom,
                        ids::kReserve, ids::kConfirm, ids::kVid,    ids::kPickCamera, ids::kPid};
  for (const int expected : kOrder) {
    // The key goes to whatever holds the focus at that moment, so each press continues from the
    // result of the one before.
    QTest::keyClick(widget.focusWidget(), Qt::Key_Tab);
    ASSERT_NE(widget.focusWidget(), nullptr);
    EXPECT_EQ(widget.focusWidget()->objectName(), QStringLiteral("control-%1").arg(expected));
  }
}

TEST_F(WindowTest, KeysBecomeCommands) {
  namespace editor = editor_ids;
  namespace main = main_window_ids;
  // The rows follow one pattern. Enter on a focused button gives that button's id; elsewhere it
  // gives the default button's id if the template has one, such as 12 in the test template, and
  // IDOK if not. Esc gives IDCANCEL. F1 alone asks for help and yields no command; with Shift it
  // does neither.
  const struct {
    const char* name;
    const DialogTemplate& dialogTemplate;
    int focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<int> commands;
    int helpCount;
  } kCases[] = {
      {"Enter in an edit box", EditorTemplate(), editor::kPid, Qt::Key_Return, {}, {IDOK}, 0},
      {"keypad Enter in an edit box",
       EditorTemplate(),
       editor::kVid,
       Qt::Key_Enter,
       Qt::KeypadModifier,
       {IDOK},
       0},
      {"Enter on a focused button",
       EditorTemplate(),
       editor::kConfirm,
       Qt::Key_Return,
       {},
       {editor::kConfirm},
       0},
      {"Space on a focused button",
       EditorTemplate(),
       editor::kConfirm,
       Qt::Key_Space,
       {},
       {editor::kConfirm},
       0},
      {"Esc in an edit box", EditorTemplate(), editor::kWidth, Qt::Key_Escape, {}, {IDCANCEL}, 0},
      {"Enter on the list", MainWindowTemplate(), main::kDeviceList, Qt::Key_Return, {}, {IDOK}, 0},
      {"Esc on the list",
       MainWindowTemplate(),
       main::kDeviceList,
       Qt::Key_Escape,
       {},
       {IDCANCEL},
       0},
      {"Enter on a focused button of the main window",
       MainWindowTemplate(),
       main::kOpen,
       Qt::Key_Return,
       {},
       {main::kOpen},
       0},
      {"Enter in an edit box beside a default button",
       TestTemplate(),
       kEditId,
       Qt::Key_Return,
       {},
       {kDefaultButtonId},
       0},
      {"Enter on a plain button beside a default button",
       TestTemplate(),
       kPlainButtonId,
       Qt::Key_Return,
       {},
       {kPlainButtonId},
       0},
      {"Enter on the list beside a default button",
       TestTemplate(),
       kListId,
       Qt::Key_Return,
       {},
       {kDefaultButtonId},
       0},
      {"F1 in an edit box", EditorTemplate(), editor::kPid, Qt::Key_F1, {}, {}, 1},
      {"F1 on a button", MainWindowTemplate(), main::kHelp, Qt::Key_F1, {}, {}, 1},
      {"F1 on the list", MainWindowTemplate(), main::kDeviceList, Qt::Key_F1, {}, {}, 1},
      {"Shift+F1", EditorTemplate(), editor::kPid, Qt::Key_F1, Qt::ShiftModifier, {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh application and dialog for each row, so the help count and the recorded commands
    // start from nothing.
    HelpCountingApplication application;
    RecordingDialog dialog(c.dialogTemplate);
    std::unique_ptr<DialogWindow> window = Create(dialog);
    QDialog& widget = WidgetOf(*window);
    widget.show();
    window->FocusControl(c.focus);
    QTest::keyClick(widget.focusWidget(), c.key, c.modifiers);
    EXPECT_EQ(dialog.commands, c.commands);
    EXPECT_EQ(application.helpCount, c.helpCount);
  }
}

TEST_F(WindowTest, ClicksAndTheCloseBoxBecomeCommands) {
  namespace main = main_window_ids;
  RecordingDialog dialog(MainWindowTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  QDialog& widget = WidgetOf(*window);
  widget.show();
  const std::vector<int> buttons = {main::kOpen,  main::kSave, main::kAdd,  main::kDelete,
                                    main::kClear, main::kSort, main::kEdit, main::kHelp};
  for (const int id : buttons)
    QTest::mouseClick(&ControlOf<QPushButton>(widget, id), Qt::LeftButton);
  // Comparing the whole list shows that each click gave exactly one command and that they arrived
  // in the order of the clicks.
  EXPECT_EQ(dialog.commands, buttons);

  dialog.commands.clear();
  // The window system's request to close is only passed on as IDCANCEL. No modal run is going on
  // here to be ended, so the window must still be there afterwards.
  widget.close();
  EXPECT_EQ(dialog.commands, std::vector<int>{IDCANCEL});
  EXPECT_TRUE(widget.isVisible()) << "only EndModal may end a dialog";
}

TEST_F(WindowTest, ModalRunInitialisesBeforeShowingAndEndsWithTheResult) {
  RecordingDialog dialog(TestTemplate());
  UiScript script;
  // The step has to be queued before DoModal, which blocks until the dialog ends. It then runs
  // inside that call, and Done() afterwards proves that its expectations were reached at all.
  script.Then("the dialog", ActiveDialog(kTestDialogId), [&dialog](QWidget& widget) {
    EXPECT_EQ(widget.focusWidget(), &EditOf(widget, kEditId)) << "the first tab stop";
    EXPECT_TRUE(EditOf(widget, kEditId).hasSelectedText());
    ExpectNear(CentreOf(widget.frameGeometry()), CentreOf(widget.screen()->availableGeometry()));
    // 42 is none of the ids the dialog's controls have, so getting it back shows that the result
    // was passed through unchanged.
    dialog.EndDialog(42);
  });
  EXPECT_EQ(dialog.DoModal(), 42);
  EXPECT_TRUE(script.Done());
  EXPECT_FALSE(dialog.visibleAtInit);
  EXPECT_EQ(dialog.editTextAtInit, "x");
  // The window exists only for the length of the run; afterwards the dialog holds none.
  EXPECT_EQ(dialog.Window(), nullptr);
}

// A dialog with an owner is centred over it and blocks it until it ends.
TEST_F(WindowTest, OwnedModalRunBlocksTheOwner) {
  namespace main = main_window_ids;
  RecordingDialog owner(MainWindowTemplate());
  RecordingDialog owned(TestTemplate(), &owner);
  int ownedResult = 0;
  UiScript script;
  // The runs nest: the first step stays inside owned.DoModal() while the second works on the owned
  // dialog. Its Esc ends the inner run, the first step returns, and only then is the owner active
  // again for the third.
  script
      .Then("the owner", ActiveDialog(kMainDialogId),
            [&](QWidget&) { ownedResult = owned.DoModal(); })
      .Then("the owned dialog", ActiveModal(),
            [&](QWidget& widget) {
              EXPECT_EQ(widget.objectName(), QStringLiteral("dialog-%1").arg(kTestDialogId));
              QWidget* ownerWidget = widget.parentWidget();
              ASSERT_NE(ownerWidget, nullptr);
              ExpectNear(CentreOf(widget.frameGeometry()), CentreOf(ownerWidget->frameGeometry()));
              // Sent through the window handle because a click given straight to the button would
              // get past the modal blocking that is being tested.
              ClickThroughWindowSystem(ControlOf<QPushButton>(*ownerWidget, main::kOpen));
              EXPECT_TRUE(owner.commands.empty()) << "the owner took a click while blocked";
              QTest::keyClick(widget.focusWidget(), Qt::Key_Escape);
            })
      .Then("the owner again", ActiveDialog(kMainDialogId), [&](QWidget& widget) {
        ClickThroughWindowSystem(ControlOf<QPushButton>(widget, main::kOpen));
        // The list holds this one click only, so the one made while the owner was blocked was
        // dropped and not kept for later.
        EXPECT_EQ(owner.commands, std::vector<int>{main::kOpen});
        QTest::keyClick(widget.focusWidget(), Qt::Key_Escape);
      });
  EXPECT_EQ(owner.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done());
  // Set by the first step when the inner run returned, so this also shows that the Esc ended the
  // owned dialog and not the owner.
  EXPECT_EQ(ownedResult, IDCANCEL);
  EXPECT_EQ(owned.commands, std::vector<int>{IDCANCEL});
}

TEST_F(WindowTest, BoxWithOwnerIsModalToItUntilOk) {
  RecordingDialog dialog(TestTemplate());
  // Becomes true only after ShowMessageBox has come back. The second step sees it still false
  // while the box is open, which proves that the call waits.
  bool returned = false;
  UiScript script;
  script
      .Then("the dialog", ActiveDialog(kTestDialogId),
            [&](QWidget& widget) {
              windowSystem_.ShowMessageBox(dialog.Window(), ProgramText(u8"保存成功"),
                                           "deviceSieve", MessageIcon::kStop);
              returned = true;
              QTest::keyClick(widget.focusWidget(), Qt::Key_Escape);
            })
      .Then("the box", ActiveModal(), [&](QWidget& widget) {
        auto* box = qobject_cast<QMessageBox*>(&widget);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(returned);
        ASSERT_NE(box->parentWidget(), nullptr);
        EXPECT_EQ(box->parentWidget()->objectName(),
                  QStringLiteral("dialog-%1").arg(kTestDialogId));
        // Window modality blocks the box's own chain of owners and leaves other windows usable.
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), QStringLiteral("保存成功"));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
      });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(returned);
}

// Each call opens another box at once; none blocks a window.
TEST_F(WindowTest, BoxesWithoutOwnerBlockNothing) {
  const struct {
    MessageIcon icon;
    QMessageBox::Icon shown;
  } kIcons[] = {
      {MessageIcon::kNone, QMessageBox::NoIcon},
      {MessageIcon::kExclamation, QMessageBox::Warning},
      {MessageIcon::kStop, QMessageBox::Critical},
  };
  // A QPointer turns null when its object is deleted, so the check at the end can watch for the
  // deletion without touching freed memory.
  QList<QPointer<QMessageBox>> boxes;
  for (const auto& c : kIcons) {
    const qsizetype before = boxes.size();
    windowSystem_.ShowMessageBox(nullptr, ProgramText(u8"帮助 <b>1</b>"), ProgramText(u8"帮助"),
                                 c.icon);
    // The call returns no handle to the box, so the new one is found as the visible message box
    // not seen before. The boxes from earlier rounds are still open, and the count must grow by
    // exactly one.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible() && !boxes.contains(box))
        boxes.push_back(box);
    }
    ASSERT_EQ(boxes.size(), before + 1);
    QMessageBox& box = *boxes.back();
    EXPECT_EQ(box.icon(), c.shown);
    EXPECT_EQ(box.text(), QStringLiteral("帮助 <b>1</b>"));
    // Plain text format is what makes the tags in the text show as written instead of turning the
    // digit bold.
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("帮助"));
    EXPECT_FALSE(box.isModal());
    EXPECT_EQ(box.parentWidget(), nullptr);
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  boxes.front()->button(QMessageBox::Ok)->click();
  // The deletion may come through the event loop after the click has returned, so the test keeps
  // processing events for up to 20 seconds and stops as soon as the box is gone.
  EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.front().isNull(); }, 20000))
      << "a closed box is deleted";
}

TEST_F(WindowTest, FileDialogTakesTheRequestAndGivesNativePaths) {
  QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  const std::filesystem::path folder = NativePath(directory.path());
  // The temporary stream closes the file at the end of this statement, so the file is on disk
  // before any dialog looks at the folder.
  std::ofstream(folder / "old.dsv") << "x";

  enum class Question { kNone, kReplace };
  // Each typed name lacks its extension, so every chosen path shows that ".dsv" was added. The
  // name "old" then matches the existing file, and the question appears only in the row that sets
  // the overwrite option.
  const struct {
    const char* name;
    FileDialogMode mode;
    std::uint32_t options;
    QString typed;
    Question question;
    std::filesystem::path chosen;
  } kCases[] = {
      {"save adds the extension", FileDialogMode::kSave, kFileDialogOverwritePrompt,
       QStringLiteral("out"), Question::kNone, folder / "out.dsv"},
      {"open adds the extension", FileDialogMode::kOpen, 0, QStringLiteral("in"), Question::kNone,
       folder / "in.dsv"},
      {"a name that code page 936 cannot hold", FileDialogMode::kSave, kFileDialogOverwritePrompt,
       QStringLiteral("列表😀"), Question::kNone, folder / "列表😀.dsv"},
      {"save over a file asks first", FileDialogMode::kSave, kFileDialogOverwritePrompt,
       QStringLiteral("old"), Question::kReplace, folder / "old.dsv"},
      {"save over a file without the prompt", FileDialogMode::kSave, 0, QStringLiteral("old"),
       Question::kNone, folder / "old.dsv"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FileDialogRequest request;
    request.mode = c.mode;
    request.defaultExtension = "dsv";
    request.initialPath = folder / "list.dsv";
    // The filter is a list of label and pattern pairs separated by bars and closed by two of them.
    // The single pair here has to come out as one Qt name filter, which is its label.
    request.filter = "DSV Files (*.dsv)|*.dsv||";
    request.options = c.options;
    UiScript script;
    script.Then("the file dialog", ActiveModal(), [&](QWidget& widget) {
      auto* dialog = qobject_cast<QFileDialog*>(&widget);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("DSV Files (*.dsv)")});
      EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("dsv"));
      EXPECT_EQ(dialog->acceptMode(), c.mode == FileDialogMode::kSave ? QFileDialog::AcceptSave
                                                                      : QFileDialog::AcceptOpen);
      // The suggested file does not exist, yet the dialog must start with its name filled in.
      EXPECT_EQ(dialog->selectedFiles(), QStringList{ShownPath(folder / "list.dsv")});
      // This is the object name of the name box inside Qt's own file dialog. A dialog drawn by the
      // desktop would have no such child, so the lookup also shows that Qt's is used.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      TypeOver(*name, c.typed);
      QTest::keyClick(name, Qt::Key_Return);
    });
    // The second step is queued only where a question is expected. Queued in the other rows, it
    // would wait for a box that never comes.
    if (c.question == Question::kReplace) {
      script.Then("the question", ActiveModal(), [](QWidget& widget) {
        auto* question = qobject_cast<QMessageBox*>(&widget);
        ASSERT_NE(question, nullptr);
        question->button(QMessageBox::Yes)->click();
      });
    }
    // Blocks while the steps above type and confirm, then gives the path that was accepted.
    EXPECT_EQ(windowSystem_.ShowFileDialog(nullptr, request), c.chosen);
    EXPECT_TRUE(script.Done());
  }
}

TEST_F(WindowTest, FileDialogCancelledGivesNothing) {
  FileDialogRequest request;
  request.filter = "DSV Files (*.dsv)|*.dsv||";
  UiScript script;
  script.Then("the file dialog", ActiveModal(), [](QWidget& widget) {
    ASSERT_NE(qobject_cast<QFileDialog*>(&widget), nullptr);
    // Esc goes to the focused part of the dialog, and the request then yields an empty optional
    // and not an empty path.
    QTest::keyClick(widget.focusWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(windowSystem_.ShowFileDialog(nullptr, request), std::nullopt);
  EXPECT_TRUE(script.Done());
}

TEST_F(WindowTest, DropsOfLocalFilesReachTheDialogInOrder) {
  RecordingDialog dialog(MainWindowTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  QDialog& widget = WidgetOf(*window);
  widget.show();
  EXPECT_TRUE(widget.acceptDrops());

  // Sends the drop even when the entry was refused. The two refused calls below therefore also
  // test that such a drop is ignored, since only one record is expected at the end.
  const auto dropOf = [&widget](const QList<QUrl>& urls) {
    QMimeData mimeData;
    mimeData.setUrls(urls);
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    return enter.isAccepted();
  };
  EXPECT_FALSE(dropOf({QUrl(QStringLiteral("https://example.invalid/list.dsv"))}));
  // Only the first item counts: a local file after it does not take its place.
  EXPECT_FALSE(dropOf({QUrl(QStringLiteral("https://example.invalid/list.dsv")),
                       QUrl::fromLocalFile(QStringLiteral("/tmp/a.dsv"))}));
  EXPECT_TRUE(dropOf({QUrl::fromLocalFile(QStringLiteral("/tmp/b.dsv")),
                      QUrl(QStringLiteral("https://example.invalid/list.dsv")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/列表 a.dsv"))}));
  // Waits for the record instead of reading it at once, so the window is free to pass the files on
  // after the drop event has returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.drops.empty(); }, 20000));
  // One drop gives one record. The web address between the two files is left out, and the files
  // keep their order.
  const std::vector<Paths> expected = {{"/tmp/b.dsv", "/tmp/列表 a.dsv"}};
  EXPECT_EQ(dialog.drops, expected);

  RecordingDialog editor(EditorTemplate());
  std::unique_ptr<DialogWindow> editorWindow = Create(editor);
  // The editor's template does not ask for dropped files, so its window must not offer to take
  // them.
  EXPECT_FALSE(WidgetOf(*editorWindow).acceptDrops());
}

TEST_F(WindowTest, SystemMenuItemsAreOfferedInTheContextMenu) {
  RecordingDialog dialog(MainWindowTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  QDialog& widget = WidgetOf(*window);
  widget.show();
  // Returns the menu that the click opened, or null if none came up. The menu must open without
  // blocking, or the lookup after sendEvent would come too late.
  const auto rightClickBackground = [&widget] {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                            widget.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&widget, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  EXPECT_EQ(rightClickBackground(), nullptr) << "a menu without items";

  window->AppendSystemMenuItem(kAboutCommand, ProgramText(u8"关于 deviceSieve(&A)..."),
                               MenuGroup::kNewGroup);
  QMenu* menu = rightClickBackground();
  ASSERT_NE(menu, nullptr);
  // The item asks for a new group, but nothing stands before it, so no separator is added.
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("关于 deviceSieve(&A)..."));
  // The "&A" in the text makes A the item's key, so typing it in the open menu chooses the item.
  QTest::keyClick(menu, Qt::Key_A);
  EXPECT_EQ(dialog.systemCommands, std::vector<int>{kAboutCommand});
}

TEST_F(WindowTest, KeyChordsReachTheWindowFirstWhateverHasTheFocusButNotThroughAnOwnedBox) {
  KeyDialog owner(TestTemplate());
  KeyDialog owned(EditorTemplate(), &owner);
  using Taken = KeyDialog::Taken;
  UiScript script;
  script
      .Then("the owner", ActiveDialog(kTestDialogId),
            [&](QWidget& widget) {
              QLineEdit& edit = EditOf(widget, kEditId);
              edit.setFocus();
              // With the cursor in front of "x", a Ctrl+K that reached the box would empty it and
              // the Q would leave "q". The expected "qx" shows that only the Q got through.
              edit.setCursorPosition(0);
              // Ctrl+K would delete to the end of the line in the box.
              PressThroughWindowSystem(widget, Qt::Key_K, Qt::ControlModifier);
              PressThroughWindowSystem(widget, Qt::Key_F3, Qt::NoModifier);
              // Not the window's: the box takes it as usual.
              PressThroughWindowSystem(widget, Qt::Key_Q, Qt::NoModifier);
              EXPECT_EQ(edit.text(), QStringLiteral("qx"));
              ControlOf<QListView>(widget, kListId).setFocus();
              PressThroughWindowSystem(widget, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
              PressThroughWindowSystem(widget, Qt::Key_F3, Qt::NoModifier);
              ControlOf<QPushButton>(widget, kPlainButtonId).setFocus();
              // A chord has to match in all its modifiers, so Ctrl+Alt+K is not Ctrl+K and leaves
              // no record.
              PressThroughWindowSystem(widget, Qt::Key_K, Qt::AltModifier | Qt::ControlModifier);
              PressThroughWindowSystem(widget, Qt::Key_K, Qt::ControlModifier);
              // Seven keys were pressed and four taken. Missing are the Q, the F3 with the focus
              // on the list, and the Ctrl+Alt+K.
              EXPECT_EQ(owner.taken, (std::vector<Taken>{{Ctrl(LetterKey('K')), kEditId},
                                                         {Plain(Key::kF3), kEditId},
                                                         {CtrlShift(LetterKey('Z')), kListId},
                                                         {Ctrl(LetterKey('K')), kPlainButtonId}}));
              // Emptied before the inner run so that the next step can tell any key the blocked
              // owner takes from the ones above.
              owner.taken.clear();
              owned.DoModal();
            })
      .Then("the owned dialog", ActiveModal(),
            [&](QWidget& widget) {
              QWidget* ownerWidget = widget.parentWidget();
              ASSERT_NE(ownerWidget, nullptr);
              PressThroughWindowSystem(*ownerWidget, Qt::Key_K, Qt::ControlModifier);
              // Even sent straight to a control of the blocked owner.
              QTest::keyClick(&ControlOf<QPushButton>(*ownerWidget, kPlainButtonId), Qt::Key_K,
                              Qt::ControlModifier);
              PressThroughWindowSystem(widget, Qt::Key_K, Qt::ControlModifier);
              EXPECT_TRUE(owner.taken.empty()) << "the owner took a key while blocked";
              // Of the three Ctrl+K presses in this step, two were aimed at the owner and one at
              // this dialog, and only that one may show up.
              EXPECT_EQ(owned.taken.size(), 1u);
              QTest::keyClick(widget.focusWidget(), Qt::Key_Escape);
            })
      .Then("the owner again", ActiveDialog(kTestDialogId), [&](QWidget& widget) {
        PressThroughWindowSystem(widget, Qt::Key_K, Qt::ControlModifier);
        // The record was empty until now, so this single entry shows that the owner takes its keys
        // again once the inner run is over.
        EXPECT_EQ(owner.taken.size(), 1u);
        QTest::keyClick(widget.focusWidget(), Qt::Key_Escape);
      });
  EXPECT_EQ(owner.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done());
}

TEST_F(WindowTest, MenuItemsJoinOrStartAGroupAndCanBeGreyedOut) {
  RecordingDialog dialog(MainWindowTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  auto& qtWindow = static_cast<QtDialogWindow&>(*window);
  window->AppendSystemMenuItem(kAboutCommand, "about", MenuGroup::kNewGroup);
  window->AppendSystemMenuItem(kUndoCommand, "undo\tCtrl+Z", MenuGroup::kNewGroup);
  window->AppendSystemMenuItem(kRedoCommand, "redo", MenuGroup::kSameGroup);
  const QList<QAction*> actions = qtWindow.ContextMenu().actions();
  // About opens the menu and gets no separator, undo starts a second group and gets one, and redo
  // joins it: about, separator, undo, redo.
  ASSERT_EQ(actions.size(), 4) << "one separator, before undo";
  EXPECT_FALSE(actions[0]->isSeparator());
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), QStringLiteral("undo\tCtrl+Z"));
  EXPECT_FALSE(actions[3]->isSeparator());

  window->SetSystemMenuItemState(kUndoCommand, MenuItemState::kDisabled);
  EXPECT_FALSE(qtWindow.MenuAction(kUndoCommand)->isEnabled());
  EXPECT_TRUE(qtWindow.MenuAction(kRedoCommand)->isEnabled());
  // Qt ignores trigger() on a disabled action. The same call further down, after the item is
  // enabled, must give exactly one command.
  qtWindow.MenuAction(kUndoCommand)->trigger();
  EXPECT_TRUE(dialog.systemCommands.empty()) << "a greyed item cannot be chosen";
  window->SetSystemMenuItemState(kUndoCommand, MenuItemState::kEnabled);
  qtWindow.MenuAction(kUndoCommand)->trigger();
  EXPECT_EQ(dialog.systemCommands, std::vector<int>{kUndoCommand});
}

// Showing a text never changes the bytes behind it: they come back as given
// until the user edits the box.
TEST_F(WindowTest, ControlTextKeepsTheBytesItWasGiven) {
  // The last column shows what an edit does: the text is then encoded anew from the characters
  // shown. U+FFFD has no place in code page 936, so "\x81 x" is shown with a replacement character
  // and reads "? xz" once a z is typed.
  const struct {
    const char* name;
    std::string given;
    QString shown;
    std::string afterTypingZ;
  } kCases[] = {
      {"ASCII", "1a2b", QStringLiteral("1a2b"), "1a2bz"},
      {"Chinese", ProgramText(u8"中文"), QStringLiteral("中文"), ProgramText(u8"中文z")},
      {"lead byte before a byte that cannot trail", "\x81 x", QStringLiteral("\uFFFD x"), "? xz"},
      {"byte that decodes to nothing", "a\xFF", QStringLiteral("a\uFFFD"), "a?z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingDialog dialog(EditorTemplate());
    std::unique_ptr<DialogWindow> window = Create(dialog);
    QLineEdit& vid = EditOf(WidgetOf(*window), editor_ids::kVid);
    window->SetControlText(editor_ids::kVid, c.given);
    EXPECT_EQ(vid.text(), c.shown);
    // Read back before any typing, so it must equal the given bytes even where the shown text has
    // lost some of them.
    EXPECT_EQ(window->ControlText(editor_ids::kVid), c.given);
    vid.setFocus(Qt::OtherFocusReason);
    // Moves the cursor to the end without selecting, so that the z is added to the text and does
    // not replace it.
    vid.end(false);
    TypeText(vid, QStringLiteral("z"));
    EXPECT_EQ(window->ControlText(editor_ids::kVid), c.afterTypingZ);
  }
}

// What a pasted text reads as in every edit box: as a native box gives it, the
// text ends at its first zero character, and a character that code page 936
// cannot hold, one the system's converter would leave out included, is one '?'.
TEST_F(WindowTest, PastedTextReadsAsANativeBoxGivesIt) {
  // The tag character lies beyond U+FFFF and takes two UTF-16 units in a QString, but it still has
  // to come out as a single '?'. In the first row the text stops at the zero, so the "c" after it
  // is lost.
  const struct {
    const char* name;
    QString pasted;
    std::string read;
  } kCases[] = {
      {"a zero inside four characters", QStringLiteral("ab") + QChar(u'\0') + u'c', "ab"},
      {"a zero after four digits", QStringLiteral("5678") + QChar(u'\0') + u'x', "5678"},
      {"a zero first", QString(QChar(u'\0')) + u'1', ""},
      {"a tag character", QStringLiteral("ab") + QString::fromUcs4(U"\U000E0001") + u'c', "ab?c"},
  };
  RecordingDialog dialog(EditorTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  // Goes through the template instead of a fixed list, so an edit box added to the editor later is
  // tested too.
  for (const ControlTemplate& control : EditorTemplate().controls) {
    if (control.kind != ControlKind::kEditBox)
      continue;
    QLineEdit& edit = EditOf(WidgetOf(*window), control.id);
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.name << " in control " << control.id);
      PasteOver(edit, c.pasted);
      EXPECT_EQ(window->ControlText(control.id), c.read);
    }
  }
}

TEST_F(WindowTest, EditBoxesHaveNoLengthLimit) {
  RecordingDialog dialog(EditorTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  // A QLineEdit holds 32767 characters unless told otherwise, so 40000 would come back cut short
  // if the back end left that limit in place.
  const std::string longText(40000, '7');
  window->SetControlText(editor_ids::kPid, longText);
  EXPECT_EQ(window->ControlText(editor_ids::kPid), longText);
}

TEST_F(WindowTest, CaptionAndIcon) {
  RecordingDialog dialog(EditorTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  QDialog& widget = WidgetOf(*window);
  EXPECT_EQ(widget.windowTitle(), QStringLiteral("添加设备"));
  window->SetCaption(ProgramText(u8"编辑设备"));
  EXPECT_EQ(widget.windowTitle(), QStringLiteral("编辑设备"));

  window->SetIcon(kProgramIconId);
  // The smallest and the largest size looked for here, 16 and 256 pixels, show that the icon
  // carries several pictures and not a single scaled one.
  const QList<QSize> sizes = widget.windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  EXPECT_TRUE(sizes.contains(QSize(256, 256)));
}

TEST_F(WindowTest, ListBoxShowsLinesHeldByTheWindow) {
  RecordingDialog dialog(MainWindowTemplate());
  std::unique_ptr<DialogWindow> window = Create(dialog);
  // Asking for a list box under the id of a button gives null, so the kind of the control is
  // checked and not just its id.
  EXPECT_EQ(window->ListBox(main_window_ids::kOpen), nullptr);
  ListBoxView* listBox = window->ListBox(main_window_ids::kDeviceList);
  ASSERT_NE(listBox, nullptr);
  QDialog& widget = WidgetOf(*window);
  auto& view = ControlOf<QListView>(widget, main_window_ids::kDeviceList);

  // A million lines, with one undecodable line near the top and a Chinese one at the very end, so
  // both the decoding and the access to the last row are tested at full size.
  std::vector<std::string> held(1000000, "1a2b_0c3d_0640_0480_00_00_00_00");
  held[1] = "\x81 bad";
  held.back() = ProgramText(u8"中文_0c3d_0640_0480_00_00_00_00");
  DeviceLines lines;
  for (const std::string& line : held)
    lines.Append(line);
  // The view gets a pointer to the lines and reads them from there, so they must stay alive while
  // attached.
  listBox->Attach(&lines);
  widget.show();
  view.scrollToBottom();
  QAbstractItemModel& model = *view.model();
  ASSERT_EQ(model.rowCount(), 1000000);
  EXPECT_EQ(model.index(999999, 0).data().toString(),
            QStringLiteral("中文_0c3d_0640_0480_00_00_00_00"));
  EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("\uFFFD bad"));
  // Row 1 was shown with a replacement character, but the line behind it must still hold its
  // original bytes.
  EXPECT_EQ(lines, held) << "showing the lines changed them";

  // Detaching must leave the view with no rows at all, not with the lines it showed before.
  listBox->Attach(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
}

// The holder changes its lines first and then tells the view; the selection
// follows the list box rule whatever the view does with its current row, which
// starts on line 2.
TEST_F(WindowTest, ListBoxSelectionFollowsTheChanges) {
  enum class Change { kReplace, kRemove, kAppend, kReset };
  const struct {
    const char* name;
    int selectedBefore;
    Change change;
    int index;
    int selectedAfter;
  } kCases[] = {
      {"selected line replaced", 2, Change::kReplace, 2, -1},
      {"other line replaced", 2, Change::kReplace, 3, 2},
      {"selected line removed", 2, Change::kRemove, 2, -1},
      {"line before the selection removed", 2, Change::kRemove, 0, 1},
      {"line after the selection removed", 2, Change::kRemove, 4, 2},
      {"current line removed with nothing selected", -1, Change::kRemove, 2, -1},
      {"lines appended", 2, Change::kAppend, 0, 2},
      {"lines reset", 2, Change::kReset, 0, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingDialog dialog(MainWindowTemplate());
    std::unique_ptr<DialogWindow> window = Create(dialog);
    ListBoxView& listBox = *window->ListBox(main_window_ids::kDeviceList);
    auto& view = ControlOf<QListView>(WidgetOf(*window), main_window_ids::kDeviceList);
    DeviceLines lines;
    for (const char* line : {"a", "b", "c", "d", "e"})
      lines.Append(line);
    listBox.Attach(&lines);
    view.setCurrentIndex(view.model()->index(2, 0));
    if (c.selectedBefore < 0)
      view.clearSelection();
    ASSERT_EQ(listBox.CurrentSelection(), c.selectedBefore);

    switch (c.change) {
      case Change::kReplace:
        lines.Replace(static_cast<std::size_t>(c.index), "new");
        listBox.LineReplaced(c.index);
        break;
      case Change::kRemove:
        lines.Remove(static_cast<std::size_t>(c.index));
        listBox.LineRemoved(c.index);
        break;
      case Change::kAppend:
        lines.Append("f");
        lines.Append("g");
        // Takes the number of new lines, not a position: both were added before this single call.
        listBox.LinesAppended(2);
        break;
      case Change::kReset:
        lines.Clear();
        lines.Append("z");
        listBox.LinesReset();
        break;
    }
    EXPECT_EQ(listBox.CurrentSelection(), c.selectedAfter);
    // The view's rows are compared with the holder's lines after each change, so a wrong notice
    // shows up even where the selection happens to be right.
    ASSERT_EQ(view.model()->rowCount(), static_cast<int>(lines.size()));
    for (std::size_t row = 0; row < lines.size(); ++row) {
      EXPECT_EQ(view.model()->index(static_cast<int>(row), 0).data().toString(),
                QString::fromStdString(std::string(lines[row])));
    }
  }
}

}  // namespace
}  // namespace devicesieve
