/*
 * Shows dialogs, message boxes and file dialogs as Qt widgets. A message box with an owner blocks
 * in exec; one without is a PlacedMessageBox on the heap, whose first show event calls
 * MoveUnownedBox. That gathers the rectangles of the main window, the last open unowned box and
 * the screen, lets PlaceHelpBox choose the spot, and records the box in unownedBoxes_ for the next
 * placement to read. Modal boxes and file dialogs hand the activation back to their owner when
 * they end.
 */
#include "ui/qt/qt_window_system.h"

#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include <functional>
#include <utility>

#include "ui/framework/application.h"
#include "ui/framework/dialog.h"
#include "ui/framework/help_box_placement.h"
#include "ui/qt/dialog_layout.h"
#include "ui/qt/file_filter.h"
#include "ui/qt/qt_dialog_window.h"
#include "ui/qt/qt_text.h"

namespace devicesieve {
namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kNone:
      return QMessageBox::NoIcon;
    case MessageIcon::kExclamation:
      return QMessageBox::Warning;
    case MessageIcon::kStop:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

void SetUpBox(QMessageBox& box, std::string_view text, std::string_view caption, MessageIcon icon) {
  box.setIcon(BoxIcon(icon));
  box.setWindowTitle(ShownText(caption));
  // Keeps Qt from guessing at rich text, so a "<b>" in the message shows as those letters.
  box.setTextFormat(Qt::PlainText);
  box.setText(ShownText(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.setFont(MessageFont());
}

// Gives null both for no owner and for a window that is not a QtDialogWindow, so callers treat the
// two alike.
QWidget* OwnerWidget(DialogWindow* owner) {
  auto* window = dynamic_cast<QtDialogWindow*>(owner);
  return window == nullptr ? nullptr : &window->Widget();
}

// A box that calls its placer once, as it is first shown: its size is final
// then, and the window is not on the screen yet, so it never shows elsewhere.
class PlacedMessageBox final : public QMessageBox {
 public:
  explicit PlacedMessageBox(std::function<void(QWidget&)> placer) : placer_(std::move(placer)) {}

 protected:
  void showEvent(QShowEvent* event) override {
    // The base class goes first because it settles the box's size, which the placer reads.
    QMessageBox::showEvent(event);
    if (!placer_)
      return;
    // Emptied before the call, so a box that is hidden and shown again stays where the user left
    // it.
    const std::function<void(QWidget&)> placer = std::exchange(placer_, nullptr);
    placer(*this);
  }

 private:
  std::function<void(QWidget&)> placer_;
};

// A hidden main window counts as none, so no box is placed around something that is not on the
// screen.
QWidget* VisibleMainWindow() {
  const Application* application = CurrentApplication();
  if (application == nullptr || application->m_pMainWnd == nullptr)
    return nullptr;
  QWidget* window = OwnerWidget(application->m_pMainWnd->Window());
  return window != nullptr && window->isVisible() ? window : nullptr;
}

// QRect's right and bottom are one less than left plus width and top plus height, but the one
// cancels out here: a frame at x 100, 408 wide, around a client at x 104, 400 wide, gives 4 on the
// left and 507 - 503 = 4 on the right.
QMargins FrameMargins(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

ScreenRect ScreenRectOf(const QRect& rect) {
  return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// Falls back to the primary screen without a reference or when the reference's centre lies on no
// screen; the result is an empty rectangle when there is no screen at all.
QRect AvailableAreaAround(const QWidget* reference) {
  QScreen* screen = nullptr;
  if (reference != nullptr)
    screen = QGuiApplication::screenAt(reference->frameGeometry().center());
  if (screen == nullptr)
    screen = QGuiApplication::primaryScreen();
  return screen == nullptr ? QRect() : screen->availableGeometry();
}

}  // namespace

std::unique_ptr<DialogWindow> QtWindowSystem::CreateDialogWindow(
    Dialog& dialog, const DialogTemplate& dialogTemplate, DialogWindow* owner) {
  return std::make_unique<QtDialogWindow>(dialog, dialogTemplate,
                                          dynamic_cast<QtDialogWindow*>(owner));
}

void QtWindowSystem::ShowMessageBox(DialogWindow* owner, std::string_view text,
                                    std::string_view caption, MessageIcon icon) {
  QWidget* ownerWidget = OwnerWidget(owner);
  if (ownerWidget == nullptr) {
    // show() below runs the placer before it returns, and the placer runs once, so the captured
    // this is not used after this call.
    auto* box = new PlacedMessageBox([this](QWidget& shown) { MoveUnownedBox(shown); });
    SetUpBox(*box, text, caption, icon);
    // Nobody else owns the box; its deletion also turns its QPointer in unownedBoxes_ null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return;
  }
  QMessageBox box(ownerWidget);
  SetUpBox(box, text, caption, icon);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
  ActivateOwner(ownerWidget);
}

QWidget* QtWindowSystem::LastOpenUnownedBox() {
  std::erase_if(unownedBoxes_, [](const QPointer<QWidget>& box) { return box.isNull(); });
  for (auto box = unownedBoxes_.rbegin(); box != unownedBoxes_.rend(); ++box) {
    // A closed box can still be waiting for its deferred deletion, so a pointer that is not null
    // does not prove that the box is open.
    if ((*box)->isVisible())
      return box->data();
  }
  return nullptr;
}

void QtWindowSystem::MoveUnownedBox(QWidget& box) {
  QWidget* mainWindow = VisibleMainWindow();
  // Must come before the box joins unownedBoxes_ below, or the box could be taken for its own
  // predecessor.
  QWidget* previous = LastOpenUnownedBox();
  // Until the window is on the screen its frame may be unknown; the main
  // window's frame is drawn the same way.
  QMargins margins = FrameMargins(box);
  if (margins.isNull() && mainWindow != nullptr)
    margins = FrameMargins(*mainWindow);
  HelpBoxSituation situation;
  // The placement works on whole windows, frame included: a 300 by 120 box with margins 4, 30, 4,
  // 4 counts as 308 by 154.
  situation.box = ScreenRectOf(box.geometry().marginsAdded(margins));
  if (mainWindow != nullptr)
    situation.mainWindow = ScreenRectOf(mainWindow->frameGeometry());
  if (previous != nullptr)
    situation.previousBox = ScreenRectOf(previous->frameGeometry());
  // The previous box decides the screen before the main window does, so a series of boxes stays on
  // the screen where the last one is.
  situation.available =
      ScreenRectOf(AvailableAreaAround(previous != nullptr ? previous : mainWindow));
  situation.titleBarHeight = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
  const ScreenRect placed = PlaceHelpBox(situation);
  // A window's position is that of its frame.
  box.move(placed.left, placed.top);
  unownedBoxes_.emplace_back(&box);
}

std::optional<std::filesystem::path> QtWindowSystem::ShowFileDialog(
    DialogWindow* owner, const FileDialogRequest& request) {
  QWidget* ownerWidget = OwnerWidget(owner);
  QFileDialog dialog(ownerWidget);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const bool saving = request.mode == FileDialogMode::kSave;
  dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Like the native dialog without a must-exist flag, an open dialog takes a
  // typed name of a file that is not there; opening it then reports the failure.
  dialog.setFileMode(QFileDialog::AnyFile);
  // The option is a negative: without the overwrite flag it is on, and choosing an existing file
  // asks nothing.
  dialog.setOption(QFileDialog::DontConfirmOverwrite,
                   (request.options & kFileDialogOverwritePrompt) == 0);
  const QStringList nameFilters = NameFilters(ParseFileFilter(request.filter));
  if (!nameFilters.isEmpty())
    dialog.setNameFilters(nameFilters);
  // Qt adds the suffix to a typed name that has none: with "txt", "list" becomes "list.txt".
  if (!request.defaultExtension.empty())
    dialog.setDefaultSuffix(ShownText(request.defaultExtension));
  if (!request.initialPath.empty())
    dialog.selectFile(ShownPath(request.initialPath));
  dialog.setWindowModality(ownerWidget != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  const int result = dialog.exec();
  ActivateOwner(ownerWidget);
  if (result != QDialog::Accepted)
    return std::nullopt;
  // The AnyFile mode allows a single name, so the first entry is the whole choice.
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty())
    return std::nullopt;
  return NativePath(chosen.first());
}

}  // namespace devicesieve
