// One dialog on the screen, built with Qt widgets from its template: controls
// at the template's positions in the dialog font's base units, tab order from
// template order, and the user's clicks, keys, drops and context-menu choices
// passed to the Dialog as commands. The dialog's logic stays in the Dialog;
// only EndModal ends a run.
#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "ui/framework/dialog.h"
#include "ui/framework/dialog_template.h"
#include "ui/framework/window_system.h"
#include "ui/qt/dialog_layout.h"

class QAction;
class QDialog;
class QEventLoop;
class QMenu;
class QWidget;

namespace devicesieve {

class DialogWidget;
class QtListBox;

class QtDialogWindow final : public DialogWindow {
 public:
  // With an owner the window is a dialog of the owner's window and modal to it;
  // without one it is a top-level window that blocks nothing.
  QtDialogWindow(Dialog& dialog, const DialogTemplate& dialogTemplate, QtDialogWindow* owner);
  ~QtDialogWindow() override;
  QtDialogWindow(const QtDialogWindow&) = delete;
  QtDialogWindow& operator=(const QtDialogWindow&) = delete;

  int RunModal() override;
  void EndModal(int result) override;
  std::string ControlText(int controlId) const override;
  std::string ControlUnicodeText(int controlId) const override;
  void SetControlText(int controlId, std::string_view text) override;
  void SetControlUnicodeText(int controlId, std::string_view utf8) override;
  void SetCaption(std::string_view text) override;
  void FocusControl(int controlId) override;
  ListBoxView* ListBox(int controlId) override;
  void AppendSystemMenuItem(int command, std::string_view text, MenuGroup group) override;
  void SetSystemMenuItemState(int command, MenuItemState state) override;
  void SetIcon(int iconId) override;
  void SetControlToolTip(int controlId, std::string_view utf8) override;

  // The window's widget, named "dialog-<template id>"; each control is named
  // "control-<id>", or "label-<n>" (n its place in the template) without an id.
  QDialog& Widget() const;
  // The context menu that stands in for the system menu; its item for a command
  // is named "command-<command>".
  QMenu& ContextMenu() const { return *contextMenu_; }
  QAction* MenuAction(int command) const;
  DialogBaseUnits BaseUnits() const { return baseUnits_; }

 private:
  friend class DialogWidget;

  struct Control {
    int id = kNoControlId;
    ControlKind kind = ControlKind::kStaticText;
    std::uint32_t style = 0;
    QWidget* widget = nullptr;
    std::unique_ptr<QtListBox> listBox;
    // The bytes last given to the control and the text shown for them; while
    // the control still shows that text, reading it gives those bytes back.
    std::string bytesGiven;
    QString textShown;
  };

  void CreateControls(const DialogTemplate& dialogTemplate);
  void ChainTabStops(const DialogTemplate& dialogTemplate);
  const Control* Find(int controlId) const;
  Control* Find(int controlId);
  // The command that Enter sends: the focused push button's, else the default
  // push button's, else IDOK.
  int EnterCommand() const;
  // The id of the control with the focus, kNoControlId when none has it.
  int FocusedControlId() const;

  Dialog& dialog_;
  QPointer<DialogWidget> widget_;
  QMenu* contextMenu_ = nullptr;
  DialogBaseUnits baseUnits_;
  std::vector<Control> controls_;
  QEventLoop* loop_ = nullptr;
  bool ended_ = false;
  int result_ = -1;
};

// Gives the activation back to the owner of a modal window that has just
// closed, as native owned windows do; without it some window managers, and
// the offscreen platform, leave no window active. Does nothing without owner.
void ActivateOwner(QWidget* ownerWidget);

}  // namespace devicesieve
