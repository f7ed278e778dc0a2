// A back end of the window layer for headless tests: each dialog plays a script
// of user actions that the test queued for it, message boxes and file dialogs are
// recorded (file dialogs answer from a queue), and every window keeps its
// controls' texts, focus and list selection in memory. It draws nothing and
// knows nothing of layout or fonts; that is the real back end's part.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/framework/dialog.h"
#include "ui/framework/dialog_template.h"
#include "ui/framework/window_system.h"

namespace devicesieve {

class ScriptedDialogWindow;

// What RunModal returns when a dialog's script ran out before the dialog ended;
// the test has failed by then.
inline constexpr int kScriptRanOut = -2;

// One user action, or one look at the window, while a dialog runs.
using ScriptStep = std::function<void(ScriptedDialogWindow&)>;
using Script = std::vector<ScriptStep>;

// A list box over lines held by its window. It counts the lines it was told of
// and fails the test when that count and the holder's lines disagree, so a
// change that the holder forgot to report shows up at the next report.
class ScriptedListBox : public ListBoxView {
 public:
  void Attach(const DeviceLines* lines) override;
  void LinesReset() override;
  void LinesAppended(int count) override;
  void LineRemoved(int index) override;
  void LineReplaced(int index) override;
  int CurrentSelection() const override { return selection_; }
  void SelectLine(int index) override;
  void SetLineEncoding(LineEncoding encoding) override { encoding_ = encoding; }
  void ShowLine(int index) override;

  // The tests read tooltips on the real back ends.
  void SetLineToolTips(LineToolTipSource) override {}
  void SetLineMarks(LineMarkSource source) override { marks_ = std::move(source); }

  // Whether the line would be drawn in red, as the real back ends ask.
  bool Marked(int index) const { return marks_ && marks_(index); }
  // The line last scrolled into view; -1 when none was.
  int ScrolledTo() const { return shownLine_; }

  // The user clicks a shown line; -1 clears the selection.
  void Select(int index);
  int ShownCount() const { return shownCount_; }
  // The lines as the list box shows them, read in its encoding.
  std::vector<std::string> ShownLines() const;
  LineEncoding Encoding() const { return encoding_; }
  // The line last scrolled into view with ShowLine, -1 when none was.
  int ShownLine() const { return shownLine_; }

 private:
  void CheckIndex(int index, std::string_view change) const;
  void CheckInStep(std::string_view change) const;

  const DeviceLines* lines_ = nullptr;
  int shownCount_ = 0;
  int selection_ = -1;
  int shownLine_ = -1;
  LineMarkSource marks_;
  LineEncoding encoding_ = LineEncoding::kProgramCodePage;
};

struct SystemMenuItem {
  int command = 0;
  std::string text;

  friend bool operator==(const SystemMenuItem&, const SystemMenuItem&) = default;
};

// What the user would see of a dialog window, apart from its list boxes.
struct WindowState {
  std::string caption;
  // Every control with an id, starting with the template's text.
  std::map<int, std::string> texts;
  int focusedControl = kNoControlId;
  // True while the focused control is an edit box whose whole text is selected.
  bool wholeTextSelected = false;
  std::vector<SystemMenuItem> systemMenu;
  // The commands of the system menu items that are greyed out.
  std::set<int> disabledMenuItems;
  int iconId = 0;
  // Tooltips of controls, UTF-8, by control id.
  std::map<int, std::string> toolTips;
};

class ScriptedWindowSystem;

class ScriptedDialogWindow : public DialogWindow {
 public:
  ScriptedDialogWindow(ScriptedWindowSystem& system, Dialog& dialog,
                       const DialogTemplate& dialogTemplate, ScriptedDialogWindow* owner);

  int RunModal() override;
  void EndModal(int result) override;
  std::string ControlText(int controlId) const override;
  // What TypeUnicode typed, or the text converted from code page 936.
  std::string ControlUnicodeText(int controlId) const override;
  void SetControlText(int controlId, std::string_view text) override;
  // Kept among the texts, as UTF-8.
  void SetControlUnicodeText(int controlId, std::string_view utf8) override;
  void SetCaption(std::string_view text) override;
  void FocusControl(int controlId) override;
  ListBoxView* ListBox(int controlId) override;
  void AppendSystemMenuItem(int command, std::string_view text, MenuGroup group) override;
  void SetSystemMenuItemState(int command, MenuItemState state) override;
  void SetIcon(int iconId) override;
  void SetControlToolTip(int controlId, std::string_view utf8) override;

  // The user's actions. An action on a control that the template does not hold,
  // or that cannot take it, fails the test and does nothing.
  //
  // Types over the edit box's whole text: the box gets the focus and ends with
  // the text, the caret after it and nothing selected; the dialog hears of the
  // change.
  void Type(int controlId, std::string_view text);
  // Types UTF-8 that the box keeps as it is, characters code page 936 lacks too;
  // its code page 936 text is the lossy conversion.
  void TypeUnicode(int controlId, std::string_view utf8);
  // A mouse click on a push button: the button takes the focus and the dialog
  // gets its command.
  void Click(int buttonId);
  // Enter sends the focused push button's command, IDOK from anywhere else.
  void PressEnter();
  void PressEscape();
  void PressF1();
  // Reaches the dialog only when its template accepts dropped files, as on the
  // screen; elsewhere the drop changes nothing.
  void DropFiles(const std::vector<std::filesystem::path>& paths);
  // Only an item that the dialog appended, and that is enabled, can be chosen.
  void ChooseSystemMenuItem(int command);
  // A key chord with the focus where it is. Returns whether the window took it;
  // a key it leaves changes nothing here, since these controls know no keys.
  bool PressKey(KeyChord chord);
  // Clicks a line of the list box, which takes the focus; -1 clears the selection.
  void SelectLine(int listId, int index);
  // Clicks the line twice; the dialog hears of it when the template asks for
  // the list box's notifications.
  void DoubleClickLine(int listId, int index);
  // A command from somewhere the template does not show, such as an accelerator.
  void SendCommand(int id);

  Dialog& Handler() const { return dialog_; }
  int DialogId() const { return template_.id; }
  const ScriptedDialogWindow* Owner() const { return owner_; }
  const WindowState& State() const { return state_; }
  // The list box with this id, nullptr when the template has none.
  ScriptedListBox* List(int controlId);
  bool Ended() const { return ended_; }

 private:
  const ControlTemplate* ControlOrFail(int controlId, std::string_view action) const;

  ScriptedWindowSystem& system_;
  Dialog& dialog_;
  const DialogTemplate& template_;
  ScriptedDialogWindow* owner_;
  WindowState state_;
  std::map<int, ScriptedListBox> lists_;
  std::map<int, std::string> unicodeTexts_;
  bool ended_ = false;
  int result_ = 0;
};

struct MessageBoxRecord {
  // The owner's template id; nothing for a box without owner.
  std::optional<int> ownerDialogId;
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::kNone;
  // The control that had the focus when the box appeared: the owner's, or the
  // innermost running dialog's for a box without owner; kNoControlId when none.
  int focusedControl = kNoControlId;
};

struct FileDialogRecord {
  std::optional<int> ownerDialogId;
  FileDialogRequest request;
};

// One finished modal run, with the window as it was when the run ended.
struct DialogRun {
  int dialogId = 0;
  std::optional<int> ownerDialogId;
  int result = 0;
  WindowState finalState;
};

class ScriptedWindowSystem : public WindowSystem {
 public:
  ScriptedWindowSystem() = default;
  // Fails the test for every script and file dialog answer left unused.
  ~ScriptedWindowSystem() override;
  ScriptedWindowSystem(const ScriptedWindowSystem&) = delete;
  ScriptedWindowSystem& operator=(const ScriptedWindowSystem&) = delete;

  // The next dialog opened with this template id plays the script.
  void QueueScript(int dialogId, Script script);
  // The next dialog opened that has no script queued by its id plays the script.
  void QueueScript(Script script);

  // The next file dialog answers with the path, or as the user's cancel does.
  void AnswerFileDialog(std::filesystem::path path);
  void CancelFileDialog();

  const std::vector<MessageBoxRecord>& MessageBoxes() const { return messageBoxes_; }
  const std::vector<FileDialogRecord>& FileDialogs() const { return fileDialogs_; }
  const std::vector<DialogRun>& Runs() const { return runs_; }
  // The innermost dialog whose modal run is going on, nullptr when none is.
  ScriptedDialogWindow* ActiveWindow() const;

  std::unique_ptr<DialogWindow> CreateDialogWindow(Dialog& dialog,
                                                   const DialogTemplate& dialogTemplate,
                                                   DialogWindow* owner) override;
  void ShowMessageBox(DialogWindow* owner, std::string_view text, std::string_view caption,
                      MessageIcon icon) override;
  std::optional<std::filesystem::path> ShowFileDialog(DialogWindow* owner,
                                                      const FileDialogRequest& request) override;

 private:
  friend class ScriptedDialogWindow;

  // Nothing when no script is queued for the dialog.
  std::optional<Script> TakeScript(int dialogId);
  void RunStarted(ScriptedDialogWindow& window);
  void RunEnded(ScriptedDialogWindow& window, int result);

  std::map<int, std::deque<Script>> scriptsById_;
  std::deque<Script> scriptsInOrder_;
  std::deque<std::optional<std::filesystem::path>> fileAnswers_;
  std::vector<ScriptedDialogWindow*> running_;
  std::vector<MessageBoxRecord> messageBoxes_;
  std::vector<FileDialogRecord> fileDialogs_;
  std::vector<DialogRun> runs_;
};

// Steps for scripts, one for each action of ScriptedDialogWindow.
namespace user {
ScriptStep Type(int controlId, std::string_view text);
// The program's own kind of text: UTF-8 in the test's source, typed as code page 936.
ScriptStep Type(int controlId, std::u8string_view text);
ScriptStep TypeUnicode(int controlId, std::string_view utf8);
ScriptStep Click(int buttonId);
ScriptStep PressEnter();
ScriptStep PressEscape();
ScriptStep PressF1();
ScriptStep DropFiles(std::vector<std::filesystem::path> paths);
ScriptStep ChooseSystemMenuItem(int command);
ScriptStep PressKey(KeyChord chord);
ScriptStep SelectLine(int listId, int index);
ScriptStep DoubleClickLine(int listId, int index);
ScriptStep SendCommand(int id);
}  // namespace user

// Installs a ScriptedWindowSystem and the application name "deviceSieve" for the
// life of the object, and puts back the window system and name it found.
class ScriptedUiScope {
 public:
  ScriptedUiScope();
  ~ScriptedUiScope();
  ScriptedUiScope(const ScriptedUiScope&) = delete;
  ScriptedUiScope& operator=(const ScriptedUiScope&) = delete;

  ScriptedWindowSystem& System() { return system_; }

 private:
  ScriptedWindowSystem system_;
  WindowSystem* previousSystem_ = nullptr;
  std::string previousName_;
};

}  // namespace devicesieve
