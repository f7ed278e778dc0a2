// What a back end of the window layer provides: live dialog windows built from
// templates, message boxes, file dialogs and list boxes. The windows never see
// these interfaces directly; they go through Dialog (dialog.h), which owns its
// DialogWindow for one modal run. Texts crossing this boundary are code page 936
// bytes; a back end converts them at the control and never changes the bytes it
// was given by showing them. Paths are the platform's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_lines.h"
#include "ui/framework/key_chord.h"

namespace devicesieve {

class Dialog;
struct DialogTemplate;

enum class MessageIcon { kNone, kExclamation, kStop };

// Whether a menu item starts a group of its own, after a separator, or joins the
// items before it.
enum class MenuGroup { kNewGroup, kSameGroup };
enum class MenuItemState { kEnabled, kDisabled };

// How a list box reads the lines it shows: as the program's code page 936 bytes,
// or as UTF-8, for texts from outside the program such as a device's strings.
enum class LineEncoding { kProgramCodePage, kUtf8 };

// A list box that shows lines held elsewhere (by the window that owns them), so
// a million lines cost the view nothing per line. The holder tells the view of
// every change, after making it. Selection follows the list box rule: a removed
// or replaced line loses the selection, a reset drops it, an append keeps it.
class ListBoxView {
 public:
  virtual ~ListBoxView() = default;

  // The lines to show; they must outlive the view or be detached with nullptr.
  virtual void Attach(const DeviceLines* lines) = 0;
  virtual void LinesReset() = 0;
  virtual void LinesAppended(int count) = 0;
  virtual void LineRemoved(int index) = 0;
  virtual void LineReplaced(int index) = 0;
  // The selected line, -1 when none is.
  virtual int CurrentSelection() const = 0;
  // Selects the line alone; -1, or an index outside the lines, selects none.
  virtual void SelectLine(int index) = 0;
  // Scrolls as little as needed to show the whole line, selecting nothing; an
  // index outside the lines does nothing.
  virtual void ShowLine(int index) = 0;
  // The program's code page until told otherwise.
  virtual void SetLineEncoding(LineEncoding encoding) = 0;

  // The tooltip of a line, UTF-8 shown as it stands; empty for no tooltip. The
  // view asks only for the line under the pointer, when the pointer rests there.
  using LineToolTipSource = std::function<std::string(int index)>;
  virtual void SetLineToolTips(LineToolTipSource source) = 0;

  // Lines the source marks are drawn in red (#C00000), in the selection's text
  // colour while selected. The view asks only for the lines it paints.
  using LineMarkSource = std::function<bool(int index)>;
  virtual void SetLineMarks(LineMarkSource source) = 0;
};

// One dialog while it exists on the screen. Made by WindowSystem for one modal
// run; it forwards the user's actions to its Dialog's Handle... entry points,
// among them every change of an edit box's text, typed or set.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  // Calls the dialog's HandleInitDialog, shows the window centred over its owner
  // (disabled meanwhile) and waits until EndModal; returns EndModal's result.
  virtual int RunModal() = 0;
  virtual void EndModal(int result) = 0;

  virtual std::string ControlText(int controlId) const = 0;
  // An edit box's text as the user typed it, in UTF-8, with the characters that
  // code page 936 lacks; the back end keeps such a box wide for that.
  virtual std::string ControlUnicodeText(int controlId) const = 0;
  virtual void SetControlText(int controlId, std::string_view text) = 0;
  // Shows a UTF-8 text, such as a name from outside the program, in a static
  // text control as it is, whatever characters code page 936 lacks; never read
  // back.
  virtual void SetControlUnicodeText(int controlId, std::string_view utf8) = 0;
  virtual void SetCaption(std::string_view text) = 0;
  // Moves the focus to the control; an edit box's whole text becomes selected.
  virtual void FocusControl(int controlId) = 0;
  // The list box control with this id; nullptr when there is none.
  virtual ListBoxView* ListBox(int controlId) = 0;
  // An item of the window's system menu that sends HandleSystemCommand(command).
  // Where the system menu cannot be reached, the back end offers the item in the
  // window's context menu. A tab in the text sets off the item's key ("撤销(&U)\tCtrl+Z").
  // Commands are multiples of 16 below 0xF000: the system compares them with
  // their low four bits cleared.
  virtual void AppendSystemMenuItem(int command, std::string_view text, MenuGroup group) = 0;
  // A disabled item is shown greyed and cannot be chosen; items start enabled.
  virtual void SetSystemMenuItemState(int command, MenuItemState state) = 0;
  virtual void SetIcon(int iconId) = 0;
  // The tooltip of a control, UTF-8 shown as it stands, such as a button's text
  // with its key.
  virtual void SetControlToolTip(int controlId, std::string_view utf8) = 0;
};

inline constexpr std::uint32_t kFileDialogOverwritePrompt = 0x00000002;
inline constexpr std::uint32_t kFileDialogHideReadOnly = 0x00000004;

enum class FileDialogMode { kOpen, kSave };

struct FileDialogRequest {
  FileDialogMode mode = FileDialogMode::kOpen;
  // Appended to a name typed without an extension; empty for none.
  std::string defaultExtension;
  std::filesystem::path initialPath;
  // Pairs of description and pattern, each ended by '|', the list by a second
  // '|': "DSV Files (*.dsv)|*.dsv||".
  std::string filter;
  std::uint32_t options = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // owner is nullptr for a top-level window without owner.
  virtual std::unique_ptr<DialogWindow> CreateDialogWindow(Dialog& dialog,
                                                           const DialogTemplate& dialogTemplate,
                                                           DialogWindow* owner) = 0;
  // A box with an OK button. With an owner it is modal to the owner and returns
  // when closed. Without one it blocks no window, and the call may return while
  // the box is still open.
  virtual void ShowMessageBox(DialogWindow* owner, std::string_view text, std::string_view caption,
                              MessageIcon icon) = 0;
  // The chosen file's full path, or nothing when the user cancels.
  virtual std::optional<std::filesystem::path> ShowFileDialog(DialogWindow* owner,
                                                              const FileDialogRequest& request) = 0;
};

}  // namespace devicesieve
