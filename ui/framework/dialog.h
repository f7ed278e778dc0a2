// The dialog base that every window of the program derives from: a modal run on
// a template that ends with a result, the initialisation and data-exchange
// hooks, the OK and Cancel commands with their default handling, routing of
// commands by control id through a table, and the guard that reports an error
// escaping a handler in a stop-icon box and lets the program go on. The back end
// (window_system.h) draws the window and calls the Handle... entry points.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/framework/data_exchange.h"
#include "ui/framework/dialog_template.h"
#include "ui/framework/key_chord.h"
#include "ui/framework/window_system.h"

namespace devicesieve {

// One entry of a window's command table: a control id and its handler.
template <class Window>
struct CommandEntry {
  int id;
  void (Window::*handler)();
};

// A key entry that acts whichever control has the focus.
inline constexpr int kAnyFocus = -2;

// One entry of a window's key table: a chord, the control that must have the
// focus for it (kAnyFocus for any), and its handler.
template <class Window>
struct KeyEntry {
  KeyChord chord;
  int focus;
  void (Window::*handler)();
};

class Dialog {
 public:
  // With no parent, a dialog is owned by the application's main window, unless
  // it is that window itself.
  explicit Dialog(const DialogTemplate& dialogTemplate, Dialog* parent = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window, runs it until EndDialog and destroys it. Returns the
  // result given to EndDialog: IDOK or IDCANCEL for the standard commands.
  int DoModal();
  void EndDialog(int result);

  // Entry points for the back end. Each runs its handler inside the guard.
  void HandleInitDialog();
  void HandleCommand(int id);
  void HandleDropFiles(const std::vector<std::filesystem::path>& paths);
  void HandleSystemCommand(int command);
  void HandleHelpKey();
  // A double click on a line of a list box whose template asks for notifications.
  void HandleListDoubleClick(int controlId);
  // The text of an edit box changed, by typing or by SetControlText.
  void HandleEditChange(int controlId);
  // A key chord pressed while the window is enabled (no box of its own open),
  // with the focus on focusedControl (kNoControlId when no control has it).
  // Returns true when the window took the key; the back end then drops it, and
  // otherwise lets it go to the focused control as usual.
  bool HandleKey(KeyChord chord, int focusedControl);

  const DialogTemplate& Template() const { return template_; }
  // The live window while the dialog runs, nullptr otherwise.
  DialogWindow* Window() const { return window_.get(); }

 protected:
  // Runs the exchange in the writing direction; returning true lets the dialog
  // manager put the focus on the first tab stop.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& exchange);
  // Reads the controls into the members and ends with IDOK when that succeeds.
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnDropFiles(const std::vector<std::filesystem::path>& paths);
  virtual void OnSysCommand(int command);
  virtual void OnListDoubleClick(int controlId);
  virtual void OnEditChange(int controlId);
  // Returns true when the command was one of the window's own.
  virtual bool RouteCommand(int id);
  // Returns true when the chord was one of the window's own (DispatchKey).
  virtual bool RouteKey(KeyChord chord, int focusedControl);

  template <class Window, std::size_t N>
  static bool Dispatch(Window& window, const CommandEntry<Window> (&table)[N], int id) {
    for (const CommandEntry<Window>& entry : table) {
      if (entry.id == id) {
        (window.*entry.handler)();
        return true;
      }
    }
    return false;
  }

  // Runs the first entry for the chord whose focus condition holds.
  template <class Window, std::size_t N>
  static bool DispatchKey(Window& window, const KeyEntry<Window> (&table)[N], KeyChord chord,
                          int focusedControl) {
    for (const KeyEntry<Window>& entry : table) {
      if (entry.chord != chord)
        continue;
      if (entry.focus != kAnyFocus && entry.focus != focusedControl)
        continue;
      (window.*entry.handler)();
      return true;
    }
    return false;
  }

  // Returns false when a control failed the reading; the user has been told.
  bool UpdateData(DataExchange::Direction direction);

  std::string GetDlgItemText(int controlId) const;
  void SetDlgItemText(int controlId, std::string_view text);
  // A UTF-8 text for a static text control (DialogWindow::SetControlUnicodeText).
  void SetDlgItemUnicodeText(int controlId, std::string_view utf8);
  void SetWindowText(std::string_view caption);
  // Moves the focus to the control and selects its whole text.
  void GotoDlgCtrl(int controlId);
  // A box owned by this window; without a caption it carries the application name.
  void MessageBox(std::string_view text, std::optional<std::string_view> caption = std::nullopt,
                  MessageIcon icon = MessageIcon::kNone);
  ListBoxView* ListBox(int controlId) const;

 private:
  template <class Handler>
  void Guarded(Handler&& handler);
  DialogWindow* OwnerWindow() const;

  const DialogTemplate& template_;
  Dialog* parent_;
  std::unique_ptr<DialogWindow> window_;
};

}  // namespace devicesieve
