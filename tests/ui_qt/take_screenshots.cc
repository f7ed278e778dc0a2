// Runs the real main window offscreen with a few lines, walks through its
// windows as a user would (a line's tooltip, the editor adding and editing, the
// open dialog, a message box, the help box, the context menu and the About box,
// then the camera picker on two made-up cameras), with Qt's own texts in Chinese
// as the program has them, and saves a picture of each as a PNG file:
// take_screenshots OUTDIR. The names come from the system's USB ID database. The
// pictures are the windows'
// contents under a strip that carries the caption, since an offscreen window
// has no frame.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "file/device_list_file.h"
#include "file/file_key.h"
#include "ui/add_dlg.h"
#include "ui/device_sieve_app.h"
#include "ui/device_sieve_dlg.h"
#include "ui/framework/application.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_translations.h"
#include "ui/qt/qt_window_system.h"
#include "ui/resource_ids.h"

namespace devicesieve {
namespace {

namespace ids = main_window_ids;

// The limit counts polls, not clock time. At 10 ms a poll, 2000 misses come to exactly 20000 and
// are still allowed; the 2001st ends the program. Timers that fire late make the real wait longer.
constexpr qint64 kStepLimitMilliseconds = 20000;
constexpr int kPollMilliseconds = 10;

// The steps pick lines by row number, so their order matters: row 1 is selected for the first
// picture, row 2 gives the tooltip and is the one edited, and row 5 is the problem line. That last
// one has seven fields where the others have eight, and an "x" in its fourth.
const std::vector<std::string> kLines = {
    "046d_0825_1280_0720_00_00_00_00", "046d_082d_1920_1080_01_00_02_00",
    "0c45_62c0_0640_0480_02_01_00_00", "0458_6001_0000_0000_00_00_00_00",
    "9abc_1234_0800_0600_00_00_01_00", "0c45_6366_1280_07x0_00_00_00",
};

// Steps that wait, by polling, for their window and then act on it; an action
// may block in a nested modal run, and the next steps go on inside it. A step
// that waits too long ends the program, since nothing else would end the runs.
class Walk {
 public:
  using Finder = std::function<QWidget*()>;
  using Action = std::function<void(QWidget&)>;

  // The first poll can only fire once an event loop runs, here inside DoModal, so the Then calls
  // that follow the construction have filled the queue by that time. Polling stops for good when a
  // poll finds the queue empty, and Then does not start it again.
  Walk() { Schedule(); }

  // The finder is called on every poll and answers null for "not yet". The text is kept as a bare
  // pointer, so it has to outlive the step; string literals do.
  Walk& Then(const char* what, Finder finder, Action action) {
    steps_.push_back({what, std::move(finder), std::move(action)});
    return *this;
  }

 private:
  struct Step {
    const char* what;
    Finder finder;
    Action action;
  };

  // With context_ as the receiver, Qt drops a pending shot when this object is destroyed, so the
  // lambda never runs on a Walk that is gone.
  void Schedule() {
    QTimer::singleShot(kPollMilliseconds, &context_, [this] { Tick(); });
  }

  void Tick() {
    if (steps_.empty())
      return;
    QWidget* widget = steps_.front().finder();
    if (widget == nullptr) {
      // The count belongs to the step at the front and is set back to zero when that step starts,
      // so each step has the whole limit to itself.
      if (++waited_ * kPollMilliseconds > kStepLimitMilliseconds) {
        std::fprintf(stderr, "take_screenshots: gave up waiting for %s\n", steps_.front().what);
        // std::_Exit need not flush open streams, so the message is pushed out first.
        std::fflush(stderr);
        std::_Exit(1);
      }
      Schedule();
      return;
    }
    // The step is moved out and removed before it runs. Its action may sit in a nested modal run
    // for many polls, and those polls take further steps from the same deque; the local copy keeps
    // the running action alive meanwhile.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    waited_ = 0;
    // The next poll is set up before the action, not after it. An action that opens a modal dialog
    // returns only when that dialog closes, and the step that closes it comes from this very poll;
    // the other order would hang.
    Schedule();
    step.action(*widget);
  }

  QObject context_;
  std::deque<Step> steps_;
  qint64 waited_ = 0;
};

// Windows are told apart by object name, for instance "dialog-" followed by the template's number.
// Since the window must also be the active one, a step for the main window waits until the dialog
// opened over it has closed and handed the activation back.
Walk::Finder ActiveDialog(int templateId) {
  const QString name = QStringLiteral("dialog-%1").arg(templateId);
  return [name]() -> QWidget* {
    QWidget* window = QApplication::activeWindow();
    return window != nullptr && window->objectName() == name ? window : nullptr;
  };
}

// For the windows Qt supplies itself, the file dialog and the message box, which are not looked up
// by a template number. A modal window that is not active yet counts as not found, so the action
// starts only when the window can take keys.
Walk::Finder ActiveModal() {
  return []() -> QWidget* {
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->isActiveWindow() ? modal : nullptr;
  };
}

// This box has no owner and is not a modal window, so ActiveModal would never find it. It is
// recognised among the visible top-level message boxes by its title.
Walk::Finder HelpBox() {
  return []() -> QWidget* {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible() && box->windowTitle() == QStringLiteral("帮助"))
        return box;
    }
    return nullptr;
  };
}

// Looks the control up by both its name and its widget class, so a control of another class counts
// as missing too. It ends the program in that case, which lets callers use the reference
// unchecked.
template <class Widget>
Widget& Control(QWidget& window, int controlId) {
  auto* widget = window.findChild<Widget*>(QStringLiteral("control-%1").arg(controlId));
  if (widget == nullptr) {
    std::fprintf(stderr, "take_screenshots: no control %d\n", controlId);
    std::_Exit(1);
  }
  return *widget;
}

// The step after the help box polls with ActiveDialog, which looks at the active window only.
// Without this call it would find nothing until its limit ran out.
void ActivateMainWindow() {
  const QString name = QStringLiteral("dialog-%1").arg(kMainDialogId);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible())
      widget->activateWindow();
  }
}

// click() runs the command before it returns. For a button that opens a modal dialog that means
// returning only after later steps have closed the dialog, so such a press is the last thing an
// action does.
void Press(QWidget& window, int controlId) {
  Control<QPushButton>(window, controlId).click();
}

// The key goes to the focused control, as a real one would. A control that ignores it lets Qt pass
// it up through the parents to the dialog.
void PressEscape(QWidget& window) {
  QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

void SelectRow(QWidget& mainWindow, int row) {
  auto& view = Control<QListView>(mainWindow, ids::kDeviceList);
  view.setFocus(Qt::OtherFocusReason);
  view.setCurrentIndex(view.model()->index(row, 0));
}

// The pointer resting on a line of the list.
void ShowToolTip(QWidget& mainWindow, int row) {
  auto& view = Control<QListView>(mainWindow, ids::kDeviceList);
  // visualRect is in the viewport's coordinates, so the event goes to the viewport and not to the
  // view around it. sendEvent delivers it before returning, which is why callers can look for the
  // label straight afterwards.
  const QPoint at = view.visualRect(view.model()->index(row, 0)).center();
  QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
  QApplication::sendEvent(view.viewport(), &help);
}

// QTipLabel is a private class of Qt with no public header, so it can only be recognised by its
// class name. A hidden label left from an earlier tip does not count.
QWidget* ToolTipLabel() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible())
      return widget;
  }
  return nullptr;
}

void Fill(QWidget& editor, int controlId, const QString& text) {
  Control<QLineEdit>(editor, controlId).setText(text);
}

QPixmap WithCaption(const QPixmap& client, const QString& caption, const QFont& font) {
  // With a font 16 pixels high the strip is 24 pixels, so a client area of 400 by 300 becomes a
  // picture of 400 by 324 with the client drawn from y = 24. The caption gets 6 pixels of margin
  // on either side.
  const int stripHeight = QFontMetrics(font).height() + 8;
  QPixmap framed(client.width(), client.height() + stripHeight);
  framed.fill(QColor(0x3a, 0x5f, 0x8f));
  QPainter painter(&framed);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(6, 0, client.width() - 12, stripHeight), Qt::AlignVCenter, caption);
  painter.drawPixmap(0, stripHeight, client);
  return framed;
}

class Shooter {
 public:
  explicit Shooter(QDir directory) : directory_(std::move(directory)) {}

  void Window(QWidget& window, const char* fileName) {
    Save(WithCaption(window.grab(), window.windowTitle(), window.font()), fileName);
  }

  void Popup(QWidget& popup, const char* fileName) { Save(popup.grab(), fileName); }

  // The window with a popup of its own (a tooltip) drawn where it stands.
  void WindowWithPopup(QWidget& window, QWidget& popup, const char* fileName) {
    // The popup is a window of its own, so grabbing the main window leaves it out. It is painted
    // in afterwards at its place relative to the window; what reaches past the window's edge is
    // cut off.
    QPixmap picture = window.grab();
    {
      // The inner block ends the painter, so nothing is painting on the picture any more when the
      // caption is added.
      QPainter painter(&picture);
      painter.drawPixmap(window.mapFromGlobal(popup.mapToGlobal(QPoint(0, 0))), popup.grab());
    }
    Save(WithCaption(picture, window.windowTitle(), window.font()), fileName);
  }

  int Failures() const { return failures_; }

 private:
  void Save(const QPixmap& picture, const char* fileName) {
    const QString path = directory_.filePath(QString::fromLatin1(fileName));
    // Quality 0 is the strongest compression for PNG; the picture stays exact.
    if (!picture.save(path, "PNG", 0)) {
      std::fprintf(stderr, "take_screenshots: cannot write %s\n", qPrintable(path));
      // A picture that cannot be written is counted and the walk goes on, so the modal runs still
      // end in order and the remaining pictures are taken. The count turns into exit code 1 at the
      // end.
      ++failures_;
      return;
    }
    std::printf("%s\n", qPrintable(path));
  }

  QDir directory_;
  int failures_ = 0;
};

int TakeAll(const QString& outputDirectory) {
  // mkpath also succeeds when the folder is already there, so a second run into the same folder
  // works.
  if (!QDir().mkpath(outputDirectory)) {
    std::fprintf(stderr, "take_screenshots: cannot make %s\n", qPrintable(outputDirectory));
    return 1;
  }
  const FileKeySetting keySetting = ReadFileKeySetting();
  if (!keySetting.key) {
    std::fprintf(stderr, "take_screenshots: %s\n", keySetting.error.c_str());
    return 1;
  }
  // The folder and the list file in it are deleted when this object goes, so it has to stay in
  // scope for as long as the windows are in use.
  QTemporaryDir scratch;
  const std::filesystem::path list = NativePath(scratch.path()) / "devices.dsv";
  if (!scratch.isValid() ||
      SaveDeviceListFile(list, kLines, *keySetting.key) != SaveOutcome::Saved) {
    std::fprintf(stderr, "take_screenshots: cannot write the list file\n");
    return 1;
  }

  const QtChineseTranslations qtTexts(QtTranslationsFolder());
  // Checked before any window is built: without the translations the file dialog and the message
  // boxes would be pictured with Qt's English texts.
  if (qtTexts.Outcome() != QtTranslationsOutcome::kInstalled) {
    std::fprintf(stderr, "take_screenshots: Qt's Chinese translations are missing\n");
    return 1;
  }
  QtWindowSystem windowSystem;
  SetWindowSystem(&windowSystem);
  SetApplicationName("deviceSieve");
  CdeviceSieveApp app;
  CdeviceSieveDlg mainWindow;
  // The framework's main window pointer is set for the length of the first run only and cleared
  // right after it.
  app.m_pMainWnd = &mainWindow;
  mainWindow.OpenFromPath(list);

  Shooter shoot{QDir(outputDirectory)};
  Walk walk;
  walk.Then("the main window", ActiveDialog(kMainDialogId),
            [&](QWidget& window) {
              SelectRow(window, 1);
              shoot.Window(window, "main-window.png");
              ShowToolTip(window, 2);
              QWidget* tip = ToolTipLabel();
              if (tip == nullptr) {
                std::fprintf(stderr, "take_screenshots: no tooltip\n");
                std::_Exit(1);
              }
              shoot.WindowWithPopup(window, *tip, "tooltip.png");
              // The tip is taken down before the next window opens, so a later search for a
              // tooltip cannot pick up this one.
              QToolTip::hideText();
              Press(window, ids::kAdd);
            })
      .Then("the editor adding", ActiveDialog(kEditorDialogId),
            [&](QWidget& editor) {
              Fill(editor, editor_ids::kVid, QStringLiteral("046d"));
              Fill(editor, editor_ids::kPid, QStringLiteral("0843"));
              Fill(editor, editor_ids::kWidth, QStringLiteral("1280"));
              Fill(editor, editor_ids::kHeight, QStringLiteral("720"));
              shoot.Window(editor, "editor-add.png");
              // Leaving with Esc adds nothing, so the row numbers used by the later steps still
              // match kLines.
              PressEscape(editor);
            })
      .Then("the main window with a line that is not a normal record", ActiveDialog(kMainDialogId),
            [&](QWidget& window) {
              ShowToolTip(window, 5);
              QWidget* tip = ToolTipLabel();
              if (tip == nullptr) {
                std::fprintf(stderr, "take_screenshots: no tooltip\n");
                std::_Exit(1);
              }
              shoot.WindowWithPopup(window, *tip, "problem-line.png");
              QToolTip::hideText();
              // Ctrl+F as the window's key filter sees it.
              QKeyEvent find(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
              QWidget* focused = window.focusWidget();
              QApplication::sendEvent(focused != nullptr ? focused : &window, &find);
            })
      .Then("the find box", ActiveDialog(kFindDialogId),
            [&](QWidget& box) {
              auto& field = Control<QLineEdit>(box, find_ids::kText);
              field.setText(QStringLiteral("046d:082d"));
              field.selectAll();
              shoot.Window(box, "find-box.png");
              PressEscape(box);
            })
      .Then("the main window again", ActiveDialog(kMainDialogId),
            [&](QWidget& window) {
              // The edit command needs a selected line; a later step presses the same button with
              // nothing selected to get the message box.
              SelectRow(window, 2);
              Press(window, ids::kEdit);
            })
      .Then("the editor editing", ActiveDialog(kEditorDialogId),
            [&](QWidget& editor) {
              shoot.Window(editor, "editor-edit.png");
              PressEscape(editor);
            })
      .Then("the main window to open a file", ActiveDialog(kMainDialogId),
            [&](QWidget& window) { Press(window, ids::kOpen); })
      .Then("the open dialog", ActiveModal(),
            [&](QWidget& dialog) {
              shoot.Window(dialog, "file-dialog.png");
              // The finder gives a plain QWidget. The cast relies on the step before it: the open
              // button was pressed last, so the active modal window is the file dialog.
              static_cast<QFileDialog&>(dialog).reject();
            })
      .Then("the main window, nothing selected", ActiveDialog(kMainDialogId),
            [&](QWidget& window) {
              Control<QListView>(window, ids::kDeviceList).clearSelection();
              Press(window, ids::kEdit);
            })
      .Then("the message box", ActiveModal(),
            [&](QWidget& box) {
              shoot.Window(box, "message-box.png");
              static_cast<QMessageBox&>(box).button(QMessageBox::Ok)->click();
            })
      .Then("the main window for help", ActiveDialog(kMainDialogId),
            [&](QWidget& window) { Press(window, ids::kHelp); })
      .Then("the help box", HelpBox(),
            [&](QWidget& box) {
              shoot.Window(box, "help.png");
              static_cast<QMessageBox&>(box).button(QMessageBox::Ok)->click();
              // A closed window without owner hands the activation to nobody offscreen.
              ActivateMainWindow();
            })
      .Then("the main window for the menu", ActiveDialog(kMainDialogId),
            [&](QWidget& window) {
              const QPoint background(window.width() - 4, 4);
              QContextMenuEvent event(QContextMenuEvent::Mouse, background,
                                      window.mapToGlobal(background));
              // The menu is looked up as soon as this returns, so showing it must not block. The
              // event goes to the window itself, near its top right corner, and not to a control.
              QApplication::sendEvent(&window, &event);
              auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
              if (menu == nullptr || menu->actions().isEmpty()) {
                std::fprintf(stderr, "take_screenshots: no context menu\n");
                std::_Exit(1);
              }
              shoot.Popup(*menu, "context-menu.png");
              // The About item is the first in the menu. The menu is hidden before the item is
              // triggered, because triggering it opens the About box modally and the popup would
              // otherwise stay open over it.
              QAction* about = menu->actions().front();
              menu->hide();
              about->trigger();
            })
      .Then("the About box", ActiveDialog(kAboutDialogId),
            [&](QWidget& about) {
              shoot.Window(about, "about.png");
              PressEscape(about);
            })
      .Then("the main window to close", ActiveDialog(kMainDialogId),
            [](QWidget& window) { PressEscape(window); });
  // All the steps above run inside this call. It returns when the last of them presses Esc in the
  // main window.
  mainWindow.DoModal();
  app.m_pMainWnd = nullptr;

  // Made-up cameras, the first already in the list: the picture shows no
  // machine's devices.
  CAddDlg editor;
  editor.m_pMainDlg = &mainWindow;
  // The camera source is replaced before the editor runs, so the picker gets these two entries
  // instead of asking the system.
  editor.m_cameraSource = [] {
    return std::vector<ConnectedCamera>{
        {"1a2b", "0c3d", "Acme Optics", "Desk Cam HD", "1-1.2"},
        {"5e6f", "0a10", "光影科技", "会议摄像头 Pro", "2-3"},
    };
  };
  // The first walk has used up its steps and stopped polling, so the second run needs a walk of
  // its own.
  Walk pickerWalk;
  pickerWalk
      .Then("the editor for the picker", ActiveDialog(kEditorDialogId),
            [](QWidget& window) { Press(window, editor_ids::kPickCamera); })
      .Then("the camera picker", ActiveDialog(kCameraPickerDialogId),
            [&](QWidget& picker) {
              shoot.Window(picker, "camera-picker.png");
              PressEscape(picker);
            })
      .Then("the editor to close", ActiveDialog(kEditorDialogId),
            [](QWidget& window) { PressEscape(window); });
  editor.DoModal();
  // The registration is withdrawn while windowSystem still exists, as it is a local of this
  // function.
  SetWindowSystem(nullptr);
  return shoot.Failures() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace devicesieve

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: take_screenshots OUTDIR\n");
    return 2;
  }
  // The pictures must not depend on a display or its scaling.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication reads QT_QPA_PLATFORM while it is being constructed, so the variable has to be
  // set before this line.
  QApplication application(argc, argv);
  return devicesieve::TakeAll(QString::fromLocal8Bit(argv[1]));
}
