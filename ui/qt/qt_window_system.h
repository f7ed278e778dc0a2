// The window layer drawn with Qt 6 Widgets: dialogs built from templates
// (qt_dialog_window.h), message boxes and file dialogs. It needs a QApplication,
// which the program's start-up makes, and leaves everything a window does to the
// windows themselves.
#pragma once

#include <QPointer>

#include <vector>

#include "ui/framework/window_system.h"

class QWidget;

namespace devicesieve {

class QtWindowSystem final : public WindowSystem {
 public:
  std::unique_ptr<DialogWindow> CreateDialogWindow(Dialog& dialog,
                                                   const DialogTemplate& dialogTemplate,
                                                   DialogWindow* owner) override;
  // With an owner: modal to the owner until OK, centred over it. Without one:
  // shown beside every other window, and the call returns at once; the box opens
  // where PlaceHelpBox (help_box_placement.h) puts it, so that it hides neither
  // the main window's buttons nor another box without owner.
  void ShowMessageBox(DialogWindow* owner, std::string_view text, std::string_view caption,
                      MessageIcon icon) override;
  // Qt's own file dialog, not the platform's, so that it behaves alike
  // everywhere (offscreen too).
  std::optional<std::filesystem::path> ShowFileDialog(DialogWindow* owner,
                                                      const FileDialogRequest& request) override;

 private:
  void MoveUnownedBox(QWidget& box);
  // The most recently opened box without owner that is still open, or nullptr.
  QWidget* LastOpenUnownedBox();

  // Boxes without owner in the order they opened; each deletes itself on close.
  std::vector<QPointer<QWidget>> unownedBoxes_;
};

}  // namespace devicesieve
