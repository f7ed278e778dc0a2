// One dialog of the Windows back end: the template run by the Win32 dialog
// manager as a modal dialog box owned by its owner's window, and the messages it
// receives turned into calls on the Dialog. Texts go through the narrow calls,
// so the controls hold code page 936 bytes on a Chinese system; only the UTF-8
// texts of SetControlUnicodeText go through the wide ones.
#pragma once

#include "ui/win32/win32_api.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/framework/dialog.h"
#include "ui/framework/window_system.h"
#include "ui/win32/win32_list_box.h"

namespace devicesieve {

class Win32DialogWindow final : public DialogWindow {
 public:
  Win32DialogWindow(Dialog& dialog, const DialogTemplate& dialogTemplate, Win32DialogWindow* owner);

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
  // One tooltip control per dialog holds the tools of every control.
  void SetControlToolTip(int controlId, std::string_view utf8) override;

  // The dialog box while it runs, nullptr before and after.
  HWND Handle() const { return window_; }
  // A key chord pressed in the enabled window, from the thread's message
  // filter; true when the dialog took it.
  bool OfferKey(KeyChord chord, int focusedControl);

 private:
  // A control's text as last given: read back unchanged, it is returned as
  // these bytes, whatever the system made of them.
  struct GivenText {
    std::string bytes;
    std::wstring shown;
  };

  static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnInitDialog();
  void CentreOverOwner() const;
  bool PaintMinimised();
  void DropFiles(HDROP drop);
  void RememberText(int controlId, std::string_view bytes);

  Dialog& dialog_;
  const DialogTemplate& template_;
  HWND owner_ = nullptr;
  HWND window_ = nullptr;
  // The program's icon once SetIcon has shown it; a shared resource icon.
  HICON shownIcon_ = nullptr;
  bool focusSet_ = false;
  bool ended_ = false;
  int result_ = IDCANCEL;
  std::vector<int> systemCommands_;
  std::map<int, std::unique_ptr<Win32ListBox>> listBoxes_;
  std::map<int, GivenText> givenTexts_;
  // The controls' tooltip control, made with the first tooltip; the dialog owns it.
  HWND toolTips_ = nullptr;
  std::map<int, std::wstring> toolTipTexts_;
};

}  // namespace devicesieve
